/*
 * Builds icon and cursor files in memory, loads them, and checks the result for exact RGBA samples
 * or an exact error message. bitmap() encodes pixels as an image payload, icon() puts payloads
 * behind a directory, and single() joins the two for one image. rgba() turns the expected colours
 * into the flat sample order that all_samples() is compared with. Fixture files go through
 * load_source instead, against formulas or a shared pattern. Many refusal cases overwrite bytes of
 * a valid file at fixed offsets, so they depend on the exact layout that bitmap() and icon()
 * write.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"
#include "support/fixture_patterns.hpp"
#include "support/little_endian_bytes.hpp"
#include "support/load_bytes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;
using test::all_samples;
using test::load_bytes;

using test::put16;
using test::put32;
using test::set32;

// The tests fill this by position, so the order of the fields matters. pixels needs width * height
// entries, and so does transparent unless it is empty.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 32;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  // Independent of palette.size(): bitmap() writes every palette entry whatever this says. The
  // 4-bit case stores 0 with 16 entries, which stands for the full palette of that depth.
  std::uint32_t colors_used = 0;       // as stored
  std::vector<std::uint32_t> pixels;   // top row first: palette index, or 0xAARRGGBB
  std::vector<bool> transparent;       // AND mask, top row first; empty: all opaque
  // When false the mask rows are left out, but the stored height is still doubled.
  bool with_mask = true;
};

// A BITMAPINFOHEADER icon image: doubled height, rows bottom first and padded
// to 32 bits, then the 1-bit AND mask.
Bytes bitmap(const Bitmap& b) {
  // Header fields land at fixed offsets that the refusal test patches: width at 4, height at 8,
  // bits at 14, compression at 16, colours used at 32. The palette starts at 40.
  Bytes out;
  put32(out, 40);
  put32(out, b.width);
  put32(out, b.height * 2);
  put16(out, 1);
  put16(out, b.bits);
  put32(out, 0);  // uncompressed
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, b.colors_used);
  put32(out, 0);
  for (std::uint32_t c : b.palette) {
    put32(out, c);
  }
  // Rounds the row up to whole 32-bit words. Three pixels of 24 bits are 72 bits: (72 + 31) / 32 =
  // 3 words, so 12 bytes for 9 bytes of colour.
  const std::size_t stride = (std::size_t{b.width} * b.bits + 31) / 32 * 4;
  // Testing before decrementing lets the unsigned counter visit row 0 and then stop.
  for (std::uint32_t row = b.height; row-- > 0;) {
    Bytes line(stride, 0);
    for (std::uint32_t x = 0; x < b.width; ++x) {
      const std::uint32_t v = b.pixels[row * b.width + x];
      if (b.bits <= 8) {
        const std::size_t bit = std::size_t{x} * b.bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0;
        // at 1 bit, x = 2 shifts by 5. An index must fit in the depth, or it spills into its
        // neighbour's bits.
        line[bit / 8] |= static_cast<unsigned char>(v << (8 - b.bits - bit % 8));
      } else {
        const std::size_t at = std::size_t{x} * (b.bits / 8);
        line[at] = static_cast<unsigned char>(v & 0xff);
        line[at + 1] = static_cast<unsigned char>((v >> 8) & 0xff);
        line[at + 2] = static_cast<unsigned char>((v >> 16) & 0xff);
        // A 24-bit pixel has no fourth byte. With width 4 the row is 12 bytes and the last pixel
        // starts at 9, so writing at + 3 would run past the end of the line.
        if (b.bits == 32) {
          line[at + 3] = static_cast<unsigned char>(v >> 24);
        }
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  if (b.with_mask) {
    const std::size_t mask_stride = (std::size_t{b.width} + 31) / 32 * 4;
    for (std::uint32_t row = b.height; row-- > 0;) {
      Bytes line(mask_stride, 0);
      for (std::uint32_t x = 0; x < b.width; ++x) {
        // A set bit means transparent. With an empty list the rows are still written, all zero, so
        // the file holds a mask that hides nothing.
        if (!b.transparent.empty() && b.transparent[row * b.width + x]) {
          line[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
      }
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  return out;
}

// What the directory claims about an image. Nothing ties width, height and bits to the payload, so
// a test can make them differ.
struct Entry {
  std::uint8_t width = 0;  // 0 means 256
  std::uint8_t height = 0;
  std::uint16_t bits = 32;
  Bytes payload;
};

Bytes icon(const std::vector<Entry>& entries, std::uint16_t type = 1) {
  Bytes out;
  put16(out, 0);
  put16(out, type);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  // Payloads follow the 6-byte header and all the 16-byte entries: with two entries the first one
  // starts at 38. Each entry then moves the offset on by its payload size, so the second loop must
  // append in the same order.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& e : entries) {
    out.push_back(e.width);
    out.push_back(e.height);
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, e.bits);
    put32(out, static_cast<std::uint32_t>(e.payload.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(e.payload.size());
  }
  for (const auto& e : entries) {
    out.insert(out.end(), e.payload.begin(), e.payload.end());
  }
  return out;
}

Bytes single(const Bitmap& b) {
  // The cast to 8 bits turns a width or height of 256 into 0, which is how the directory writes
  // it.
  return icon({{static_cast<std::uint8_t>(b.width), static_cast<std::uint8_t>(b.height), b.bits, bitmap(b)}});
}

// Splits each 0xAARRGGBB value into red, green, blue, alpha: 0x80123456 becomes 0x12, 0x34, 0x56,
// 0x80.
std::vector<std::uint32_t> rgba(std::initializer_list<std::uint32_t> argb_pixels) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p : argb_pixels) {
    out.insert(out.end(), {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24});
  }
  return out;
}

TEST(DecodeIco, DecodesEveryBitmapDepth) {
  struct Case {
    const char* what;
    Bitmap bitmap;
    std::vector<std::uint32_t> expected;
  };
  std::vector<std::uint32_t> sixteen(16);
  for (std::uint32_t i = 0; i < 16; ++i) {
    // Gray steps with 5 added to blue only, so swapping red and blue would show. Index 7 gives
    // 0x707075.
    sixteen[i] = i * 0x101010 + 0x000005;
  }
  // A masked pixel keeps its colour and only loses its alpha: index 1 under the mask is expected
  // as 0x00a0b0c0. At 32 bits the mask counts only if every alpha is 0; a single nonzero alpha
  // makes the stored alphas win, even with the whole mask set.
  const std::vector<Case> cases = {
      {"1-bit, AND mask gives transparency",
       {3, 2, 1, {0x102030, 0xa0b0c0}, 0, {0, 1, 1, 1, 0, 0}, {false, false, true, false, false, false}},
       rgba({0xff102030, 0xffa0b0c0, 0x00a0b0c0, 0xffa0b0c0, 0xff102030, 0xff102030})},
      {"4-bit, full palette",
       {3, 2, 4, sixteen, 0, {0, 15, 7, 3, 12, 1}, {true, false, false, false, false, true}},
       rgba({0x00000005, 0xfff0f0f5, 0xff707075, 0xff303035, 0xffc0c0c5, 0x00101015})},
      {"8-bit, short palette", {3, 1, 8, {0x0000ff, 0x00ff00, 0xff0000}, 3, {2, 1, 0}, {}},
       rgba({0xffff0000, 0xff00ff00, 0xff0000ff})},
      {"24-bit", {3, 2, 24, {}, 0, {0x123456, 0x789abc, 0xdef012, 0x010203, 0x040506, 0x070809},
        {false, true, false, false, false, true}},
       rgba({0xff123456, 0x00789abc, 0xffdef012, 0xff010203, 0xff040506, 0x00070809})},
      {"32-bit alpha wins over the mask", {2, 2, 32, {}, 0, {0x80123456, 0x00789abc, 0xffdef012, 0x01010203},
        {true, true, true, true}},
       rgba({0x80123456, 0x00789abc, 0xffdef012, 0x01010203})},
      {"32-bit with every alpha 0 uses the mask", {2, 2, 32, {}, 0, {0x123456, 0x789abc, 0xdef012, 0x010203},
        {false, true, true, false}},
       rgba({0xff123456, 0x00789abc, 0x00def012, 0xff010203})},
      {"32-bit with real alpha needs no mask", {2, 1, 32, {}, 0, {0x40aabbcc, 0xc0ddeeff}, {}, false},
       rgba({0x40aabbcc, 0xc0ddeeff})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = load_bytes(single(c.bitmap), "a.ico");
    // Leaves the test on failure, before the lines below dereference a result that holds no image.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), PixelLayout::Rgba8);
    EXPECT_EQ(image->width(), c.bitmap.width);
    EXPECT_EQ(image->height(), c.bitmap.height);
    EXPECT_EQ(all_samples(*image), c.expected);
  }
}

Bitmap solid(std::uint32_t width, std::uint32_t height, std::uint32_t argb) {
  return {width, height, 32, {}, 0, std::vector<std::uint32_t>(std::size_t{width} * height, argb), {}};
}

TEST(DecodeIco, PicksTheLargestImage) {
  auto red = bitmap(solid(3, 2, 0xffff0000));
  // Three images share the largest size, 3 x 2. The red 32-bit one sits between an 8-bit and a
  // 24-bit one, so neither first nor last place explains its win: depth breaks the tie.
  auto first = load_bytes(icon({{2, 2, 32, bitmap(solid(2, 2, 0xff00ff00))},
                                {3, 2, 8, bitmap({3, 2, 8, {0x0000ff}, 1, {0, 0, 0, 0, 0, 0}, {}})},
                                {3, 2, 32, red},
                                {3, 2, 24, bitmap({3, 2, 24, {}, 0, std::vector<std::uint32_t>(6, 0xffffff), {}})},
                                {1, 1, 32, bitmap(solid(1, 1, 0xff00ffff))}}),
                          "many.ico");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->width(), 3u);
  EXPECT_EQ(first->height(), 2u);
  EXPECT_EQ(all_samples(*first), rgba({0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000}));

  // A directory size of 0 stands for 256.
  auto wide = load_bytes(icon({{255, 1, 32, bitmap(solid(255, 1, 0xff000000))}, {0, 1, 32, bitmap(solid(256, 1, 0xff0000ff))}}),
                         "wide.ico");
  ASSERT_TRUE(wide) << wide.error().message;
  EXPECT_EQ(wide->width(), 256u);
  // Channel 2 is blue. Only the 256-wide image is blue; the 255-wide one is black and would win if
  // the 0 were taken literally.
  EXPECT_EQ(test::sample_at<std::uint8_t>(*wide, 255, 0, 2), 255);

  // Type 2 is a cursor, where the two 16-bit fields after the sizes hold the hotspot. The 0 given
  // here is therefore no bit depth.
  auto cursor = load_bytes(icon({{3, 2, 0, red}}, 2), "pointer.ico");
  ASSERT_TRUE(cursor) << cursor.error().message;
  EXPECT_EQ(cursor->width(), 3u);
}

TEST(DecodeIco, PngPayloadGoesToThePngReader) {
  test::TempDir dir;
  // The largest sample is 4 * 40 + 2 * 7 + 3 * 3 = 183, so nothing overflows 8 bits. Alpha varies
  // as well, so the comparison below also shows that it comes through unchanged.
  auto picture = test::make_image(5, 3, PixelLayout::Rgba8, [](auto x, auto y, auto c) { return x * 40 + y * 7 + c * 3; });
  test::write_png(dir.file("inner.png"), picture);
  auto ico = icon({{2, 2, 32, bitmap(solid(2, 2, 0xff00ff00))}, {5, 3, 32, test::read_file_bytes(dir.file("inner.png"))}});
  auto image = load_bytes(ico, "png.ico");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::Rgba8);
  EXPECT_EQ(all_samples(*image), all_samples(picture));

  // ImageMagick stores 256 × 256 images as PNG.
  auto gradient = load_source(test::fixture("ico_png_256.ico"));
  ASSERT_TRUE(gradient) << gradient.error().message;
  ASSERT_EQ(gradient->width(), 256u);
  ASSERT_EQ(gradient->height(), 256u);
  ASSERT_EQ(gradient->layout(), PixelLayout::Rgba8);
  // Samples 16 rows by 20 columns. The row step reaches the last row, 15 * 17 = 255, where alpha
  // is 255 - 127 = 128.
  for (std::uint32_t y = 0; y < 256; y += 17) {
    for (std::uint32_t x = 0; x < 256; x += 13) {
      const std::vector<std::uint32_t> expected = {x, y, 255 - x, 255 - y / 2};
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(test::sample_at<std::uint8_t>(*gradient, x, y, c), expected[c]) << x << "," << y << "," << c;
      }
    }
  }
}

TEST(DecodeIco, ReadsWhatImageMagickWrites) {
  for (const char* name : {"ico_rgba32.ico", "ico_three_sizes.ico"}) {
    SCOPED_TRACE(name);
    auto image = load_source(test::fixture(name));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), PixelLayout::Rgba8);
    EXPECT_EQ(image->width(), 7u);
    EXPECT_EQ(image->height(), 5u);
    EXPECT_EQ(all_samples(*image), test::pattern_7x5(4, false));
  }

  // 4-bit palette with an AND mask: four colours, transparent where (x + y) % 5 == 0.
  auto palette = load_source(test::fixture("ico_palette_mask.ico"));
  ASSERT_TRUE(palette) << palette.error().message;
  ASSERT_EQ(palette->width(), 7u);
  ASSERT_EQ(palette->height(), 5u);
  const std::uint32_t colours[4] = {0xffff0000, 0xff008000, 0xff0000ff, 0xfffafafa};
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) {
      // Transparent pixels are expected as 0 in all four channels, colour included. For an opaque
      // one, x = 4, y = 3 gives (2 + 3) % 4 = 1, the green.
      const std::uint32_t argb = (x + y) % 5 == 0 ? 0 : colours[(x / 2 + y) % 4];
      const auto expected = rgba({argb});
      for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(test::sample_at<std::uint8_t>(*palette, x, y, c), expected[c]) << x << "," << y << "," << c;
      }
    }
  }
}

TEST(DecodeIco, RejectsBadFilesWithTheirReason) {
  const char* eof = "ICO: unexpected end of file";
  const Bitmap palette8{3, 2, 8, {0x0000ff, 0x00ff00}, 2, {0, 1, 0, 1, 1, 0}, {}};
  const Bytes good = single(palette8);
  // Returns a changed copy, so good stays valid for the other cases. The offset counts from the
  // start of the file.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = good;
    set32(b, at, value);
    return b;
  };
  constexpr std::size_t dib = 6 + 16;  // where the only image starts
  auto with_bits = [&](std::uint16_t bits) {
    Bytes b = good;
    // Changes just the low byte of the depth. A 32-bit write at this offset would also reach into
    // the compression field at 16.
    b[dib + 14] = static_cast<unsigned char>(bits);
    return b;
  };
  Bitmap out_of_palette = palette8;
  // The palette holds two colours, so 2 is the first index out of range.
  out_of_palette.pixels[4] = 2;
  Bitmap no_mask = palette8;
  no_mask.with_mask = false;
  // With every alpha 0 the decoder turns to the mask, and there is none. The 32-bit case with real
  // alpha above loads without one.
  Bitmap transparent32 = solid(2, 2, 0x00123456);
  transparent32.with_mask = false;
  Bytes cut_colours = good;
  // Drops the 8 mask bytes and one byte of the last colour row. That byte is padding, since three
  // 8-bit pixels fill a 4-byte row, and the file must still be refused.
  cut_colours.resize(cut_colours.size() - 9);
  // Makes the directory's size agree with the shorter file, 77 - 22 = 55 bytes, so the failure has
  // to come from reading the rows and not from the directory check.
  set32(cut_colours, 6 + 8, static_cast<std::uint32_t>(cut_colours.size() - dib));

  // Some cases rest on arithmetic. 0xfffffff0 + 0x20 wraps to 0x10 in 32 bits, which would look
  // like an end inside the file. A stored height of 1 halves to 0. Zero colours used at 8 bits
  // means 256 entries, or 1024 bytes, while only 24 follow the header. The oversized image also
  // lacks its data, so the memory limit has to be reported before the end of file.
  const std::vector<test::Refusal> cases = {
      {"empty file", {}, eof},
      {"reserved field set", [&] { Bytes b = good; b[0] = 1; return b; }(), "ICO: not an icon file (bad header)"},
      {"type 3", [&] { Bytes b = good; b[2] = 3; return b; }(), "ICO: not an icon file (bad header)"},
      {"a PNG file", test::bytes_of("\x89PNG\r\n\x1a\n"), "ICO: not an icon file (bad header)"},
      {"no images", icon({}), "ICO: the file holds no images"},
      {"directory cut", [&] { Bytes b = good; b.resize(15); return b; }(), eof},
      {"image beyond the end", patched(6 + 12, 4000), eof},
      {"image size beyond the end", patched(6 + 8, 0xffffffff), eof},
      {"offset and size that wrap in 32 bits", [&] { Bytes b = patched(6 + 12, 0xfffffff0); set32(b, 6 + 8, 0x20); return b; }(), eof},
      {"core bitmap header", patched(dib, 12), "ICO: unsupported bitmap header size 12"},
      {"zero width", patched(dib + 4, 0), "ICO: invalid bitmap width"},
      {"negative width", patched(dib + 4, 0xfffffffd), "ICO: invalid bitmap width"},
      {"zero height", patched(dib + 8, 0), "ICO: invalid bitmap height"},
      {"height 1 (no room for a mask)", patched(dib + 8, 1), "ICO: invalid bitmap height"},
      {"negative height", patched(dib + 8, 0xfffffffc), "ICO: invalid bitmap height"},
      {"run-length compressed", patched(dib + 16, 1), "ICO: unsupported bitmap compression 1"},
      {"16 bits per pixel", with_bits(16), "ICO: unsupported bit depth 16"},
      {"2 bits per pixel", with_bits(2), "ICO: unsupported bit depth 2"},
      {"palette larger than the depth allows", patched(dib + 32, 300), "ICO: invalid palette size 300"},
      {"palette index beyond the palette", single(out_of_palette), "ICO: palette index out of range"},
      {"palette cut", patched(dib + 32, 0), eof},
      {"colour rows cut", cut_colours, eof},
      {"mask missing", single(no_mask), eof},
      {"32-bit without alpha and without a mask", single(transparent32), eof},
      {"size beyond the memory limit", [&] { Bytes b = patched(dib + 4, 0x7fffffff); set32(b, dib + 8, 0x7ffffffe); return b; }(),
       "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "bad.ico");
}

// Cut anywhere, with or without a directory that admits it.
TEST(DecodeIco, EveryTruncationFails) {
  const Bytes whole = single({3, 2, 4, {0x0000ff, 0x00ff00}, 2, {0, 1, 0, 1, 1, 0}, {true, false, false, false, false, true}});
  // If the whole file did not load, the failures below would prove nothing about truncation.
  ASSERT_TRUE(load_bytes(whole, "whole.ico"));
  // The last three lengths, 83 to 85, lose only padding of the final mask row and must fail too.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    auto image = load_bytes(cut, "cut.ico");
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().message, "ICO: unexpected end of file");
    // Beyond 22 bytes the directory is complete and at least one payload byte remains. The guard
    // also keeps the 4-byte write at offset 14 inside the shortened buffer.
    if (size > 22) {
      set32(cut, 6 + 8, static_cast<std::uint32_t>(size - 22));  // the directory agrees with the cut
      auto admitted = load_bytes(cut, "cut.ico");
      ASSERT_FALSE(admitted);
      EXPECT_EQ(admitted.error().message, "ICO: unexpected end of file");
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
