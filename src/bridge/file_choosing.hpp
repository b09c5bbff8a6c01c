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
// The same for a save in print colour: the formats that carry it, and a name
// of the one it proposes ("photo-bleed.tif" for CMYK, "photo-bleed.pdf" for PDF/X).
SaveDialog save_dialog_for(std::string_view source_path, const bleed::ColourRequest& colour);

// That save dialog: the destination path, or userCancelled.
orlavo::Result<std::string> choose_destination(FileDialogs& dialogs, std::string_view source_path);
orlavo::Result<std::string> choose_destination(FileDialogs& dialogs, std::string_view source_path,
                                               const bleed::ColourRequest& colour);

}  // namespace orlavo::bridge
