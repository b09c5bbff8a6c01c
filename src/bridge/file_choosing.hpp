#pragma once

#include <string>

#include "bleed/failure.hpp"
#include "bridge/file_dialogs.hpp"

namespace orlavo::bridge {

// The save dialog with the "Save To" filter: the destination path, or userCancelled.
bleed::Result<std::string> choose_destination(FileDialogs& dialogs);

}  // namespace orlavo::bridge
