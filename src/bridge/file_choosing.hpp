#pragma once

#include <string>

#include "base/failure.hpp"
#include "bridge/file_dialogs.hpp"

namespace orlavo::bridge {

// The save dialog with the "Save To" filter: the destination path, or userCancelled.
orlavo::Result<std::string> choose_destination(FileDialogs& dialogs);

}  // namespace orlavo::bridge
