/*
 * Converts pictures into packed 8-bit RGBA or RGB. The RGBA functions share to_rgba, which either
 * narrows samples by layout or hands rows to the display conversion. For a row source,
 * for_each_band decodes a small group of rows, passes it on for conversion and moves to the next;
 * the overloads differ in where the converted rows go. RGB output takes whole images only and uses
 * the writers' row conversion when no display is given.
 */
#include "bridge/pixel_data.hpp"

#include <algorithm>

#include "bleed/image/pixel_transfer.hpp"
#include "bleed/image/rgb8_conversion.hpp"

namespace orlavo::bridge {

namespace {

using bleed::PixelLayout;
using bleed::RasterImage;

// Overloads chosen by sample type, so convert_pixels is written once; 8-bit samples pass
// unchanged.
std::uint8_t narrow(std::uint8_t s) { return s; }
std::uint8_t narrow(std::uint16_t s) { return bleed::narrow_u16(s); }
std::uint8_t narrow(float s) { return bleed::narrow_f32(s); }

// Channel counts are template arguments, so the branches inside are settled at compile time and
// the loop carries none of them per pixel. One or two input channels mean gray, two or four mean a
// last channel of alpha.
template <class Sample, std::size_t InChannels, std::size_t OutChannels>
void convert_pixels(const Sample* in, std::size_t pixels, std::uint8_t* out) {
  for (std::size_t i = 0; i < pixels; ++i, in += InChannels, out += OutChannels) {
    if constexpr (InChannels <= 2) {
      const std::uint8_t luminance = narrow(in[0]);
      out[0] = out[1] = out[2] = luminance;
    } else {
      out[0] = narrow(in[0]);
      out[1] = narrow(in[1]);
      out[2] = narrow(in[2]);
    }
    if constexpr (OutChannels == 4) {
      if constexpr (InChannels == 2 || InChannels == 4) {
        // Alpha is the last sample: index 1 for gray with alpha, 3 for RGBA. It is copied beside
        // the colours, which are not multiplied by it.
        out[3] = narrow(in[InChannels - 1]);
      } else {
        out[3] = 255;
      }
    }
  }
}

// `pixels` pixels of `layout` at `in` into 8-bit samples at `out`.
template <std::size_t OutChannels>
void convert(PixelLayout layout, const std::uint8_t* in, std::size_t pixels, std::uint8_t* out) {
  // Only the pointer matching the layout is read. The bytes must then be aligned for that sample
  // type and in the machine's own byte order.
  const auto* u16 = reinterpret_cast<const std::uint16_t*>(in);
  const auto* f32 = reinterpret_cast<const float*>(in);
  switch (layout) {
    case PixelLayout::Gray8: convert_pixels<std::uint8_t, 1, OutChannels>(in, pixels, out); break;
    case PixelLayout::GrayAlpha8: convert_pixels<std::uint8_t, 2, OutChannels>(in, pixels, out); break;
    case PixelLayout::Rgb8: convert_pixels<std::uint8_t, 3, OutChannels>(in, pixels, out); break;
    case PixelLayout::Rgba8: convert_pixels<std::uint8_t, 4, OutChannels>(in, pixels, out); break;
    case PixelLayout::Gray16: convert_pixels<std::uint16_t, 1, OutChannels>(u16, pixels, out); break;
    case PixelLayout::GrayAlpha16: convert_pixels<std::uint16_t, 2, OutChannels>(u16, pixels, out); break;
    case PixelLayout::Rgb16: convert_pixels<std::uint16_t, 3, OutChannels>(u16, pixels, out); break;
    case PixelLayout::Rgba16: convert_pixels<std::uint16_t, 4, OutChannels>(u16, pixels, out); break;
    case PixelLayout::RgbF32: convert_pixels<float, 3, OutChannels>(f32, pixels, out); break;
    case PixelLayout::RgbaF32: convert_pixels<float, 4, OutChannels>(f32, pixels, out); break;
  }
}

// `rows` rows of `width` pixels, one after the other, into RGBA at `out`:
// through `display` when given, else as they are.
void to_rgba(PixelLayout layout, const std::uint8_t* in, std::uint32_t width, std::uint32_t rows, std::uint8_t* out,
             const bleed::DisplayColour* display) {
  // Without a display the rows can be treated as one run of pixels, because they lie without gaps;
  // the display path goes row by row.
  if (display == nullptr) {
    convert<4>(layout, in, std::size_t{width} * rows, out);
    return;
  }
  const std::size_t row_bytes = width * bleed::bytes_per_pixel(layout);
  for (std::uint32_t y = 0; y < rows; ++y) {
    display->to_rgba8(in + y * row_bytes, out + std::size_t{y} * width * 4, width);
  }
}

}  // namespace

std::vector<std::uint8_t> rgba_pixel_data(const RasterImage& image, const bleed::DisplayColour* display) {
  std::vector<std::uint8_t> out(std::size_t{image.width()} * image.height() * 4);
  to_rgba(image.layout(), image.bytes().data(), image.width(), image.height(), out.data(), display);
  return out;
}

orlavo::Result<std::vector<std::uint8_t>> rgba_pixel_data(bleed::RowSource& source,
                                                          const bleed::DisplayColour* display) {
  std::vector<std::uint8_t> out(std::size_t{source.width()} * source.height() * 4);
  // The vector is passed as a span, which selects the overload that writes in place; on failure
  // the partly filled vector is discarded.
  if (auto written = rgba_pixel_data(source, out, display); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

namespace {

// Every row of `source`, a band of decoded rows at a time: `take(y, count,
// band)` gets rows [y, y + count) in the source's layout and says whether
// they found a place. Then the source's end is checked.
template <class Take>
orlavo::Result<void> for_each_band(bleed::RowSource& source, Take take) {
  // A height of 70 is read as bands of 32, 32 and 6 rows, starting at 0, 32 and 64.
  constexpr std::uint32_t kBand = 32;
  std::vector<std::uint8_t> band(source.row_bytes() * kBand);
  std::vector<std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < source.height(); y += kBand) {
    const std::uint32_t count = std::min(kBand, source.height() - y);
    rows.clear();
    for (std::uint32_t r = 0; r < count; ++r) {
      // The pointers lead into the same buffer for each band, so take must be done with the rows
      // before it returns.
      rows.push_back(band.data() + r * source.row_bytes());
    }
    if (auto read = source.read_rows(rows); !read) {
      return std::unexpected(read.error());
    }
    if (!take(y, count, band.data())) {
      return std::unexpected(orlavo::general_failure(orlavo::kMemoryLimitExceeded));
    }
  }
  // finish can still fail after the last row, so the output counts as complete only when this too
  // succeeds.
  if (auto finished = source.finish(); !finished) {
    return std::unexpected(finished.error());
  }
  return {};
}

}  // namespace

orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, std::span<std::uint8_t> out,
                                     const bleed::DisplayColour* display) {
  const std::size_t width = source.width();
  // Each band converted straight into its place.
  return for_each_band(source, [&](std::uint32_t y, std::uint32_t count, const std::uint8_t* band) {
    to_rgba(source.layout(), band, source.width(), count, out.data() + width * y * 4, display);
    return true;
  });
}

orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, ByteBlock& block, const bleed::DisplayColour* display) {
  const std::size_t width = source.width();
  // Each band converted here, then written by the block.
  std::vector<std::uint8_t> converted;
  return for_each_band(source, [&](std::uint32_t y, std::uint32_t count, const std::uint8_t* band) {
    // Sized to the band, since write gets the whole vector: at width 10, full bands give 1280
    // bytes and a last one of 6 rows gives 240, so nothing runs past the picture's end.
    converted.resize(width * count * 4);
    to_rgba(source.layout(), band, source.width(), count, converted.data(), display);
    return block.write(width * y * 4, converted);
  });
}

