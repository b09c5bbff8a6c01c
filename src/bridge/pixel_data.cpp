#include "bridge/pixel_data.hpp"

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bridge {

namespace {

using bleed::PixelLayout;
using bleed::RasterImage;

std::uint8_t narrow(std::uint8_t s) { return s; }
std::uint8_t narrow(std::uint16_t s) { return bleed::narrow_u16(s); }
std::uint8_t narrow(float s) { return bleed::narrow_f32(s); }

template <class Sample, std::size_t InChannels, std::size_t OutChannels>
void convert(const RasterImage& image, std::uint8_t* out) {
  const Sample* in = image.samples<Sample>().data();
  const std::size_t pixels = std::size_t{image.width()} * image.height();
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

template <std::size_t OutChannels>
std::vector<std::uint8_t> pixel_data(const RasterImage& image) {
  std::vector<std::uint8_t> out(std::size_t{image.width()} * image.height() * OutChannels);
  std::uint8_t* data = out.data();
  switch (image.layout()) {
    case PixelLayout::Gray8: convert<std::uint8_t, 1, OutChannels>(image, data); break;
    case PixelLayout::GrayAlpha8: convert<std::uint8_t, 2, OutChannels>(image, data); break;
    case PixelLayout::Rgb8: convert<std::uint8_t, 3, OutChannels>(image, data); break;
    case PixelLayout::Rgba8: convert<std::uint8_t, 4, OutChannels>(image, data); break;
    case PixelLayout::Gray16: convert<std::uint16_t, 1, OutChannels>(image, data); break;
    case PixelLayout::GrayAlpha16: convert<std::uint16_t, 2, OutChannels>(image, data); break;
    case PixelLayout::Rgb16: convert<std::uint16_t, 3, OutChannels>(image, data); break;
    case PixelLayout::Rgba16: convert<std::uint16_t, 4, OutChannels>(image, data); break;
    case PixelLayout::RgbF32: convert<float, 3, OutChannels>(image, data); break;
    case PixelLayout::RgbaF32: convert<float, 4, OutChannels>(image, data); break;
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> rgba_pixel_data(const RasterImage& image) { return pixel_data<4>(image); }
std::vector<std::uint8_t> rgb_pixel_data(const RasterImage& image) { return pixel_data<3>(image); }

}  // namespace orlavo::bridge
