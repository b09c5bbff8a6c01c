#include "bleed/image/rgb8_conversion.hpp"

#include <cstring>

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

namespace {

template <class Sample, class Narrow>
void narrow_to_rgb8(const RasterImage& from, RasterImage& to, Narrow narrow) {
  const std::size_t channels = from.channels();
  const std::size_t pixels = std::size_t{from.width()} * from.height();
  const std::uint8_t* in = from.bytes().data();
  std::uint8_t* out = to.bytes().data();
  for (std::size_t p = 0; p < pixels; ++p, in += channels * sizeof(Sample), out += 3) {
    // Gray (with or without alpha) is channel 0 three times; RGB is channels 0 to 2.
    for (std::size_t c = 0; c < 3; ++c) {
      Sample s;
      std::memcpy(&s, in + (channels <= 2 ? 0 : c) * sizeof(Sample), sizeof s);
      out[c] = narrow(s);
    }
  }
}

}  // namespace

Result<RasterImage> to_gray8_or_rgb8(RasterImage image) {
  const PixelLayout layout = image.layout();
  if (layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8) {
    return image;
  }
  auto created = RasterImage::create(image.width(), image.height(), PixelLayout::Rgb8);
  if (!created) {
    return std::unexpected(created.error());
  }
  RasterImage rgb = std::move(*created);
  switch (sample_type(layout)) {
    case SampleType::U8: narrow_to_rgb8<std::uint8_t>(image, rgb, [](std::uint8_t s) { return s; }); break;
    case SampleType::U16: narrow_to_rgb8<std::uint16_t>(image, rgb, narrow_u16); break;
    case SampleType::F32: narrow_to_rgb8<float>(image, rgb, narrow_f32); break;
  }
  return rgb;
}

}  // namespace orlavo::bleed
