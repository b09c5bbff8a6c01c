#pragma once
// The native file dialogs the commands need, implemented by each host: the
// window with the platform's dialogs, the headless runner with its flags.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orlavo::bridge {

// A named filter: the only one the dialog offers.
struct FileFilter {
  std::string_view name;
  std::span<const std::string_view> extensions;  // without dot or wildcard
};

inline constexpr std::array<std::string_view, 4> kImageFileExtensions = {"png", "jpg", "jpeg", "webp"};
// What a save may write: the images above and a PDF page for the print shop.
inline constexpr std::array<std::string_view, 5> kSaveFileExtensions = {"png", "jpg", "jpeg", "webp", "pdf"};

// Of select_file's open dialog.
inline constexpr FileFilter kOpenImageFilter{"My Filter", kImageFileExtensions};
// Of the saving commands' save dialog.
inline constexpr FileFilter kSaveImageFilter{"Save To", kSaveFileExtensions};

struct OpenDialog {
  std::string_view title;
  FileFilter filter;
};

// A save dialog opens in `folder` with `name` proposed; either may be empty
// (the platform's own folder, no proposal).
struct SaveDialog {
  std::string_view title;
  FileFilter filter;
  std::string folder;
  std::string name;
};

inline constexpr OpenDialog kOpenImageDialog{"Open Image", kOpenImageFilter};
inline constexpr std::string_view kSaveImageTitle = "Save Image";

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
