#include <fmt/format.h>

#include "bleed/read/decoders.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/read/source_file.hpp"
#include "bridge/bridge_log.hpp"
#include "bridge/commands.hpp"
#include "bridge/pixel_data.hpp"
#include "bridge/records.hpp"

namespace orlavo::bridge {

namespace {

// A path ending in lower-case "png" is sized from its header; any other is decoded.
orlavo::Result<bleed::ImageSize> source_size(const std::string& path) {
  if (path.ends_with("png")) {
    auto file = bleed::SourceFile::open(path);
    if (!file) {
      return std::unexpected(file.error());
    }
    return bleed::read_png_size(*file);
  }
  auto image = bleed::load_source(path);
  if (!image) {
    return std::unexpected(image.error());
  }
  return bleed::ImageSize{image->width(), image->height()};
}

}  // namespace

Answer get_image_dimensions(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  log_command_step("Starting get_image_dimensions");
  const auto size = source_size(*path);
  if (!size) {
    return failure_answer(size.error());
  }
  const ImageDetails details{size->width, size->height, size->width, size->height};
  log_command_step(fmt::format("Original image is size {}x{}, resized to {}x{}", details.original_width,
                               details.original_height, details.width, details.height));
  return json_answer(to_json(details));
}

Answer load_image_preview_bytes(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  log_command_step("Starting load_image_preview_bytes");
  const auto image = bleed::load_source(*path);
  if (!image) {
    return failure_answer(image.error());
  }
  return bytes_answer(rgba_pixel_data(*image));
}

}  // namespace orlavo::bridge
