// The PNG row source must accept, refuse and decode exactly as the whole PNG
// decoder does: same pixels, layout and profile, same failures with the same
// texts, and a damaged file fails where its damage is reached.
#include "bleed/read/png_rows.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "support/memory_refusal.hpp"
#include "support/png_chunks.hpp"
#include "support/row_reading.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using test::Bytes;
using test::kPngGray;
using test::kPngPalette;
using test::kPngRgba;

constexpr const char* kTruncated = "Unexpected end of PNG data";

// The failure, or a general one that says the call succeeded.
template <class T>
Failure failure_of(const Result<T>& result) {
  return result ? general_failure("(no failure)") : result.error();
}

// --- PNG files written by libpng -------------------------------------------------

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
unsigned sample_of(const PngSpec& spec, std::uint32_t x, std::uint32_t y, std::size_t c) {
  const unsigned count = spec.color_type == PNG_COLOR_TYPE_PALETTE ? static_cast<unsigned>(spec.palette_size)
                                                                     : 1u << spec.bit_depth;
  if (spec.noise) {
    std::uint32_t h = x * 73856093u ^ y * 19349663u ^ (static_cast<std::uint32_t>(c) + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h % count;
  }
  const unsigned spread = spec.bit_depth == 16 ? 263 : 1;
  return ((37 * x + 91 * y + 53 * static_cast<unsigned>(c) + 11 + (x * y) % 7) * spread) % count;
}

// Row y as the file holds it: samples packed most significant bits first, 16 bits big-endian.
void pack_row(const PngSpec& spec, std::uint32_t y, std::uint8_t* out) {
  const std::size_t channels = test::png_channels(static_cast<std::uint8_t>(spec.color_type));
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
        const auto shift = static_cast<unsigned>(8 - spec.bit_depth - bit % 8);
        if (bit % 8 == 0) {
          out[bit / 8] = 0;
        }
        out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (sample << shift));
      }
      bit += static_cast<std::size_t>(spec.bit_depth);
    }
  }
}

void write_to_file(png_structp png, png_bytep data, png_size_t length) {
  if (std::fwrite(data, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length) {
    png_error(png, "write failed");
  }
}

void flush_file(png_structp) {}

// libpng's part of writing: only plain values live in this frame.
bool write_with_libpng(std::FILE* out, const PngSpec& spec, const png_color* palette, const png_color_16* trans,
                       std::uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, write_to_file, flush_file);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (spec.palette_size > 0) {
    png_set_PLTE(png, info, palette, spec.palette_size);
  }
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

// Writes the file a row at a time, so that a large image never exists whole here.
void write_png_file(const std::string& path, const PngSpec& spec) {
  std::vector<png_color> palette;
  for (int i = 0; i < spec.palette_size; ++i) {
    palette.push_back({static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 3),
                       static_cast<png_byte>(i * 101 % 256)});
  }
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
  std::fclose(out);
  ASSERT_TRUE(written) << "libpng refused to write " << path;
}

Bytes png_bytes(const PngSpec& spec) {
  test::TempDir dir;
  write_png_file(dir.file("made.png"), spec);
  return test::read_file_bytes(dir.file("made.png"));
}

Bytes shipped_rgb_profile() { return test::read_file_bytes("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"); }

// --- decoding both ways ----------------------------------------------------------

using test::Decoded;

Result<Decoded> decode_whole(const std::string& path, const DecodeLimits& limits = {}) {
  return test::decode_whole_with([](SourceFile& file) { return decode_png(file); }, path, limits);
}

Result<std::unique_ptr<RowSource>> open_rows(const std::string& path, const DecodeLimits& limits = {}) {
  return test::open_rows_with([](SourceFile file) { return open_png_rows(std::move(file)); }, path, limits);
}

// Every row, `band` rows to a read_rows call, then finish.
Result<Decoded> decode_by_rows(const std::string& path, std::uint32_t band, const DecodeLimits& limits = {}) {
  auto rows = open_rows(path, limits);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return test::read_in_bands(**rows, band);
}

// Rows read one at a time until one fails or none is left: how many came,
// and the last read's result.
struct RowsRead {
  std::uint32_t good = 0;
  Result<void> last;
};

RowsRead read_one_by_one(RowSource& source) {
  std::vector<std::uint8_t> row(source.row_bytes());
  std::uint8_t* const one[] = {row.data()};
  RowsRead result;
  while (result.good < source.height() && (result.last = source.read_rows(one))) {
    ++result.good;
  }
  return result;
}

