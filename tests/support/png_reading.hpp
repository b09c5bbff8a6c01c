#pragma once
// Reading written PNG files back without our own code: the chunk list as the
// file holds it, and the pixels through libpng's simplified reader.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/png_chunks.hpp"

namespace orlavo::test {

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crc_ok = false;
};

inline std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Every chunk after the signature, in order; empty when the signature is wrong
// or a chunk runs past the end of the file.
inline std::vector<PngChunk> png_chunks_of(const std::vector<unsigned char>& file) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    return {};
  }
  std::vector<PngChunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = read_be32(file.data() + at);
    if (at + 12 + length > file.size()) {
      return {};
    }
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    const std::uint32_t stored_crc = read_be32(file.data() + at + 8 + length);
    chunk.crc_ok = png_crc32(file.data() + at + 4, length + 4) == stored_crc;
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return at == file.size() ? chunks : std::vector<PngChunk>{};
}

inline std::vector<std::string> png_chunk_types(const std::vector<unsigned char>& file) {
  std::vector<std::string> types;
  for (const auto& chunk : png_chunks_of(file)) {
    types.push_back(chunk.type);
  }
  return types;
}

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 0;
  std::vector<std::uint8_t> pixels;  // 8-bit samples in the file's own channel layout
};

// Fails (nothing) on any libpng error, including bad CRCs and bad zlib data.
inline std::optional<DecodedPng> decode_png_with_libpng(const std::vector<unsigned char>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    return std::nullopt;
  }
  DecodedPng decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  image.format &= ~PNG_FORMAT_FLAG_LINEAR;  // 8-bit samples as stored
  decoded.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return decoded;
}

}  // namespace orlavo::test
