/*
 * Turns a PngSpec into a real PNG through libpng. Each sample is computed from its coordinates
 * alone by sample_of, so nothing is stored between rows or passes and a test can compute the
 * expected pixels itself. write_png_file prepares the palette, the transparent colour and a
 * one-row buffer, then hands them to write_with_libpng, which has pack_row refill that buffer for
 * each row. png_bytes wraps this in a temporary folder, and png_made_files runs it over a table of
 * specs.
 */
#include "support/png_files.hpp"

#include <cstdio>

#include "support/temp_dir.hpp"

namespace orlavo::test {

namespace {

// Row y as the file holds it: samples packed most significant bits first, 16 bits big-endian.
void pack_row(const PngSpec& spec, std::uint32_t y, std::uint8_t* out) {
  // `out` needs room for the packed row: up to 8 bytes a pixel, for four 16-bit channels.
  const std::size_t channels = png_channels(static_cast<std::uint8_t>(spec.color_type));
  std::size_t bit = 0;
  for (std::uint32_t x = 0; x < spec.width; ++x) {
    for (std::size_t c = 0; c < channels; ++c) {
      const unsigned sample = sample_of(spec, x, y, c);
      if (spec.bit_depth == 16) {
        out[bit / 8] = static_cast<std::uint8_t>(sample >> 8);
        out[bit / 8 + 1] = static_cast<std::uint8_t>(sample);
      } else if (spec.bit_depth == 8) {
        out[bit / 8] = static_cast<std::uint8_t>(sample);
      } else {
        // The first sample of a byte takes its top bits: at depth 2, the second sample has bit =
        // 2, so it moves up by 8 - 2 - 2 = 4.
        const auto shift = static_cast<unsigned>(8 - spec.bit_depth - bit % 8);
        // The buffer still holds the previous row, and samples are OR-ed in, so each byte is
        // cleared when its first sample arrives. This also leaves the unused bits at the end of a
        // row zero.
        if (bit % 8 == 0) {
          out[bit / 8] = 0;
        }
        out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (sample << shift));
      }
      bit += static_cast<std::size_t>(spec.bit_depth);
    }
  }
}

// png_error does not return: a short write jumps to the setjmp in write_with_libpng, which then
// answers false.
void write_to_file(png_structp png, png_bytep data, png_size_t length) {
  if (std::fwrite(data, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length) {
    png_error(png, "write failed");
  }
}

// Nothing to do: stdio does the buffering, and the fclose in write_png_file empties it.
void flush_file(png_structp) {}

// libpng's part of writing: only plain values live in this frame.
bool write_with_libpng(std::FILE* out, const PngSpec& spec, const png_color* palette, const png_color_16* trans,
                       std::uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Every libpng error after this point lands here by longjmp, which runs no destructors. Anything
  // that owns memory therefore belongs in the caller's frame, as the palette and row vectors do.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, write_to_file, flush_file);
  png_set_compression_level(png, 1);
  // Lets libpng choose a filter for each row; left to itself it would not filter palette images or
  // depths below 8.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (spec.palette_size > 0) {
    png_set_PLTE(png, info, palette, spec.palette_size);
  }
  // A palette's alpha list takes precedence over a transparent colour. It may be shorter than the
  // palette: with 4 values for 16 entries, entries 4 to 15 are opaque.
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(png, info, spec.palette_alpha.data(), static_cast<int>(spec.palette_alpha.size()), nullptr);
  } else if (trans != nullptr) {
    png_set_tRNS(png, info, nullptr, 0, trans);
  }
  if (!spec.icc_profile.empty()) {
    png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE, spec.icc_profile.data(),
                 static_cast<png_uint_32>(spec.icc_profile.size()));
  }
  png_write_info(png, info);
  // Gives 7 passes for Adam7, otherwise 1, and must come before the first row. libpng wants the
  // full-width rows of the whole image in each pass and picks out the pixels it needs, so the rows
  // are computed again every time.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      pack_row(spec, y, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct Variant {
  std::string name;
  PngSpec spec;
};

}  // namespace

// Results stay below `count`: the palette size for palette images, so that no index points past
// the palette, otherwise 2 to the bit depth.
unsigned sample_of(const PngSpec& spec, std::uint32_t x, std::uint32_t y, std::size_t c) {
  const unsigned count = spec.color_type == PNG_COLOR_TYPE_PALETTE ? static_cast<unsigned>(spec.palette_size)
                                                                     : 1u << spec.bit_depth;
  if (spec.noise) {
    // A hash of the coordinates rather than a random generator, so the same pixel gets the same
    // sample on every call. Adding 1 to `c` keeps channel 0 from dropping out of the mix.
    std::uint32_t h = x * 73856093u ^ y * 19349663u ^ (static_cast<std::uint32_t>(c) + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % count;
  }
  // At 16 bits the plain formula changes the high byte too slowly. Pixels (0, 0) and (1, 0) give
  // 11 and 48, both with a high byte of 0; times 263 they are 2893 (0x0B4D) and 12624 (0x3150).
  const unsigned spread = spec.bit_depth == 16 ? 263 : 1;
  return ((37 * x + 91 * y + 53 * static_cast<unsigned>(c) + 11 + (x * y) % 7) * spread) % count;
}

// The ASSERT macros return from this function only, so a caller carries on after a failure.
void write_png_file(const std::string& path, const PngSpec& spec) {
  std::vector<png_color> palette;
  for (int i = 0; i < spec.palette_size; ++i) {
    // The casts keep the low 8 bits: entry 20 is (84, 195, 228). As 17 is odd, no two of up to 256
    // entries share a red value.
    palette.push_back({static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 3),
                       static_cast<png_byte>(i * 101 % 256)});
  }
  // Both the gray and the RGB fields are filled, and libpng uses those that fit the colour type.
  // Pixel (0, 0) always matches; for 8-bit RGB the colour is (11, 64, 117).
  png_color_16 trans{};
  trans.gray = static_cast<png_uint_16>(sample_of(spec, 0, 0, 0));
  trans.red = static_cast<png_uint_16>(sample_of(spec, 0, 0, 0));
  trans.green = static_cast<png_uint_16>(sample_of(spec, 0, 0, 1));
  trans.blue = static_cast<png_uint_16>(sample_of(spec, 0, 0, 2));
  std::vector<std::uint8_t> row(std::size_t{spec.width} * 8 + 8);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  const bool written =
      write_with_libpng(out, spec, palette.data(), spec.transparent_colour ? &trans : nullptr, row.data());
  // Closed before the check, since a failed ASSERT returns at once, and before png_bytes reads the
  // file back.
  std::fclose(out);
  ASSERT_TRUE(written) << "libpng refused to write " << path;
}

