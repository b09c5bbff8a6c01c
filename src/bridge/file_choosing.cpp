/*
 * Turns native dialogs into command results: one function asks for an image to open and answers
 * with its path, the others derive a save dialog from the source's path and return the destination
 * picked in it. A dismissed dialog comes back as the user-cancelled failure.
 */
#include "bridge/file_choosing.hpp"

#include <filesystem>

#include "bridge/commands.hpp"

namespace orlavo::bridge {

Answer select_file(const ArgumentReader&, FileDialogs& dialogs) {
  const auto path = dialogs.choose_file_to_open(OpenDialog{kOpenImageTitle, open_image_filters()});
  if (!path) {
    return failure_answer(orlavo::user_cancelled());
  }
  return text_answer(*path);
}

SaveDialog save_dialog_for(std::string_view source_path) { return save_dialog_for(source_path, {}); }

SaveDialog save_dialog_for(std::string_view source_path, const bleed::ColourRequest& colour) {
  const std::filesystem::path source(source_path);
  SaveDialog dialog{kSaveImageTitle, save_image_filters(colour), source.parent_path().string(), {}};
  // An empty path or one ending in a slash has no stem, so no name is proposed. Only the last
  // extension goes: "scan.v2.jpg" gives "scan.v2-bleed.png" for plain colour.
  if (source.has_stem()) {
    dialog.name = source.stem().string() + "-bleed." + std::string(proposed_save_extension(colour));
  }
  return dialog;
}

orlavo::Result<std::string> choose_destination(FileDialogs& dialogs, std::string_view source_path) {
  return choose_destination(dialogs, source_path, {});
}

orlavo::Result<std::string> choose_destination(FileDialogs& dialogs, std::string_view source_path,
                                               const bleed::ColourRequest& colour) {
  auto path = dialogs.choose_file_to_save(save_dialog_for(source_path, colour));
  if (!path) {
    return std::unexpected(orlavo::user_cancelled());
  }
  return std::move(*path);
}

}  // namespace orlavo::bridge
