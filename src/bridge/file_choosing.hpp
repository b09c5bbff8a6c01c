#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bridge/file_dialogs.hpp"

namespace orlavo::bridge {

// The save dialog for an image made from `source_path`: it opens in the
// source's folder and proposes the source's name with "-bleed.png"
// ("/photos/photo.jpg" → "/photos", "photo-bleed.png").
SaveDialog save_dialog_for(std::string_view source_path);

// That save dialog: the destination path, or userCancelled.
orlavo::Result<std::string> choose_destination(FileDialogs& dialogs, std::string_view source_path);

}  // namespace orlavo::bridge