Bytes png_bytes(const PngSpec& spec) {
  TempDir dir;
  write_png_file(dir.file("made.png"), spec);
  // The bytes are read before `dir` goes out of scope and deletes the file.
  return read_file_bytes(dir.file("made.png"));
}

Bytes shipped_rgb_profile() { return shipped_profile("compatibleWithAdobeRGB1998.icc"); }

std::vector<MadeFile> png_made_files() {
  // Fields left out keep PngSpec's defaults, so an entry without a bit_depth is 8-bit. Odd widths
  // make rows end inside a byte: 13 pixels at 1 bit fill one byte and 5 bits of the next.
  const Variant variants[] = {
      {"RGB 8-bit, odd width", {.width = 203, .height = 117, .color_type = PNG_COLOR_TYPE_RGB}},
      {"RGB 8-bit noise, many IDAT chunks",
       {.width = 160, .height = 120, .color_type = PNG_COLOR_TYPE_RGB, .noise = true}},
      {"RGB 16-bit", {.width = 61, .height = 33, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB}},
      {"RGBA 8-bit", {.width = 50, .height = 41, .color_type = PNG_COLOR_TYPE_RGBA}},
      {"RGBA 16-bit", {.width = 33, .height = 20, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGBA}},
      {"gray 8-bit", {.width = 77, .height = 30, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"gray 16-bit", {.width = 31, .height = 29, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"gray-alpha 8-bit", {.width = 45, .height = 12, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA}},
      {"gray-alpha 16-bit", {.width = 19, .height = 23, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_GRAY_ALPHA}},
      {"gray 1-bit, odd width", {.width = 13, .height = 17, .bit_depth = 1, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"gray 2-bit", {.width = 22, .height = 9, .bit_depth = 2, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"gray 4-bit", {.width = 27, .height = 14, .bit_depth = 4, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"gray 4-bit with a transparent value",
       {.width = 27, .height = 14, .bit_depth = 4, .color_type = PNG_COLOR_TYPE_GRAY, .transparent_colour = true}},
      {"gray 16-bit with a transparent value",
       {.width = 9, .height = 8, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_GRAY, .transparent_colour = true}},
      {"palette 8-bit", {.width = 40, .height = 25, .color_type = PNG_COLOR_TYPE_PALETTE, .palette_size = 200}},
      {"palette 1-bit, odd width",
       {.width = 11, .height = 6, .bit_depth = 1, .color_type = PNG_COLOR_TYPE_PALETTE, .palette_size = 2}},
      {"palette 4-bit with a tRNS shorter than the palette",
       {.width = 35,
        .height = 18,
        .bit_depth = 4,
        .color_type = PNG_COLOR_TYPE_PALETTE,
        .palette_size = 16,
        .palette_alpha = {0, 40, 128, 200}}},
      {"RGB 8-bit with a transparent colour",
       {.width = 30, .height = 30, .color_type = PNG_COLOR_TYPE_RGB, .transparent_colour = true}},
      {"RGB 16-bit with a transparent colour",
       {.width = 12, .height = 10, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB, .transparent_colour = true}},
      {"RGB with an ICC profile",
       {.width = 24, .height = 16, .color_type = PNG_COLOR_TYPE_RGB, .icc_profile = shipped_rgb_profile()}},
      {"one row", {.width = 97, .height = 1, .color_type = PNG_COLOR_TYPE_RGB}},
      {"one column", {.width = 1, .height = 77, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGBA}},
      {"one pixel, 2-bit gray", {.width = 1, .height = 1, .bit_depth = 2, .color_type = PNG_COLOR_TYPE_GRAY}},
      {"interlaced RGBA", {.width = 37, .height = 29, .color_type = PNG_COLOR_TYPE_RGBA, .interlaced = true}},
      {"interlaced palette 2-bit with tRNS",
       {.width = 15,
        .height = 11,
        .bit_depth = 2,
        .color_type = PNG_COLOR_TYPE_PALETTE,
        .interlaced = true,
        .palette_size = 4,
        .palette_alpha = {255, 0}}},
      {"interlaced, with an ICC profile",
       {.width = 9, .height = 10, .color_type = PNG_COLOR_TYPE_RGB, .interlaced = true,
        .icc_profile = shipped_rgb_profile()}},
  };
  std::vector<MadeFile> files;
  for (const Variant& variant : variants) {
    // Interlaced images are decoded whole at open; the others row by row.
    files.push_back({variant.name, png_bytes(variant.spec), !variant.spec.interlaced});
  }
  return files;
}

}  // namespace orlavo::test
