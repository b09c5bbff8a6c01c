// A printer's own output profile for the CONDITION choice: chosen in an open
// dialog of ICC profiles, or checked again when the page starts with one it
// remembered. Either way the file passes the engine's printer-profile check
// (whole, at most 16 MiB, an output profile of CMYK) before the page may use
// it, and the page learns the description the profile gives itself.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "bleed/colour/output_condition.hpp"
#include "bridge/commands.hpp"

namespace orlavo::bridge {

namespace {

std::string_view file_name(std::string_view path) { return path.substr(path.find_last_of('/') + 1); }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// The saves take a printer's profile by a path ending in .icc or .icm (any
// letter case); a file named otherwise could not reach them.
bool named_as_profile(std::string_view path) {
  const std::string_view name = file_name(path);
  return name.size() > 4 && (ascii_iequal(name.substr(name.size() - 4), ".icc") ||
                             ascii_iequal(name.substr(name.size() - 4), ".icm"));
}

// {"path":…,"description":…,"totalInk":…} for a profile that passes, or the refusal.
Answer checked_profile(const std::string& path) {
  if (!named_as_profile(path)) {
    return failure_answer(
        image_failure(fmt::format("The file {} is not an ICC profile (.icc or .icm)", file_name(path))));
  }
  // A folder, a pipe or a device under a profile's name is refused before it is opened (a pipe would never end).
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!error && !std::filesystem::is_regular_file(status)) {
    return failure_answer(image_failure(fmt::format("The profile {} is not a file", file_name(path))));
  }
  auto condition = bleed::printer_condition_file(path);
  if (!condition) {
    orlavo::Failure failure = std::move(condition.error());
    if (failure.kind == FailureKind::Io) {
      // A file that is gone or unreadable is named, as the other refusals name it.
      failure.message = fmt::format("The profile {} cannot be read: {}", file_name(path), failure.message);
    }
    return failure_answer(failure);
  }
  return json_answer(fmt::format(R"({{"path":{},"description":{},"totalInk":{}}})", json_string(path),
                                 json_string(condition->description), condition->total_ink_percent));
}

}  // namespace

Answer choose_printer_profile(const ArgumentReader&, FileDialogs& dialogs) {
  OpenDialog dialog{kChoosePrinterProfileTitle, {FileFilter{"ICC profiles", {"icc", "icm"}}}};
  dialog.remembers_folder = false;
  const auto path = dialogs.choose_file_to_open(dialog);
  if (!path) {
    return failure_answer(orlavo::user_cancelled());
  }
  return checked_profile(*path);
}

Answer check_printer_profile(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  return checked_profile(*path);
}

}  // namespace orlavo::bridge
