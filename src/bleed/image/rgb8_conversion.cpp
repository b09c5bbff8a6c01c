/*
 * Brings an image or a single row down to Gray8 or Rgb8, for outputs that hold nothing else. Those
 * two layouts pass through untouched; the rest become Rgb8, with alpha blended over white.
 * narrow_pixels picks the sample type, then the channel count, so that the inner loop is compiled
 * for fixed sizes.
 */
#include "bleed/image/rgb8_conversion.hpp"

#include <cstring>

#include "bleed/image/pixel_transfer.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::uint8_t over_white(std::uint8_t c, std::uint8_t a) {
  // The 127 rounds to nearest. Black at alpha 128 gives (0 + 255 × 127 + 127) / 255 = 127; alpha
  // 255 returns c itself and alpha 0 gives 255.
  return static_cast<std::uint8_t>((unsigned{c} * a + 255u * (255u - a) + 127u) / 255u);
}

// At most 65535², so unsigned 32-bit arithmetic holds it.
constexpr std::uint16_t over_white(std::uint16_t c, std::uint16_t a) {
  return static_cast<std::uint16_t>((std::uint32_t{c} * a + 65535u * (65535u - a) + 32767u) / 65535u);
}

float over_white(float c, float a) {
  // A NaN alpha fails the first comparison and counts as 0. The colour is not clamped here;
  // narrow_f32 does that afterwards.
  const float alpha = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
  return c * alpha + (1.0f - alpha);
}

template <class Sample>
Sample load(const std::uint8_t* pixel, std::size_t channel) {
  Sample s;
  std::memcpy(&s, pixel + channel * sizeof(Sample), sizeof s);
  return s;
}

template <class Sample, std::size_t Channels, class Narrow>
void narrow_to_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, Narrow narrow) {
  constexpr bool kAlpha = Channels == 2 || Channels == 4;
  for (std::size_t p = 0; p < pixels; ++p, in += Channels * sizeof(Sample), out += 3) {
    // Gray (with or without alpha) is channel 0 three times; RGB is channels 0 to 2.
    for (std::size_t c = 0; c < 3; ++c) {
      const Sample s = load<Sample>(in, Channels <= 2 ? 0 : c);
      if constexpr (kAlpha) {
        // Blended in the source's own sample type and narrowed last, so 16-bit and float precision
        // is kept through the blend.
        out[c] = narrow(over_white(s, load<Sample>(in, Channels - 1)));
      } else {
        out[c] = narrow(s);
      }
    }
  }
}

template <class Sample, class Narrow>
void narrow_to_rgb8(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels,
                    Narrow narrow) {
  // Turns the runtime channel count into a template argument; default stands for 4, the largest
  // count channel_count returns.
  switch (channels) {
    case 1: narrow_to_rgb8<Sample, 1>(in, out, pixels, narrow); break;
    case 2: narrow_to_rgb8<Sample, 2>(in, out, pixels, narrow); break;
    case 3: narrow_to_rgb8<Sample, 3>(in, out, pixels, narrow); break;
    default: narrow_to_rgb8<Sample, 4>(in, out, pixels, narrow); break;
  }
}

// `pixels` pixels of a layout other than Gray8 and Rgb8 narrowed to Rgb8.
void narrow_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, PixelLayout layout) {
  const std::size_t channels = channel_count(layout);
  switch (sample_type(layout)) {
    case SampleType::U8:
      narrow_to_rgb8<std::uint8_t>(in, out, pixels, channels, [](std::uint8_t s) { return s; });
      break;
    case SampleType::U16: narrow_to_rgb8<std::uint16_t>(in, out, pixels, channels, narrow_u16); break;
    case SampleType::F32: narrow_to_rgb8<float>(in, out, pixels, channels, narrow_f32); break;
  }
}

}  // namespace

PixelLayout gray8_or_rgb8_of(PixelLayout layout) {
  // Gray16 and the gray layouts with alpha become Rgb8 too, so the output needs three bytes a
  // pixel for them.
  return layout == PixelLayout::Gray8 ? PixelLayout::Gray8 : PixelLayout::Rgb8;
}

void row_to_gray8_or_rgb8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, PixelLayout layout) {
  if (layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8) {
    // The buffers must not overlap, as memcpy requires.
    std::memcpy(out, in, std::size_t{width} * bytes_per_pixel(layout));
    return;
  }
  narrow_pixels(in, out, width, layout);
}

Result<RasterImage> to_gray8_or_rgb8(RasterImage image) {
  const PixelLayout layout = image.layout();
  if (layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8) {
    return image;
  }
  // The new image starts without an ICC profile, and the source's is not copied over, whereas an
  // image returned unchanged above keeps its own.
  auto created = RasterImage::create(image.width(), image.height(), PixelLayout::Rgb8);
  if (!created) {
    return std::unexpected(created.error());
  }
  RasterImage rgb = std::move(*created);
  // Rows have no padding, so the whole image is converted as one run: 100 × 50 Rgba16 is 5000
  // pixels, 40000 bytes in and 15000 out.
  narrow_pixels(image.bytes().data(), rgb.bytes().data(), std::size_t{image.width()} * image.height(), layout);
  return rgb;
}

}  // namespace orlavo::bleed
