// QOI through qoi.h's encoder (its implementation is compiled once, in
// qoi_implementation.cpp). QOI takes RGB or RGBA, so gray is repeated into RGB.

#include <qoi.h>

#include <cstdlib>
#include <memory>

#include "bleed/write/encoders.hpp"
#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

Result<ByteBuffer> encode_qoi(const RasterImage& image, const EncodeOptions& /*options*/) {
  const std::uint8_t* rgb = image.bytes().data();
  SampleBuffer expanded;
  if (image.layout() == PixelLayout::Gray8) {
    const std::size_t pixels = std::size_t{image.width()} * image.height();
    expanded = SampleBuffer::allocate_zeroed(pixels * 3);
    if (expanded.data() == nullptr) {
      return std::unexpected(image_failure("Out of memory while encoding the QOI image"));
    }
    for (std::size_t p = 0; p < pixels; ++p) {
      expanded.data()[3 * p] = expanded.data()[3 * p + 1] = expanded.data()[3 * p + 2] = rgb[p];
    }
    rgb = expanded.data();
  }
  const qoi_desc description{image.width(), image.height(), 3, QOI_SRGB};
  int size = 0;
  // qoi_encode refuses more than 400 million pixels, and fails without memory.
  const std::unique_ptr<void, decltype(&std::free)> encoded(qoi_encode(rgb, &description, &size), &std::free);
  if (!encoded) {
    return std::unexpected(image_failure("The QOI encoder refused the image (too large, or out of memory)"));
  }
  ByteBuffer out;
  if (!out.append({static_cast<const std::uint8_t*>(encoded.get()), static_cast<std::size_t>(size)})) {
    return std::unexpected(image_failure("Out of memory while encoding the QOI image"));
  }
  return out;
}

}  // namespace orlavo::bleed
