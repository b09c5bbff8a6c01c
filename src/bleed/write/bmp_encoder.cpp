// 24-bit BMP (gray repeated into RGB) with its pixels per metre. The file
// holds its rows bottom up, so each band of rows is written at its own place
// as it is finished: the last band first reaches the file's end.

#include <climits>
#include <cstdint>

#include "bleed/write/encoders.hpp"
#include "bleed/write/phys_png_writer.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kHeaderBytes = 14 + 40;

void put_le16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

Result<void> write_bmp(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  const std::uint32_t width = rows.width();
  const std::uint32_t height = rows.height();
  // The header's sizes are signed 32-bit.
  if (std::uint64_t{width} * height * 3 + 4 * std::uint64_t{height} + 1024 > static_cast<std::uint64_t>(INT_MAX)) {
    return std::unexpected(image_failure("The image is too large for BMP"));
  }
  const std::size_t stride = (std::size_t{width} * 3 + 3) & ~std::size_t{3};  // rows padded to 4 bytes
  std::uint8_t header[kHeaderBytes] = {'B', 'M'};
  put_le32(header + 2, static_cast<std::uint32_t>(kHeaderBytes + stride * height));
  put_le32(header + 10, kHeaderBytes);
  put_le32(header + 14, 40);
  put_le32(header + 18, width);
  put_le32(header + 22, height);  // positive: bottom row first
  put_le16(header + 26, 1);       // planes
  put_le16(header + 28, 24);      // bits per pixel; uncompressed
  const std::uint32_t resolution = pixels_per_metre(options.dpi);
  if (options.dpi != 0 && resolution <= 0x7FFFFFFFu) {
    put_le32(header + 38, resolution);
    put_le32(header + 42, resolution);
  }
  auto band = ScratchArray<std::uint8_t>::allocate(stride * kRowsPerBand);
  if (!band.allocated()) {
    return std::unexpected(image_failure("Out of memory while encoding the BMP image"));
  }
  const bool gray = rows.layout() == PixelLayout::Gray8;
  auto written = write_seeking(sink, [&](ByteSink& out) -> Result<void> {
    if (auto put = out.write(header); !put) {
      return put;
    }
    return for_each_band(rows, [&](std::uint32_t first, std::uint32_t end) -> Result<void> {
      // Rows first..end-1 lie in the file from row end-1 up to row first; the padding stays zero.
      for (std::uint32_t y = first; y < end; ++y) {
        const std::uint8_t* in = rows.row(y);
        std::uint8_t* bgr = band.data() + std::size_t{end - 1 - y} * stride;
        for (std::size_t x = 0; x < width; ++x, bgr += 3) {
          const std::uint8_t* p = gray ? in + x : in + 3 * x;
          bgr[0] = p[gray ? 0 : 2];
          bgr[1] = p[gray ? 0 : 1];
          bgr[2] = p[0];
        }
      }
      const std::uint64_t at = kHeaderBytes + std::uint64_t{height - end} * stride;
      return out.write_at(at, {band.data(), std::size_t{end - first} * stride});
    });
  });
  if (!written) {
    return written;
  }
  reading.done();
  return {};
}

}  // namespace orlavo::bleed
