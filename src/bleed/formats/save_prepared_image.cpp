#include "bleed/formats/save_prepared_image.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "bleed/formats/general_writer.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/write/phys_png_writer.hpp"

namespace orlavo::bleed {

namespace {

// The folder part of the path, or nothing for a bare file name.
std::optional<std::string> parent_folder(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// A folder that cannot be examined is created, with every missing folder above it.
Result<void> ensure_parent_folder(std::string_view destination) {
  const auto folder = parent_folder(destination);
  struct stat status {};
  if (!folder || stat(folder->c_str(), &status) == 0) {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) {
    return std::unexpected(io_failure(error.value()));
  }
  return {};
}

// Only a source and a destination whose last path components are both
// exactly "png" (a file or folder named png, not a .png extension).
bool wants_resolution_png(std::string_view source_path, std::string_view destination_path) {
  return last_path_component(source_path) == "png" && last_path_component(destination_path) == "png";
}

}  // namespace

Result<SaveResult> save_prepared_image(std::string_view source_path, std::string_view destination_path,
                                       PreparedImage prepared) {
  // An image still being composed stays where it is until composing is over.
  const HoldWhileMade hold(prepared.rows_ready.get());
  if (auto folder = ensure_parent_folder(destination_path); !folder) {
    return std::unexpected(folder.error());
  }
  const bool resolution_png = wants_resolution_png(source_path, destination_path);
  if (resolution_png && prepared.rows_ready && !prepared.rows_ready->wait_for_all()) {
    return std::unexpected(image_failure("The image to encode was not finished"));
  }
  const Result<void> written = resolution_png
                                   ? write_png_with_resolution(destination_path, prepared)
                                   : write_image_by_extension(destination_path, std::move(prepared.image),
                                                              EncodeOptions{.dpi = prepared.dpi,
                                                                            .bleed_x = prepared.bleed_x,
                                                                            .bleed_y = prepared.bleed_y,
                                                                            .icc_profile = prepared.icc_profile,
                                                                            .title = last_path_component(source_path),
                                                                            .rows_ready = prepared.rows_ready.get(),
                                                                            .bleed_right = prepared.bleed_right,
                                                                            .bleed_bottom = prepared.bleed_bottom,
                                                                            .jpeg_quality = prepared.jpeg_quality,
                                                                            .jpeg_subsampling = prepared.jpeg_subsampling});
  if (!written) {
    return std::unexpected(written.error());
  }
  return SaveResult{"Image saved.", std::string(destination_path)};
}

}  // namespace orlavo::bleed
