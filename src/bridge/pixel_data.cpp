#include "bridge/pixel_data.hpp"

#include <algorithm>

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bridge {

namespace {

using bleed::PixelLayout;
using bleed::RasterImage;

std::uint8_t narrow(std::uint8_t s) { return s; }
std::uint8_t narrow(std::uint16_t s) { return bleed::narrow_u16(s); }
std::uint8_t narrow(float s) { return bleed::narrow_f32(s); }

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

template <std::size_t OutChannels>
std::vector<std::uint8_t> pixel_data(const RasterImage& image) {
  std::vector<std::uint8_t> out(std::size_t{image.width()} * image.height() * OutChannels);
  convert<OutChannels>(image.layout(), image.bytes().data(), std::size_t{image.width()} * image.height(), out.data());
  return out;
}

}  // namespace

std::vector<std::uint8_t> rgba_pixel_data(const RasterImage& image) { return pixel_data<4>(image); }

orlavo::Result<std::vector<std::uint8_t>> rgba_pixel_data(bleed::RowSource& source) {
  std::vector<std::uint8_t> out(std::size_t{source.width()} * source.height() * 4);
  if (auto written = rgba_pixel_data(source, out); !written) {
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
  constexpr std::uint32_t kBand = 32;
  std::vector<std::uint8_t> band(source.row_bytes() * kBand);
  std::vector<std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < source.height(); y += kBand) {
    const std::uint32_t count = std::min(kBand, source.height() - y);
    rows.clear();
    for (std::uint32_t r = 0; r < count; ++r) {
      rows.push_back(band.data() + r * source.row_bytes());
    }
    if (auto read = source.read_rows(rows); !read) {
      return std::unexpected(read.error());
    }
    if (!take(y, count, band.data())) {
      return std::unexpected(orlavo::general_failure(orlavo::kMemoryLimitExceeded));
    }
  }
  if (auto finished = source.finish(); !finished) {
    return std::unexpected(finished.error());
  }
  return {};
}

}  // namespace

orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, std::span<std::uint8_t> out) {
  const std::size_t width = source.width();
  // Each band converted straight into its place.
  return for_each_band(source, [&](std::uint32_t y, std::uint32_t count, const std::uint8_t* band) {
    convert<4>(source.layout(), band, width * count, out.data() + width * y * 4);
    return true;
  });
}

orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, ByteBlock& block) {
  const std::size_t width = source.width();
  // Each band converted here, then written by the block.
  std::vector<std::uint8_t> converted;
  return for_each_band(source, [&](std::uint32_t y, std::uint32_t count, const std::uint8_t* band) {
    converted.resize(width * count * 4);
    convert<4>(source.layout(), band, width * count, converted.data());
    return block.write(width * y * 4, converted);
  });
}

std::vector<std::uint8_t> rgb_pixel_data(const RasterImage& image) { return pixel_data<3>(image); }

}  // namespace orlavo::bridge
