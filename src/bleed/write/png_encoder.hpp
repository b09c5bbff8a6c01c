#pragma once
// The PNG writer: 8-bit samples, each row filtered with the filter that
// promises the smallest output, one zlib stream from our fast deflate encoder
// with sections of rows filtered and compressed on separate threads, and no
// ancillary chunk except an optional pHYs and, from encode_png_image, iCCP.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bleed/image/byte_buffer.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/codec/byte_sink.hpp"
#include "base/failure.hpp"

namespace orlavo::bleed {

enum class PngColorType : std::uint8_t { Gray = 0, Rgb = 2, GrayAlpha = 4, Rgba = 6 };

// Rows top to bottom, 8-bit channels interleaved, no padding between rows.
struct PngPixels {
  std::span<const std::uint8_t> samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColorType color_type = PngColorType::Rgb;
};

// Signature, IHDR and, when pixels_per_metre is given, a pHYs chunk with that
// value for both axes and the metre as unit. Fails (kind img) for a width or
// height outside 1 to 2^31 - 1.
Result<std::vector<std::uint8_t>> png_header(std::uint32_t width, std::uint32_t height, PngColorType color_type,
                                             std::optional<std::uint32_t> pixels_per_metre = std::nullopt);

// The IDAT chunks of the rows (8-bit gray, gray and alpha, RGB or RGBA), then
// IEND, written to the sink as each section is compressed; rows still being
// made are compressed a group at a time as they are finished, and released
// once no section needs them. `bare_zlib`: only the zlib stream the chunks
// would carry, without chunks or IEND (a PDF image's data). `threads`: the
// sections compressed at once (0: usable_cores()); the bytes are the same for
// any number. Fails as append_png_image_data does, or with the sink's failure.
Result<void> write_png_image_data(const ImageRows& rows, ByteSink& sink, bool bare_zlib = false,
                                  unsigned threads = 0);

// Appends the IDAT chunks of the pixels, then IEND. The rows are filtered and
// compressed in sections (a fixed number for a given size, so the bytes do not
// depend on the machine) on every core. Fails (kind img) when the samples do
// not match the size, memory runs out or the rows never come.
Result<void> append_png_image_data(const PngPixels& pixels, ByteBuffer& out);

// A whole PNG file without pHYs: png_header, then append_png_image_data.
Result<ByteBuffer> encode_png(const PngPixels& pixels);

}  // namespace orlavo::bleed
