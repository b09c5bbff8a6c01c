#include <fmt/format.h>

#include "bleed/read/decoders.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/formats/source_size.hpp"
#include "bleed/read/source_file.hpp"
#include "bridge/bridge_log.hpp"
#include "bridge/byte_blocks.hpp"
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
  // Decoded to the end like any load, a band at a time, and nothing kept.
  auto rows = bleed::open_source_rows(path);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  if (auto read = bleed::discard_all_rows(**rows); !read) {
    return std::unexpected(read.error());
  }
  return bleed::ImageSize{(*rows)->width(), (*rows)->height()};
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
  ImageDetails details{size->width, size->height, size->width, size->height};
  // A drawing tells its own size in print.
  if (const auto format = bleed::format_from_path(*path);
      format == bleed::ImageFormat::Svg || format == bleed::ImageFormat::Pdf) {
    if (const auto header = bleed::read_source_size(*path)) {
      details.print_width_inches = header->print_width_inches;
      details.print_height_inches = header->print_height_inches;
    }
  }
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
  auto rows = bleed::open_source_rows(*path);
  if (!rows) {
    return failure_answer(rows.error());
  }
  // Straight into the memory the host hands to the page, when it has some.
  if (auto block = host_byte_block(std::size_t{(*rows)->width()} * (*rows)->height() * 4)) {
    if (auto written = rgba_pixel_data(**rows, *block); !written) {
      return failure_answer(written.error());
    }
    return bytes_answer(std::move(block));
  }
  auto pixels = rgba_pixel_data(**rows);
  if (!pixels) {
    return failure_answer(pixels.error());
  }
  return bytes_answer(std::move(*pixels));
}

}  // namespace orlavo::bridge
