#pragma once
// One libpng read of a PNG stream, from a SourceFile or from bytes in memory.
// libpng reports errors by longjmp; this class keeps that inside a few small
// steps, so callers see Result values only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "base/failure.hpp"
#include "bleed/image/pixel_layout.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/read/source_file.hpp"

struct png_struct_def;
struct png_info_def;

namespace orlavo::bleed {

struct PngHeader {
  ImageSize size;
  // What the pixels decode to: palettes become RGB, a tRNS chunk becomes an
  // alpha channel, gray below 8 bits becomes 8 bits, 16 bits stay 16.
  PixelLayout layout = PixelLayout::Rgb8;
  // Adam7: every pass covers the whole height, so no row is final before the last pass.
  bool interlaced = false;
};

class PngReader {
 public:
  explicit PngReader(SourceFile& file);
  explicit PngReader(std::span<const std::uint8_t> bytes);
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // The signature and every chunk before the pixel data; nothing is decoded.
  Result<PngHeader> read_header();
  // After read_header: the iCCP chunk's profile, decompressed; empty when
  // there is none or libpng found it unusable (it warns and skips such a chunk).
  std::vector<std::uint8_t> icc_profile() const;
  // After read_header: every row into `image`, which has the header's size and
  // layout, then the chunks after the pixel data up to IEND.
  Result<void> read_pixels(RasterImage& image);

  // The same read a band of rows at a time, for an image that is not
  // interlaced: start_pixels after read_header (rows of `width` pixels in
  // `layout`, the header's), read_rows for each band in order, read_end after
  // the last row. After a failure the reader is spent: call nothing more.
  Result<void> start_pixels(std::uint32_t width, PixelLayout layout);
  Result<void> read_rows(std::span<std::uint8_t* const> rows);
  Result<void> read_end();

 private:
  using Step = void (PngReader::*)();

  // Runs one step; false when libpng raised an error in it (error_ has the text).
  bool guarded(Step step);
  Failure failure() const;

  void step_read_info();
  void step_start_pixels();
  void step_read_rows();
  void step_read_band();
  void step_read_end();

  bool fill(std::uint8_t* out, std::size_t length);
  static void read_callback(png_struct_def* png, std::uint8_t* out, std::size_t length);
  static void error_callback(png_struct_def* png, const char* message);
  static void warning_callback(png_struct_def* png, const char* message);

  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  SourceFile* file_ = nullptr;
  std::span<const std::uint8_t> bytes_;
  std::size_t bytes_offset_ = 0;
  std::string read_error_;
  std::string error_;
  RasterImage* target_ = nullptr;
  std::span<std::uint8_t* const> band_;
  int passes_ = 1;
};

}  // namespace orlavo::bleed