// Read in bands of 1, 7 and all rows, the file gives what decode_png gives, or fails as it does.
void expect_same_as_whole(const std::string& path, const std::string& what, const DecodeLimits& limits = {}) {
  const auto whole = decode_whole(path, limits);
  for (const std::uint32_t band : {1u, 7u, 0x7fffffffu}) {
    SCOPED_TRACE(what + ", bands of " + std::to_string(band));
    const auto rows = decode_by_rows(path, band, limits);
    ASSERT_EQ(whole.has_value(), rows.has_value()) << (whole ? rows.error() : whole.error()).message;
    if (!whole) {
      EXPECT_EQ(rows.error().kind, whole.error().kind);
      EXPECT_EQ(rows.error().message, whole.error().message);
      continue;
    }
    ASSERT_EQ(rows->image.width(), whole->image.width());
    ASSERT_EQ(rows->image.height(), whole->image.height());
    ASSERT_EQ(layout_name(rows->image.layout()), layout_name(whole->image.layout()));
    EXPECT_TRUE(std::equal(rows->image.bytes().begin(), rows->image.bytes().end(), whole->image.bytes().begin()));
    EXPECT_EQ(rows->icc_profile, whole->icc_profile);
  }
}

// A source that is one image in memory hands it over; a streamed one does not.
bool decoded_whole_at_open(const std::string& path) {
  auto rows = open_rows(path);
  return rows && (*rows)->take_image().has_value();
}

std::size_t find_chunk(const Bytes& png, std::string_view type, std::size_t from = 8) {
  const auto at = std::search(png.begin() + static_cast<std::ptrdiff_t>(from), png.end(), type.begin(), type.end());
  return static_cast<std::size_t>(at - png.begin()) - 4;  // start of the chunk's length field
}

std::size_t chunk_length(const Bytes& png, std::size_t at) {
  return std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
}

// Every chunk start of `type`, in order.
std::vector<std::size_t> chunks_of_type(const Bytes& png, std::string_view type) {
  std::vector<std::size_t> found;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + chunk_length(png, at)) {
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == type) {
      found.push_back(at);
    }
  }
  return found;
}

struct Variant {
  std::string name;
  PngSpec spec;
  bool has_profile = false;
};

std::vector<Variant> variants() {
  return {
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
       {.width = 24, .height = 16, .color_type = PNG_COLOR_TYPE_RGB, .icc_profile = shipped_rgb_profile()},
       true},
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
        .icc_profile = shipped_rgb_profile()},
       true},
  };
}

TEST(PngRows, EveryKindOfPngDecodesToTheWholeDecodersPixelsLayoutAndProfile) {
  test::TempDir dir;
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.name);
    const std::string path = dir.file("v.png");
    write_png_file(path, variant.spec);
    expect_same_as_whole(path, variant.name);
    // Interlaced images are decoded whole at open; the others row by row.
    EXPECT_EQ(decoded_whole_at_open(path), variant.spec.interlaced);
    if (variant.has_profile) {
      const auto rows = decode_by_rows(path, 5);
      ASSERT_TRUE(rows);
      EXPECT_EQ(rows->icc_profile, shipped_rgb_profile()) << "the profile, unchanged";
    }
  }
  // Files from another encoder, with chunks the decoder skips before and after the pixels.
  for (const char* fixture : {"png_rgb16.png", "png_palette_trns.png", "png_interlaced.png"}) {
    expect_same_as_whole(test::fixture(fixture), fixture);
  }
}

