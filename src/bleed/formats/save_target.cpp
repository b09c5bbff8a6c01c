/*
 * Decides where a save goes and whether it may go there. settle_save_target only examines the
 * paths and fills a SaveTarget, and resolution_refusal checks the dpi against its format.
 * make_target_folder alone changes the disk, so it belongs after both.
 */
#include "bleed/formats/save_target.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/path_parts.hpp"
#include "bleed/formats/format_table.hpp"

namespace orlavo::bleed {

Result<SaveTarget> settle_save_target(std::string_view source_path, std::string_view destination) {
  const PathParts parts = split_path(destination);
  SaveTarget target;
  target.path = std::string(destination);
  target.folder = std::string(parts.folder);
  target.name = std::string(parts.name);
  target.title = std::string(split_path(source_path).name);
  // Only the last components count, so "in/png" saved to "out/png" qualifies. The format then
  // stays null and the extension empty, and users of the target must look at this flag before
  // using the format.
  target.resolution_png = target.title == "png" && target.name == "png";
  if (!target.resolution_png) {
    if (!parts.extension || parts.extension->empty()) {  // "out" and "out." alike
      return std::unexpected(image_failure("The image format could not be determined"));
    }
    target.extension = std::string(*parts.extension);
    const auto format = format_from_extension(target.extension);
    if (!format) {
      return std::unexpected(image_failure(
          fmt::format("The file extension {} was not recognized as an image format", target.extension)));
    }
    // Points into the static format table, so it stays valid however long the target is kept.
    target.format = &format_row(*format);
    if (target.format->encode == nullptr) {
      return std::unexpected(image_failure(fmt::format("The image format {} is not supported", target.format->name)));
    }
  }
  struct stat status {};
  // A failing stat is no refusal, as a new destination does not exist yet. stat follows symbolic
  // links, so a link to a folder is refused as well.
  if (stat(target.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    // The resolution PNG's failures to create its file are kind io, as they always were.
    return std::unexpected(target.resolution_png ? io_failure(EISDIR) : image_failure(os_error_text(EISDIR)));
  }
  return target;
}

std::optional<Failure> resolution_refusal(const SaveTarget& target, std::uint32_t dpi) {
  // The null test comes first because the resolution PNG has no format row.
  if (target.format != nullptr && target.format->needs_resolution && dpi == 0) {
    return image_failure(fmt::format(
        "The image format {} needs the print's resolution (dpi) for its page size; this image has none",
        target.format->name));
  }
  return std::nullopt;
}

Result<void> make_target_folder(const SaveTarget& target) {
  struct stat status {};
  if (target.folder.empty() || stat(target.folder.c_str(), &status) == 0) {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(target.folder, error);
  if (error) {
    return std::unexpected(io_failure(error.value()));
  }
  return {};
}

}  // namespace orlavo::bleed
