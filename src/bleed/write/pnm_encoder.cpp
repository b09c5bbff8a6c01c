// Binary netpbm and farbfeld, written directly: both are a short header
// followed by the samples, written a few rows at a time as they are finished.

#include <fmt/core.h>

#include <cstring>
#include <string>

#include "bleed/write/encoders.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

Failure out_of_memory(const char* format) {
  return image_failure(std::string("Out of memory while encoding the ") + format + " image");
}

// Shifts put the highest byte first whatever the machine's byte order: 640 (0x280) becomes 00 00
// 02 80.
void put_u32_be(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// .pam asks for the PAM header; .pbm, .pgm and .ppm get P5 or P6 by the pixels.
bool is_pam(std::string_view extension) {
  // The extension must come without its dot, since ".pam" has four characters and fails the length
  // test.
  constexpr std::string_view kPam = "pam";
  if (extension.size() != kPam.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kPam.size(); ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "PAM" and "Pam" match as
    // well.
    if ((extension[i] | 0x20) != kPam[i]) {
      return false;
    }
  }
  return true;
}

// The span borrows the string's memory, so the string must outlive it; write_pnm keeps its header
// in a named local.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<void> write_pnm(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  const bool gray = rows.layout() == PixelLayout::Gray8;
  const std::string header =
      is_pam(options.extension)
          ? fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL 255\nTUPLTYPE {}\nENDHDR\n", rows.width(),
                        rows.height(), gray ? 1 : 3, gray ? "GRAYSCALE" : "RGB")
          : fmt::format("{}\n{} {}\n255\n", gray ? "P5" : "P6", rows.width(), rows.height());
  SinkPieces out(sink);
  if (!out.allocated()) {
    return std::unexpected(out_of_memory("PNM"));
  }
  if (auto put = out.put(bytes_of(header)); !put) {
    return put;
  }
  // The samples are the rows as they are.
  auto written = for_each_row(rows, [&](std::uint32_t y) -> Result<void> {
    return out.put({rows.row(y), rows.row_bytes()});
  });
  if (!written) {
    return written;
  }
  return finish_writing(out, reading);
}

Result<void> write_farbfeld(const ImageRows& rows, const EncodeOptions& /*options*/, ByteSink& sink) {
  ReadingRows reading(rows);
  const std::size_t channels = bytes_per_pixel(rows.layout());
  SinkPieces out(sink);
  auto wide = ScratchArray<std::uint8_t>::allocate(std::size_t{rows.width()} * 8);
  if (!out.allocated() || (rows.width() != 0 && !wide.allocated())) {
    return std::unexpected(out_of_memory("farbfeld"));
  }
  std::uint8_t header[16];
  std::memcpy(header, "farbfeld", 8);
  put_u32_be(header + 8, rows.width());
  put_u32_be(header + 12, rows.height());
  if (auto put = out.put(header); !put) {
    return put;
  }
  auto written = for_each_row(rows, [&](std::uint32_t y) -> Result<void> {
    const std::uint8_t* in = rows.row(y);
    std::uint8_t* samples = wide.data();
    for (std::size_t p = 0; p < rows.width(); ++p, samples += 8) {
      for (std::size_t c = 0; c < 3; ++c) {
        // v * 257 in big-endian order is v twice; opaque alpha.
        samples[2 * c] = samples[2 * c + 1] = in[p * channels + (channels == 1 ? 0 : c)];
      }
      samples[6] = samples[7] = 0xFF;
    }
    return out.put({wide.data(), wide.size()});
  });
  if (!written) {
    return written;
  }
  return finish_writing(out, reading);
}

}  // namespace orlavo::bleed
