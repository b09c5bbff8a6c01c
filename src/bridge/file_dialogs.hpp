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

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Each shows its dialog with no title, starting folder, proposed name or owner
  // window, waits until the user closes it and answers the chosen path in the
  // system's own form, or nothing when the dialog was dismissed. Called from a
  // worker or the save lane, never from the host's own thread; the host runs the
  // dialog where it must and blocks the caller until it closes.
  virtual std::optional<std::string> choose_file_to_open(const FileFilter& filter) = 0;
  virtual std::optional<std::string> choose_file_to_save(const FileFilter& filter) = 0;
};

}  // namespace orlavo::bridge
