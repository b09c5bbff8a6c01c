// JPEG through TurboJPEG, straight into a buffer of the worst-case size so that
// the library never reallocates. TurboJPEG has no say over the JFIF density
// or ICC markers, so those are written into its output afterwards: the
// density fields of the JFIF segment it always begins with, and the profile's
// APP2 segments right after that segment. The compressed data is untouched.

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"

namespace orlavo::bleed {

namespace {

constexpr int kQuality = 75;

// SOI, then APP0: marker, length 16, "JFIF\0", version, units, X and Y
// density, thumbnail size.
constexpr std::size_t kJfifEnd = 20;
constexpr std::size_t kUnitsAt = 13;
constexpr std::array<std::uint8_t, 11> kJfifStart{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};

// An APP2 segment: marker, length, "ICC_PROFILE\0", sequence number from 1,
// segment count, then a piece of the profile.
constexpr std::string_view kIccSignature{"ICC_PROFILE\0", 12};
constexpr std::size_t kIccSegmentHeader = 2 + 2 + kIccSignature.size() + 2;
constexpr std::size_t kIccPieceBytes = 65535 - 2 - kIccSignature.size() - 2;  // 65519
constexpr std::size_t kMaxIccSegments = 255;

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

void put_u16(std::uint8_t* out, std::size_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

std::size_t icc_segments_size(std::span<const std::uint8_t> profile) {
  const std::size_t segments = (profile.size() + kIccPieceBytes - 1) / kIccPieceBytes;
  return segments * kIccSegmentHeader + profile.size();
}

void write_icc_segments(std::span<const std::uint8_t> profile, std::uint8_t* out) {
  const std::size_t segments = (profile.size() + kIccPieceBytes - 1) / kIccPieceBytes;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto piece = profile.subspan(i * kIccPieceBytes, std::min(kIccPieceBytes, profile.size() - i * kIccPieceBytes));
    out[0] = 0xFF;
    out[1] = 0xE2;
    put_u16(out + 2, kIccSegmentHeader - 2 + piece.size());
    std::memcpy(out + 4, kIccSignature.data(), kIccSignature.size());
    out[4 + kIccSignature.size()] = static_cast<std::uint8_t>(i + 1);
    out[5 + kIccSignature.size()] = static_cast<std::uint8_t>(segments);
    std::memcpy(out + kIccSegmentHeader, piece.data(), piece.size());
    out += kIccSegmentHeader + piece.size();
  }
}

}  // namespace

Result<ByteBuffer> encode_jpeg(const RasterImage& image, const EncodeOptions& options) {
  if (image.width() > INT_MAX || image.height() > INT_MAX) {
    return std::unexpected(image_failure("The image is too large for JPEG"));
  }
  const std::unique_ptr<void, CompressorDeleter> compressor(tjInitCompress());
  if (!compressor) {
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
  }
  const bool gray = image.layout() == PixelLayout::Gray8;
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  const int subsampling = gray ? TJSAMP_GRAY : TJSAMP_420;
  const unsigned long bound = tjBufSize(width, height, subsampling);
  if (bound == static_cast<unsigned long>(-1)) {
    return std::unexpected(image_failure(tjGetErrorStr2(nullptr)));
  }
  const auto profile = icc_profile_within(options.icc_profile, kMaxIccSegments * kIccPieceBytes, "JPEG");
  const std::size_t icc_bytes = profile.empty() ? 0 : icc_segments_size(profile);
  ByteBuffer out;
  unsigned char* destination = out.extend(bound + icc_bytes);
  if (destination == nullptr) {
    return std::unexpected(image_failure("Out of memory while encoding the JPEG image"));
  }
  unsigned long size = bound;
  if (tjCompress2(compressor.get(), image.bytes().data(), width, 0, height, gray ? TJPF_GRAY : TJPF_RGB,
                  &destination, &size, subsampling, kQuality, TJFLAG_NOREALLOC) != 0) {
    return std::unexpected(image_failure(tjGetErrorStr2(compressor.get())));
  }

  std::uint8_t* file = out.data();
  const bool jfif = size >= kJfifEnd && std::equal(kJfifStart.begin(), kJfifStart.end(), file);
  // The density fields hold 16 bits.
  if (jfif && options.dpi != 0 && options.dpi <= 0xFFFF) {
    file[kUnitsAt] = 1;  // dots per inch
    put_u16(file + kUnitsAt + 1, options.dpi);
    put_u16(file + kUnitsAt + 3, options.dpi);
  }
  if (icc_bytes != 0 && jfif) {
    std::memmove(file + kJfifEnd + icc_bytes, file + kJfifEnd, size - kJfifEnd);
    write_icc_segments(profile, file + kJfifEnd);
    size += icc_bytes;
  } else if (icc_bytes != 0) {
    warn_icc_profile_left_out("JPEG", "the encoder wrote no JFIF segment to place it after");
  }
  out.truncate(size);
  return out;
}

}  // namespace orlavo::bleed
