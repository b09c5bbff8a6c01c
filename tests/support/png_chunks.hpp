#pragma once
// PNG files assembled chunk by chunk, for tests that need exact control over
// what a file holds: every colour type and bit depth, a header alone, broken
// CRCs or compressed data. Pixel data is stored uncompressed (deflate "stored"
// blocks) with filter type 0 on every row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace orlavo::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kPngGray = 0;
inline constexpr std::uint8_t kPngRgb = 2;
inline constexpr std::uint8_t kPngPalette = 3;
inline constexpr std::uint8_t kPngGrayAlpha = 4;
inline constexpr std::uint8_t kPngRgba = 6;

inline std::uint32_t png_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

inline void append_be32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline Bytes png_signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; }

inline void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

// Length, type, data and a correct CRC.
inline Bytes png_chunk(std::string_view type, const Bytes& data) {
  Bytes out(12 + data.size());
  put_be32(out.data(), static_cast<std::uint32_t>(data.size()));
  std::copy_n(type.data(), 4, out.data() + 4);
  std::copy(data.begin(), data.end(), out.begin() + 8);
  put_be32(out.data() + 8 + data.size(), png_crc32(out.data() + 4, 4 + data.size()));
  return out;
}

inline Bytes png_ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t color_type,
                      std::uint8_t interlace = 0) {
  Bytes data;
  append_be32(data, width);
  append_be32(data, height);
  data.insert(data.end(), {bit_depth, color_type, 0, 0, interlace});
  return png_chunk("IHDR", data);
}

// A zlib stream of stored blocks holding `raw` as it is.
inline Bytes zlib_stored(const Bytes& raw) {
  Bytes out{0x78, 0x01};
  std::size_t offset = 0;
  do {
    const std::size_t take = std::min<std::size_t>(raw.size() - offset, 65535);
    const bool last = offset + take == raw.size();
    const auto len = static_cast<std::uint16_t>(take);
    const auto nlen = static_cast<std::uint16_t>(~len);
    out.insert(out.end(), {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(len & 0xff),
                           static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(nlen & 0xff),
                           static_cast<std::uint8_t>(nlen >> 8)});
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
               raw.begin() + static_cast<std::ptrdiff_t>(offset + take));
    offset += take;
  } while (offset < raw.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  append_be32(out, (b << 16) | a);
  return out;
}

inline std::size_t png_channels(std::uint8_t color_type) {
  switch (color_type) {
    case kPngRgb: return 3;
    case kPngGrayAlpha: return 2;
    case kPngRgba: return 4;
    default: return 1;
  }
}

// Rows as the file holds them before compression: a filter byte 0, then the
// samples (palette indices for a palette image) packed at `bit_depth`,
// most significant bits first, 16-bit samples big-endian.
inline Bytes png_raw_rows(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t color_type,
                          const std::vector<unsigned>& samples) {
  const std::size_t per_row = std::size_t{width} * png_channels(color_type);
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    out.push_back(0);
    unsigned bits = 0;
    unsigned filled = 0;
    for (std::size_t i = 0; i < per_row; ++i) {
      const unsigned sample = samples[y * per_row + i];
      if (bit_depth == 16) {
        out.push_back(static_cast<std::uint8_t>(sample >> 8));
        out.push_back(static_cast<std::uint8_t>(sample));
        continue;
      }
      bits = (bits << bit_depth) | sample;
      filled += bit_depth;
      if (filled == 8) {
        out.push_back(static_cast<std::uint8_t>(bits));
        bits = filled = 0;
      }
    }
    if (filled != 0) {
      out.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
    }
  }
  return out;
}

struct PngParts {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t bit_depth = 8;
  std::uint8_t color_type = kPngGray;
  std::vector<std::pair<std::string_view, Bytes>> chunks_before_pixels;  // PLTE, tRNS, ...
  std::vector<unsigned> samples;
};

// A complete file: signature, IHDR, the chunks, one IDAT, IEND.
inline Bytes png_file(const PngParts& parts) {
  Bytes out = png_signature();
  const Bytes ihdr = png_ihdr(parts.width, parts.height, parts.bit_depth, parts.color_type);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  for (const auto& [type, data] : parts.chunks_before_pixels) {
    const Bytes chunk = png_chunk(type, data);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const Bytes idat = png_chunk(
      "IDAT", zlib_stored(png_raw_rows(parts.width, parts.height, parts.bit_depth, parts.color_type, parts.samples)));
  out.insert(out.end(), idat.begin(), idat.end());
  const Bytes iend = png_chunk("IEND", {});
  out.insert(out.end(), iend.begin(), iend.end());
  return out;
}

}  // namespace orlavo::test
