// Run-length coded TGA, gray or RGB (stored BGR), bottom row first. Each row
// is coded as it is finished; the coded rows wait in memory (the file less
// its header) until the last one, then go out bottom up.

#include <cstdint>
#include <cstring>

#include "bleed/write/encoders.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kHeaderBytes = 18;
// A packet holds 1 to 128 pixels.
constexpr std::uint32_t kLongestPacket = 128;

// The packets of one row of `channels`-byte pixels, each a run of one pixel
// repeated or a stretch of pixels each unlike the next.
std::uint8_t* code_row(const std::uint8_t* row, std::uint32_t width, std::size_t channels, std::uint8_t* out) {
  const auto same = [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(row + a * channels, row + b * channels, channels) == 0;
  };
  const auto put_pixel = [&](std::uint32_t x) {
    const std::uint8_t* p = row + x * channels;
    if (channels == 1) {
      *out++ = p[0];
    } else {
      *out++ = p[2];
      *out++ = p[1];
      *out++ = p[0];
    }
  };
  for (std::uint32_t x = 0, length = 0; x < width; x += length) {
    length = 1;
    bool run = false;
    if (x + 1 < width) {
      ++length;
      run = same(x, x + 1);
      if (!run) {
        // A stretch ends, one pixel early, at a pixel that repeats the one two
        // before it: an odd rule, kept so that the files stay byte for byte
        // what this writer has always made.
        for (std::uint32_t k = x + 2; k < width && length < kLongestPacket; ++k) {
          if (!same(k - 2, k)) {
            ++length;
          } else {
            --length;
            break;
          }
        }
      } else {
        for (std::uint32_t k = x + 2; k < width && length < kLongestPacket && same(x, k); ++k) {
          ++length;
        }
      }
    }
    if (run) {
      *out++ = static_cast<std::uint8_t>(0x80 | (length - 1));
      put_pixel(x);
    } else {
      *out++ = static_cast<std::uint8_t>(length - 1);
      for (std::uint32_t k = 0; k < length; ++k) {
        put_pixel(x + k);
      }
    }
  }
  return out;
}

}  // namespace

Result<void> write_tga(const ImageRows& rows, const EncodeOptions& /*options*/, ByteSink& sink) {
  ReadingRows reading(rows);
  // The header holds 16-bit sizes.
  if (rows.width() > 0xFFFF || rows.height() > 0xFFFF) {
    return std::unexpected(image_failure("The image is too large for TGA: at most 65535 pixels wide and high"));
  }
  const Failure out_of_memory = image_failure("Out of memory while encoding the TGA image");
  const bool gray = rows.layout() == PixelLayout::Gray8;
  const std::size_t channels = gray ? 1 : 3;
  const std::uint32_t width = rows.width();
  const std::uint32_t height = rows.height();
  // At worst one packet header for every pixel.
  const std::size_t longest_row = std::size_t{width} * (channels + 1);
  auto row_ends = ScratchArray<std::uint64_t>::allocate(std::size_t{height} + 1);
  SinkPieces out(sink);
  if (!row_ends.allocated() || !out.allocated()) {
    return std::unexpected(out_of_memory);
  }
  ByteBuffer coded;
  auto written = for_each_row(rows, [&](std::uint32_t y) -> Result<void> {
    const std::size_t start = coded.size();
    std::uint8_t* room = coded.extend(longest_row);
    if (room == nullptr) {
      return std::unexpected(out_of_memory);
    }
    const std::uint8_t* row_end = code_row(rows.row(y), width, channels, room);
    coded.truncate(start + static_cast<std::size_t>(row_end - room));
    row_ends[std::size_t{y} + 1] = coded.size();
    return {};
  });
  if (!written) {
    return written;
  }
  std::uint8_t header[kHeaderBytes] = {0, 0, static_cast<std::uint8_t>(gray ? 3 + 8 : 2 + 8)};
  header[12] = static_cast<std::uint8_t>(width);
  header[13] = static_cast<std::uint8_t>(width >> 8);
  header[14] = static_cast<std::uint8_t>(height);
  header[15] = static_cast<std::uint8_t>(height >> 8);
  header[16] = static_cast<std::uint8_t>(channels * 8);  // bits per pixel; no alpha, origin bottom left
  if (auto put = out.put(header); !put) {
    return put;
  }
  for (std::uint32_t y = height; y-- > 0;) {
    const std::uint64_t begin = row_ends[y];
    const std::uint64_t end = row_ends[std::size_t{y} + 1];
    if (auto put = out.put({coded.data() + begin, static_cast<std::size_t>(end - begin)}); !put) {
      return put;
    }
  }
  return finish_writing(out, reading);
}

}  // namespace orlavo::bleed
