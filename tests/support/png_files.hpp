#pragma once
// PNG files written by libpng: any depth, colour type, palette, transparency,
// interlacing and profile, with samples from a formula.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/png_chunks.hpp"
#include "support/row_reading.hpp"

namespace orlavo::test {

struct PngSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  int palette_size = 0;
  std::vector<std::uint8_t> palette_alpha = {};  // tRNS of a palette image
  bool transparent_colour = false;          // tRNS of a gray or RGB image: the colour of pixel (0, 0)
  Bytes icc_profile = {};
  bool noise = false;  // samples that do not compress, so the pixel data spans many chunks
};

// A sample of every pixel, in range for the depth (or the palette), uneven
// enough that libpng's row filters all get used.
unsigned sample_of(const PngSpec& spec, std::uint32_t x, std::uint32_t y, std::size_t c);

// Writes the file a row at a time, so that a large image never exists whole here.
void write_png_file(const std::string& path, const PngSpec& spec);
Bytes png_bytes(const PngSpec& spec);

// An ICC profile Debian ships, for files that carry one.
Bytes shipped_rgb_profile();

// PNG files of every kind the row reader takes, for its contract.
std::vector<MadeFile> png_made_files();

}  // namespace orlavo::test