TEST(PngRows, OtherContentAndBrokenPixelDataFailWithTheWholeDecodersText) {
  const Bytes header = [] {
    Bytes out = test::png_signature();
    const Bytes ihdr = test::png_ihdr(4, 2, 8, kPngGray);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    return out;
  }();
  const auto with_idat = [&](const Bytes& idat_data) {
    Bytes out = header;
    for (const Bytes& chunk : {test::png_chunk("IDAT", idat_data), test::png_chunk("IEND", {})}) {
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '\n'}},
      {"a JPEG", test::read_file_bytes(test::fixture("jpeg_rgb.jpg"))},
      {"one of two rows", with_idat(test::zlib_stored(test::png_raw_rows(4, 1, 8, kPngGray, {1, 2, 3, 4})))},
      {"not a deflate stream", with_idat({0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"no pixel data",
       [&] {
         Bytes out = header;
         const Bytes iend = test::png_chunk("IEND", {});
         out.insert(out.end(), iend.begin(), iend.end());
         return out;
       }()},
      {"colour type 5", test::png_file({2, 2, 8, 5, {}, {1, 2, 3, 4}})},
      {"palette image without a palette", test::png_file({2, 1, 8, kPngPalette, {}, {0, 0}})},
      {"gray of bit depth 3", test::png_file({2, 1, 3, kPngGray, {}, {0, 0}})},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("broken.png");
    test::write_file_bytes(path, c.bytes);
    ASSERT_FALSE(decode_whole(path)) << c.name;
    expect_same_as_whole(path, c.name);
  }
}

// Cuts through the header, the pixel data and the end; the rows up to a cut
// in the pixel data still come, and the failure comes with the first row past it.
TEST(PngRows, ACutFileFailsWhereTheCutIsReached) {
  test::TempDir dir;
  const Bytes variants_to_cut[] = {
      png_bytes({.width = 120, .height = 90, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB, .noise = true}),
      png_bytes({.width = 64, .height = 40, .bit_depth = 2, .color_type = PNG_COLOR_TYPE_PALETTE, .palette_size = 4}),
      png_bytes({.width = 37, .height = 29, .color_type = PNG_COLOR_TYPE_RGBA, .interlaced = true, .noise = true}),
  };
  for (const Bytes& whole : variants_to_cut) {
    const std::size_t first_idat = find_chunk(whole, "IDAT");
    for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{20}, first_idat + 4, first_idat + 30,
                                   whole.size() / 2, whole.size() - 30, whole.size() - 12, whole.size() - 2}) {
      const std::string path = dir.file("cut.png");
      test::write_file_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
      expect_same_as_whole(path, "cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()));
    }
  }

  // Cut halfway through the pixel data of a file that is not interlaced: open
  // succeeds, rows come until the cut, and every call after the failure fails.
  const Bytes& whole = variants_to_cut[0];
  const std::string path = dir.file("half.png");
  test::write_file_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  const auto expected = decode_whole(path);
  ASSERT_FALSE(expected);
  EXPECT_EQ(expected.error(), image_failure(kTruncated));
  auto rows = open_rows(path);
  ASSERT_TRUE(rows) << rows.error().message;
  const auto [good, read] = read_one_by_one(**rows);
  ASSERT_FALSE(read);
  EXPECT_GT(good, 10u);
  EXPECT_LT(good, 80u);
  EXPECT_EQ(read.error(), expected.error());
  EXPECT_EQ(failure_of(read_one_by_one(**rows).last), expected.error()) << "a later read";
  EXPECT_EQ(failure_of((*rows)->finish()), expected.error());
}

// A file that is whole but damaged: the failure comes from the read that
// reaches the damage, as decode_png's does, and every call after it repeats it.
TEST(PngRows, DamageInThePixelDataFailsTheRowsAndDamageAfterItFailsFinish) {
  const Bytes whole =
      png_bytes({.width = 200, .height = 150, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB, .noise = true});
  const std::vector<std::size_t> idats = chunks_of_type(whole, "IDAT");
  ASSERT_GE(idats.size(), 3u) << "the pixel data must span several IDAT chunks";
  const std::size_t middle = idats[idats.size() / 2];
  const std::size_t iend = find_chunk(whole, "IEND", idats.back());
  const auto crc_at = [&](std::size_t chunk) { return chunk + 8 + chunk_length(whole, chunk); };
  const auto flipped = [&](std::size_t at) {
    Bytes damaged = whole;
    damaged[at] ^= 0x01;
    return damaged;
  };
  const auto with_chunk_before_iend = [&](Bytes chunk) {
    chunk.back() ^= 0x01;  // the CRC
    Bytes damaged = whole;
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(iend), chunk.begin(), chunk.end());
    return damaged;
  };
  const struct {
    const char* name;
    Bytes bytes;
    bool fails_in_rows;  // else in finish, after every row
  } cases[] = {
      {"the CRC of a middle IDAT", flipped(crc_at(middle)), true},
      {"a data byte of a middle IDAT", flipped(middle + 8 + chunk_length(whole, middle) / 2), true},
      {"the CRC of the last IDAT", flipped(crc_at(idats.back())), true},
      {"the CRC of IEND", flipped(crc_at(iend)), false},
      {"no IEND", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(iend)), false},
      {"IEND cut inside its CRC", Bytes(whole.begin(), whole.end() - 2), false},
      {"a tEXt chunk with a bad CRC after the pixels",
       with_chunk_before_iend(test::png_chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'})), false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.png");
    test::write_file_bytes(path, c.bytes);
    const auto expected = decode_whole(path);
    ASSERT_FALSE(expected);
    expect_same_as_whole(path, c.name);

    auto rows = open_rows(path);
    ASSERT_TRUE(rows) << rows.error().message;
    const auto [good, read] = read_one_by_one(**rows);
    if (c.fails_in_rows) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), expected.error());
      EXPECT_EQ(failure_of(read_one_by_one(**rows).last), expected.error()) << "a later read";
    } else {
      EXPECT_EQ(good, (*rows)->height());
    }
    EXPECT_EQ(failure_of((*rows)->finish()), expected.error());
    EXPECT_EQ(failure_of((*rows)->finish()), expected.error()) << "finish again";
  }
  // The undamaged file, for contrast: every row, then finish succeeds, and again.
  const std::string path = dir.file("whole.png");
  test::write_file_bytes(path, whole);
  auto rows = open_rows(path);
  ASSERT_TRUE(rows);
  RasterImage image = *RasterImage::create(200, 150, PixelLayout::Rgb16);
  EXPECT_TRUE(read_all_rows(**rows, image));
  EXPECT_TRUE((*rows)->finish());
}