std::vector<std::uint8_t> rgb_pixel_data(const RasterImage& image, const bleed::DisplayColour* display) {
  const std::size_t width = image.width();
  std::vector<std::uint8_t> out(width * image.height() * 3);
  if (display != nullptr) {
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      display->to_rgb8(image.bytes().data() + y * image.row_bytes(), out.data() + y * width * 3, image.width());
    }
    return out;
  }
  // Row by row as the writers turn it (alpha composed over white), gray then repeated.
  const PixelLayout narrowed = bleed::gray8_or_rgb8_of(image.layout());
  // A one-row scratch buffer, needed only for gray: the writers' conversion gives one byte per
  // pixel there, while the output needs three.
  std::vector<std::uint8_t> gray(narrowed == PixelLayout::Gray8 ? width : 0);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    const std::uint8_t* in = image.bytes().data() + y * image.row_bytes();
    std::uint8_t* row = out.data() + y * width * 3;
    if (narrowed == PixelLayout::Gray8) {
      bleed::row_to_gray8_or_rgb8(in, gray.data(), image.width(), image.layout());
      for (std::size_t x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = gray[x];
    } else {
      bleed::row_to_gray8_or_rgb8(in, row, image.width(), image.layout());
    }
  }
  return out;
}

}  // namespace orlavo::bridge
