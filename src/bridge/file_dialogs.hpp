#pragma once
// The native file dialogs the commands need, implemented by each host: the
// window with the platform's dialogs, the headless runner with its flags.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/compose/print_colour.hpp"

namespace orlavo::bridge {

// A named filter: the files whose extension is one of `extensions`, in any
// letter case.
struct FileFilter {
  std::string_view name;
  std::vector<std::string_view> extensions;  // without dot or wildcard
  // What the file will hold beyond its format, shown after the name in
  // brackets ("CMYK", "PDF/X-4"); empty: nothing.
  std::string_view note = {};
};

// Both dialogs' filters come from the format table, so the window opens every
// format the engine reads and offers every format it writes.
// The open dialog's: "Images" with every readable format's extensions, then
// one filter per readable format under its label.
std::vector<FileFilter> open_image_filters();
// The save dialog's: "Save To" with every writable format's extensions, then
// one filter per writable format.
std::vector<FileFilter> save_image_filters();
// The same for a save in print colour: only the formats that carry it (CMYK:
// TIFF, JPEG and PDF; PDF/X: PDF), each noted with what it will hold.
std::vector<FileFilter> save_image_filters(const bleed::ColourRequest& colour);
// The extension a save in that colour proposes: "png", "tif" for CMYK, "pdf" for PDF/X.
std::string_view proposed_save_extension(const bleed::ColourRequest& colour);

struct OpenDialog {
  std::string_view title;
  std::vector<FileFilter> filters;  // the first is chosen when the dialog opens
  // Whether the dialog opens where the last one was left and its choice's
  // folder is kept for the next: the pictures' dialog does; a printer's
  // profile, chosen once from elsewhere, leaves that folder as it was.
  bool remembers_folder = true;
};

// A save dialog opens in `folder` with `name` proposed; either may be empty
// (the platform's own folder, no proposal).
struct SaveDialog {
  std::string_view title;
  std::vector<FileFilter> filters;
  std::string folder;
  std::string name;
};

inline constexpr std::string_view kOpenImageTitle = "Open Image";
inline constexpr std::string_view kSaveImageTitle = "Save Image";
inline constexpr std::string_view kChoosePrinterProfileTitle = "Choose Printer's Profile";

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Each shows its dialog without owner window, waits until the user closes it
  // and answers the chosen path in the system's own form, or nothing when the
  // dialog was dismissed. Called from a worker or the save lane, never from the
  // host's own thread; the host runs the dialog where it must and blocks the
  // caller until it closes.
  virtual std::optional<std::string> choose_file_to_open(const OpenDialog& dialog) = 0;
  virtual std::optional<std::string> choose_file_to_save(const SaveDialog& dialog) = 0;
};

}  // namespace orlavo::bridge