// The limit counts what reading holds, settled at open before any pixel: a
// streamed file holds two rows, an interlaced one (decoded whole) the picture.
TEST(PngRows, TheSizeLimitIsAppliedAtOpen) {
  test::TempDir dir;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const std::string path = dir.file("limit.png");
    write_png_file(path, {.width = 100, .height = 80, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB,
                          .interlaced = interlaced});
    const std::uint64_t held = interlaced ? 100 * 80 * 6 : 2 * 100 * 6;
    const auto refused = open_rows(path, {.max_source_bytes = held - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), image_failure(fmt::format("Memory limit exceeded: reading this source needs {} bytes, "
                                                         "more than the source memory limit of {} bytes (raise it "
                                                         "with --max-source-memory)",
                                                         held, held - 1)));
    const DecodeLimits at{.max_source_bytes = held};
    auto rows = decode_by_rows(path, 7, at);
    ASSERT_TRUE(rows) << rows.error().message;
    const auto whole = decode_whole(path, {});
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::ranges::equal(rows->image.bytes(), whole->image.bytes()));
  }
  // A header claiming 3.2 GB of samples, in a file cut at the start of its
  // pixel data: decoded whole the limit answers, not the missing data;
  // streamed, it holds two rows and opens, and the missing data answers.
  Bytes huge = test::png_signature();
  const Bytes ihdr = test::png_ihdr(20000, 20000, 16, kPngRgba);
  huge.insert(huge.end(), ihdr.begin(), ihdr.end());
  huge.insert(huge.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T'});
  test::write_file_bytes(dir.file("huge.png"), huge);
  test::expect_memory_refusal(failure_of(decode_whole(dir.file("huge.png"), {})));
  auto streamed = open_rows(dir.file("huge.png"));
  ASSERT_TRUE(streamed) << streamed.error().message;
  std::vector<std::uint8_t> row((*streamed)->row_bytes());
  std::uint8_t* const rows[] = {row.data()};
  EXPECT_EQ(failure_of((*streamed)->read_rows(rows)).kind, FailureKind::Image);
}

// A 72 MB image read in bands of 16 rows: the peak memory grows by far less
// than the image, and the rows are right at the top, middle and bottom.
TEST(PngRows, ALargeImageIsDecodedWithoutHoldingItWhole) {
  const PngSpec spec{.width = 4000, .height = 3000, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB};
  test::TempDir dir;
  const std::string path = dir.file("large.png");
  write_png_file(path, spec);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);

  auto rows = open_rows(path);
  ASSERT_TRUE(rows) << rows.error().message;
  RowSource& source = **rows;
  ASSERT_EQ(source.layout(), PixelLayout::Rgb16);
  constexpr std::uint32_t kBand = 16;
  std::vector<std::uint16_t> band(source.row_bytes() / 2 * kBand);
  std::vector<std::uint8_t*> pointers;
  int wrong = 0;
  for (std::uint32_t y = 0; y < source.height(); y += kBand) {
    pointers.clear();
    for (std::uint32_t r = 0; r < kBand && y + r < source.height(); ++r) {
      pointers.push_back(reinterpret_cast<std::uint8_t*>(band.data()) + r * source.row_bytes());
    }
    ASSERT_TRUE(source.read_rows(pointers)) << "at row " << y;
    for (std::uint32_t r = 0; r < pointers.size(); ++r) {
      const std::uint32_t row = y + r;
      if (row != 0 && row != spec.height / 2 && row != spec.height - 1) {
        continue;
      }
      for (std::uint32_t x = 0; x < spec.width; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
          wrong += band[(std::size_t{r} * spec.width + x) * 3 + c] != sample_of(spec, x, row, c);
        }
      }
    }
  }
  EXPECT_TRUE(source.finish());
  EXPECT_EQ(wrong, 0);

  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak memory for a 72 MB image";
}

}  // namespace
}  // namespace orlavo::bleed
