#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "bleed/read/decoders.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/formats/source_size.hpp"
#include "bleed/read/source_file.hpp"
#include "bleed/resample/resample.hpp"
#include "bridge/bridge_log.hpp"
#include "bridge/byte_blocks.hpp"
#include "bridge/commands.hpp"
#include "bridge/pdf_page_sources.hpp"
#include "bridge/pixel_data.hpp"
#include "bridge/records.hpp"

namespace orlavo::bridge {

namespace {

bool is_drawing(const std::string& path) {
  const auto format = bleed::format_from_path(path);
  return format == bleed::ImageFormat::Svg || format == bleed::ImageFormat::Pdf;
}

// A path ending in lower-case "png" is sized from its header; a drawing from
// its document (it is rendered only at the size a view asks for); any other
// is decoded.
orlavo::Result<bleed::HeaderSize> source_size(const std::string& path) {
  if (path.ends_with("png")) {
    auto file = bleed::SourceFile::open(path);
    if (!file) {
      return std::unexpected(file.error());
    }
    auto size = bleed::read_png_size(*file);
    if (!size) {
      return std::unexpected(size.error());
    }
    return bleed::HeaderSize{.width = size->width, .height = size->height};
  }
  if (is_drawing(path)) {
    return bleed::read_source_size(path);
  }
  // Decoded to the end like any load, a band at a time, and nothing kept.
  auto rows = bleed::open_source_rows(path);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  if (auto read = bleed::discard_all_rows(**rows); !read) {
    return std::unexpected(read.error());
  }
  return bleed::HeaderSize{.width = (*rows)->width(), .height = (*rows)->height()};
}

// The optional `previewLongSide`: the picture is shown no longer than that
// along its longer side (never enlarged), as a page column needs it, instead
// of at its own size. Nothing when not asked.
Decoded<std::optional<std::uint32_t>> read_long_side(const ArgumentReader& arguments) {
  if (arguments.optional_member("previewLongSide") == nullptr) {
    return std::nullopt;
  }
  const auto side = arguments.u32("previewLongSide");
  if (!side) {
    return std::unexpected(side.error());
  }
  if (*side == 0) {
    return std::unexpected(arguments.reject("previewLongSide", "expected a size of at least 1"));
  }
  return *side;
}

// The size the picture is shown at: its own, or within the long side asked.
bleed::FittedSize shown_size(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> long_side) {
  if (!long_side || std::max(width, height) <= *long_side) {
    return {width, height};
  }
  return bleed::fitted_size(width, height, *long_side, *long_side);
}

}  // namespace

Answer get_image_dimensions(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  const auto long_side = read_long_side(arguments);
  if (!long_side) {
    return rejection_answer(long_side.error().text);
  }
  const auto page = read_page(arguments);
  if (!page) {
    return rejection_answer(page.error().text);
  }
  log_command_step("Starting get_image_dimensions");
  const auto read_from = page_source_path(*path, *page);
  if (!read_from) {
    return failure_answer(read_from.error());
  }
  const auto size = source_size(*read_from);
  if (!size) {
    return failure_answer(size.error());
  }
  const bleed::FittedSize shown = shown_size(size->width, size->height, *long_side);
  ImageDetails details{size->width, size->height, shown.width, shown.height};
  // A drawing tells its own size in print.
  details.print_width_inches = size->print_width_inches;
  details.print_height_inches = size->print_height_inches;
  log_command_step(fmt::format("Original image is size {}x{}, resized to {}x{}", details.original_width,
                               details.original_height, details.width, details.height));
  return json_answer(to_json(details));
}

Answer load_image_preview_bytes(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  const auto long_side = read_long_side(arguments);
  if (!long_side) {
    return rejection_answer(long_side.error().text);
  }
  const auto page = read_page(arguments);
  if (!page) {
    return rejection_answer(page.error().text);
  }
  log_command_step("Starting load_image_preview_bytes");
  const auto read_from = page_source_path(*path, *page);
  if (!read_from) {
    return failure_answer(read_from.error());
  }
  auto rows = bleed::open_source_rows(*read_from);
  if (!rows) {
    return failure_answer(rows.error());
  }
  const bleed::FittedSize shown = shown_size((*rows)->width(), (*rows)->height(), *long_side);
  // The picture in its own colours on the screen (nothing to do for sRGB).
  const auto display_for = [&](bleed::PixelLayout layout) {
    return bleed::DisplayColour::for_profile((*rows)->icc_profile(), layout);
  };
  if (shown.width != (*rows)->width() || shown.height != (*rows)->height()) {
    // Resampled as the rows are decoded: the whole picture is never held.
    auto reduced = bleed::exact_resize_rows(**rows, shown.width, shown.height);
    if (!reduced) {
      return failure_answer(reduced.error());
    }
    const auto display = display_for(reduced->layout());
    return bytes_answer(rgba_pixel_data(*reduced, display ? &*display : nullptr));
  }
  const auto display = display_for((*rows)->layout());
  const bleed::DisplayColour* shown_through = display ? &*display : nullptr;
  // Straight into the memory the host hands to the page, when it has some.
  if (auto block = host_byte_block(std::size_t{(*rows)->width()} * (*rows)->height() * 4)) {
    if (auto written = rgba_pixel_data(**rows, *block, shown_through); !written) {
      return failure_answer(written.error());
    }
    return bytes_answer(std::move(block));
  }
  auto pixels = rgba_pixel_data(**rows, shown_through);
  if (!pixels) {
    return failure_answer(pixels.error());
  }
  return bytes_answer(std::move(*pixels));
}

Answer get_pdf_pages(const ArgumentReader& arguments, FileDialogs&) {
  const auto path = arguments.text("path");
  if (!path) {
    return rejection_answer(path.error().text);
  }
  if (bleed::format_from_path(*path) != bleed::ImageFormat::Pdf) {
    return failure_answer(orlavo::image_failure("The source is not a PDF document"));
  }
  auto opened = bleed::open_source(*path, bleed::default_source_limits());
  if (!opened) {
    return failure_answer(opened.error());
  }
  const auto sizes = bleed::read_pdf_page_sizes(opened->file);
  if (!sizes) {
    return failure_answer(sizes.error());
  }
  std::string json = R"({"pages":[)";
  for (std::size_t i = 0; i < sizes->size(); ++i) {
    json += fmt::format(R"({}{{"width_inches":{},"height_inches":{}}})", i == 0 ? "" : ",", (*sizes)[i].width,
                        (*sizes)[i].height);
  }
  return json_answer(json + "]}");
}

}  // namespace orlavo::bridge
