// The BMP reader on files built byte by byte, each case a header form, bit
// depth or coding the fixtures written by other programs do not reach (those
// are read in stb_decoders_test and the reading differential test).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"
#include "support/little_endian_bytes.hpp"
#include "support/load_bytes.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;
using test::all_samples;
using test::load_bytes;

using test::put16;
using test::put32;
using test::set32;

// The values are those stored in the header. Value 3 means bit fields only outside the 64-byte
// OS/2 header, where the refusal test expects it to be turned down.
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// The defaults describe an uncompressed 24-bit file with a 40-byte header, so a case names only
// what differs. Sizes and offsets are not fields here, because bmp_file derives them from the
// lengths of the parts.
struct Bmp {
  std::uint32_t header_size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: rows stored top first
  std::uint16_t bits = 24;
  std::uint32_t compression = kRgb;
  Bytes palette = {};  // stored entries, 3 bytes each in a 12-byte header, else 4
  // Written as it stands, not counted from the palette: at 0 the reader has to work out the
  // palette's length itself. A 12-byte header has no place for it.
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> masks = {};  // in the header from 52 bytes on, else after it
  Bytes pixels = {};                      // as stored
};

// A whole file: file header, the bitmap header, masks, palette, pixels.
Bytes bmp_file(const Bmp& b) {
  Bytes header;
  put32(header, b.header_size);
  // The 12-byte header stores width and height in 16 bits and ends after the bit depth, so
  // compression and colours_used are ignored for it.
  if (b.header_size == 12) {
    put16(header, static_cast<std::uint32_t>(b.width));
    put16(header, static_cast<std::uint32_t>(b.height));
    put16(header, 1);
    put16(header, b.bits);
  } else {
    put32(header, static_cast<std::uint32_t>(b.width));
    // The cast keeps the two's complement bits, so a height of -2 is stored as 0xfffffffe, which
    // marks rows stored top first.
    put32(header, static_cast<std::uint32_t>(b.height));
    put16(header, 1);
    put16(header, b.bits);
    put32(header, b.compression);
    put32(header, static_cast<std::uint32_t>(b.pixels.size()));
    put32(header, 2835);
    put32(header, 2835);
    put32(header, b.colours_used);
    put32(header, 0);
  }
  Bytes after_header;
  for (std::size_t i = 0; i < b.masks.size(); ++i) {
    // From 52 bytes on, the masks belong to the header, at offset 40 and every 4 bytes after it; a
    // fourth mask ends at byte 56. With a 40-byte header they follow it instead and push the
    // palette and pixels further back.
    if (b.header_size >= 52) {
      header.resize(std::max<std::size_t>(header.size(), 40 + 4 * (i + 1)));
      set32(header, 40 + 4 * i, b.masks[i]);
    } else {
      put32(after_header, b.masks[i]);
    }
  }
  // Pads the header with zeros to its declared size, which must wait until the masks are in place.
  // With four masks a 124-byte header gets 68 zero bytes. A smaller header_size than what was
  // written would cut the end off.
  header.resize(b.header_size, 0);
  Bytes out = {'B', 'M'};
  // Counted from the start of the file, whose own header takes 14 bytes. A 40-byte header and four
  // palette entries of 4 bytes put the pixels at 14 + 40 + 16 = 70.
  const std::size_t offset = 14 + header.size() + after_header.size() + b.palette.size();
  put32(out, static_cast<std::uint32_t>(offset + b.pixels.size()));
  put32(out, 0);
  // This field lies at byte 10 of the file, and the bitmap header begins at byte 14. The refusal
  // test patches fields by these positions.
  put32(out, static_cast<std::uint32_t>(offset));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), after_header.begin(), after_header.end());
  out.insert(out.end(), b.palette.begin(), b.palette.end());
  out.insert(out.end(), b.pixels.begin(), b.pixels.end());
  return out;
}

// Palette entries as stored (blue, green, red, unused) from 0xRRGGBB colours.
Bytes palette_of(std::initializer_list<std::uint32_t> colours, std::size_t entry_bytes = 4) {
  Bytes out;
  for (std::uint32_t rgb : colours) {
    // The low byte goes first, so 0x102030 is stored as 30 20 10, followed by a zero when entries
    // take 4 bytes.
    out.insert(out.end(), {static_cast<unsigned char>(rgb), static_cast<unsigned char>(rgb >> 8),
                           static_cast<unsigned char>(rgb >> 16)});
    if (entry_bytes == 4) out.push_back(0);
  }
  return out;
}

// Expected samples from 0xRRGGBB colours (alpha 255 with `alpha`), or 0xAARRGGBB with `argb`.
std::vector<std::uint32_t> rgb(std::initializer_list<std::uint32_t> colours, bool alpha = false) {
  // One number per channel in the order red, green, blue, the form in which all_samples is
  // compared: 0x102030 gives 16, 32, 48.
  std::vector<std::uint32_t> out;
  for (std::uint32_t c : colours) {
    out.insert(out.end(), {(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff});
    if (alpha) out.push_back(255);
  }
  return out;
}
std::vector<std::uint32_t> argb(std::initializer_list<std::uint32_t> colours) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t c : colours) {
    // Alpha moves from the top byte to the end of the pixel: 0x80030201 gives 3, 2, 1, 128.
    out.insert(out.end(), {(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24});
  }
  return out;
}

// The array behind a namespace-scope list lives as long as the list itself, so using it from any
// test is sound. Palette indices 0 to 3 in the cases refer to this order, so reordering the
// colours changes the expected pixels.
const std::initializer_list<std::uint32_t> kFour = {0x102030, 0xffffff, 0x00ff00, 0x800080};

struct DecodeCase {
  const char* what;
  // Bmp holds rows in stored order while the expected samples run from the top row down, so a
  // two-row bottom-up case lists its rows the other way round in the two places.
  Bmp bmp;
  PixelLayout layout;
  std::vector<std::uint32_t> expected;  // top row first
};

// Rows in each case are listed bottom row first unless the height is negative.
std::vector<DecodeCase> decode_cases() {
  // Fields narrower than 8 bits widen to the nearest of v * 255 / max: 16 of 31 gives 131.6, so
  // 132, and 512 of 1023 gives 127.6, so 128. In the RLE8 delta case, index 3 is written at (0,
  // 0), which moves the position to (1, 0); the delta of 1 and 1 leads to (2, 1), where index 2
  // lands. In the first RLE4 case, the run 2, 0x13 gives indices 1 and 3, and the absolute run
  // gives 2, 0, 1, 0, 3; its 3 bytes are odd in number, hence the pad byte.
  return {
      {"1-bit, 10 wide (rows padded to 4 bytes)",
       {.width = 10, .height = 2, .bits = 1, .palette = palette_of({0x000000, 0xffffff}),
        .pixels = {0b10100000, 0b01000000, 0, 0, 0b11111111, 0b11000000, 0, 0}},
       PixelLayout::Rgb8,
       rgb({0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0xffffff,
            0xffffff, 0, 0xffffff, 0, 0, 0, 0, 0, 0, 0xffffff})},
      {"2-bit", {.width = 5, .height = 1, .bits = 2, .palette = palette_of(kFour), .pixels = {0b00011011, 0b01000000, 0, 0}},
       PixelLayout::Rgb8, rgb({0x102030, 0xffffff, 0x00ff00, 0x800080, 0xffffff})},
      {"4-bit, palette of 3 and index 7 beyond it reads black",
       {.width = 3, .height = 1, .bits = 4, .palette = palette_of({0x102030, 0xffffff, 0x00ff00}), .colours_used = 3,
        .pixels = {0x27, 0x10, 0, 0}},
       PixelLayout::Rgb8, rgb({0x00ff00, 0x000000, 0xffffff})},
      {"8-bit top-down",
       {.width = 2, .height = -2, .bits = 8, .palette = palette_of(kFour), .colours_used = 4, .pixels = {3, 2, 0, 0, 1, 0, 0, 0}},
       PixelLayout::Rgb8, rgb({0x800080, 0x00ff00, 0xffffff, 0x102030})},
      {"OS/2 1.x: 12-byte header, 3-byte palette entries, palette as long as the room before the pixels",
       {.header_size = 12, .width = 3, .height = 1, .bits = 8, .palette = palette_of({0x112233, 0x445566}, 3),
        .pixels = {1, 0, 1, 0}},
       PixelLayout::Rgb8, rgb({0x445566, 0x112233, 0x445566})},
      {"OS/2 2.x: 64-byte header",
       {.header_size = 64, .width = 2, .height = 1, .bits = 4, .palette = palette_of(kFour), .colours_used = 4,
        .pixels = {0x32, 0, 0, 0}},
       PixelLayout::Rgb8, rgb({0x800080, 0x00ff00})},
      {"24-bit top-down",
       {.width = 2, .height = -2, .bits = 24, .pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
       PixelLayout::Rgb8, rgb({0x030201, 0x060504, 0x090807, 0x0c0b0a})},
      {"16-bit uncompressed is 5-5-5, the top bit unused: 31 → 255, 16 → 132, 1 → 8",
       {.width = 2, .height = 1, .bits = 16, .pixels = {0x00, 0xfc, 0x01, 0x40}},  // 0xfc00, 0x4001
       PixelLayout::Rgb8, rgb({0xff0000, 0x840008})},
      {"16-bit 5-6-5 masks in a V5 header",
       {.header_size = 124, .width = 2, .height = 1, .bits = 16, .compression = kBitfields,
        .masks = {0xf800, 0x07e0, 0x001f, 0}, .pixels = {0xe0, 0x07, 0x1f, 0xf8, 0, 0, 0, 0}},  // 0x07e0, 0xf81f
       PixelLayout::Rgb8, rgb({0x00ff00, 0xff00ff})},
      {"16-bit 4-4-4-4 with alpha after a 40-byte header: v becomes 17v",
       {.width = 2, .height = 1, .bits = 16, .compression = kAlphaBitfields,
        .masks = {0x0f00, 0x00f0, 0x000f, 0xf000}, .pixels = {0x21, 0xf3, 0x00, 0x5f, 0, 0, 0, 0}},  // 0xf321, 0x5f00
       PixelLayout::Rgba8, argb({0xff332211, 0x55ff0000})},
      {"32-bit 10-10-10-2 in a V5 header: 1023 → 255, 512 → 128, alpha 1 → 85",
       {.header_size = 124, .width = 1, .height = 1, .bits = 32, .compression = kBitfields,
        .masks = {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000}, .pixels = {0x00, 0x00, 0xf8, 0x7f}},  // 0x7ff80000
       PixelLayout::Rgba8, argb({0x55ff8000})},
      {"32-bit masks after a 40-byte header: three of them, no alpha",
       {.width = 1, .height = 1, .bits = 32, .compression = kBitfields, .masks = {0x0000ff00, 0x00ff0000, 0xff000000},
        .pixels = {0x99, 0x11, 0x22, 0x33}},
       PixelLayout::Rgb8, rgb({0x112233})},
      {"32-bit uncompressed: the fourth byte is alpha",
       {.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0x80, 4, 5, 6, 0}}, PixelLayout::Rgba8,
       argb({0x80030201, 0x00060504})},
      {"32-bit uncompressed whose fourth bytes are all 0 is opaque",
       {.width = 2, .height = 1, .bits = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}}, PixelLayout::Rgba8,
       argb({0xff030201, 0xff060504})},
      {"RLE8: runs, an absolute run of odd length padded to 16 bits, end of line, end of bitmap",
       {.width = 4, .height = 2, .bits = 8, .compression = kRle8, .palette = palette_of(kFour),
        .pixels = {4, 1, 0, 0, 0, 3, 3, 2, 1, 0, 1, 0, 0, 0, 0, 1}},
       PixelLayout::Rgb8,
       rgb({0x800080, 0x00ff00, 0xffffff, 0x102030, 0xffffff, 0xffffff, 0xffffff, 0xffffff})},
      {"RLE8: a delta and an early end of bitmap leave pixels transparent black",
       {.width = 3, .height = 2, .bits = 8, .compression = kRle8, .palette = palette_of(kFour),
        .pixels = {1, 3, 0, 2, 1, 1, 1, 2, 0, 1}},  // (0, 0) index 3, on to (2, 1), index 2 there, end
       PixelLayout::Rgba8, argb({0, 0, 0xff00ff00, 0xff800080, 0, 0})},
      {"RLE8: runs past the row's end are cut there; the codes may end without end of bitmap once every pixel is written",
       {.width = 2, .height = 2, .bits = 8, .compression = kRle8, .palette = palette_of(kFour),
        .pixels = {5, 1, 0, 0, 3, 2}},
       PixelLayout::Rgb8, rgb({0x00ff00, 0x00ff00, 0xffffff, 0xffffff})},
      {"RLE4: a run alternates its two indices; an absolute run of 5 takes 3 bytes and a pad",
       {.width = 7, .height = 1, .bits = 4, .compression = kRle4, .palette = palette_of(kFour),
        .pixels = {2, 0x13, 0, 5, 0x20, 0x10, 0x30, 0, 0, 1}},
       PixelLayout::Rgb8, rgb({0xffffff, 0x800080, 0x00ff00, 0x102030, 0xffffff, 0x102030, 0x800080})},
      {"RLE4 top-down",
       {.width = 2, .height = -2, .bits = 4, .compression = kRle4, .palette = palette_of(kFour),
        .pixels = {2, 0x33, 0, 0, 2, 0x12, 0, 1}},
       PixelLayout::Rgb8, rgb({0x800080, 0x800080, 0xffffff, 0x00ff00})},
  };
}

// Adds nothing to the shared fixture but a name of its own, to which the list of BMP files below
// is bound.
class DecodeBmpFixture : public test::DecodedFixtureTest {};

TEST_P(DecodeBmpFixture, LayoutAndEverySample) { test::expect_fixture_decodes(GetParam()); }

// Written by ImageMagick (tests/fixtures/make_codec_library_fixtures.sh). The
// bit-field files hold the pattern cut to 5 or 6 bits, and to 4 with alpha, as
// ImageMagick rounds it: within one step of the narrowest field (the exact
// widening is checked on the files built byte by byte below).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeBmpFixture,
    ::testing::Values(test::DecodedFixture{"bmp_rle8.bmp", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
                      test::DecodedFixture{"bmp_os2.bmp", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
                      test::DecodedFixture{"bmp_rgb565.bmp", PixelLayout::Rgb8, 3, 2, test::rgb8_formula, 9},
                      test::DecodedFixture{"bmp_argb4444.bmp", PixelLayout::Rgba8, 3, 2, test::rgba8_formula, 17}));

TEST(DecodeBmp, HeadersDepthsMasksAndCodings) {
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.what);
    auto image = load_bytes(bmp_file(c.bmp), "a.bmp");
    // Stops the whole test at the first file that fails to load, since the lines below dereference
    // the image.
    ASSERT_TRUE(image) << image.error().message;
    // Compares names rather than enum values so that a failure prints something readable.
    EXPECT_EQ(layout_name(image->layout()), layout_name(c.layout));
    EXPECT_EQ(image->width(), static_cast<std::uint32_t>(c.bmp.width));
    // The sign of the height gives only the row order; the image reports its magnitude.
    EXPECT_EQ(image->height(), static_cast<std::uint32_t>(c.bmp.height < 0 ? -c.bmp.height : c.bmp.height));
    EXPECT_EQ(all_samples(*image), c.expected);
  }
}

// A bottom-up file and the same picture stored top-down read alike, for every depth.
TEST(DecodeBmp, TopDownRowsMatchBottomUpRows) {
  for (const int depth : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    const auto bits = static_cast<std::uint16_t>(depth);
    const std::int32_t width = 5;
    const std::int32_t height = 3;
    // Rows are padded to whole 4-byte units. Five pixels of 24 bits are 120 bits, so (120 + 31) /
    // 32 = 4 units, or 16 bytes for 15 bytes of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    Bmp bottom_up{.width = width, .height = height, .bits = bits};
    if (bits <= 8) bottom_up.palette = palette_of(kFour);
    for (std::size_t i = 0; i < stride * height; ++i) {
      // Up to 8 bits the value stays within 0 to 3, the indices kFour has. Multiplying by 0x11
      // repeats it in both halves of the byte, so 2 becomes 0x22, two 4-bit pixels of index 2. For
      // deeper pixels the cast keeps the low byte of a running pattern.
      bottom_up.pixels.push_back(static_cast<unsigned char>(bits <= 8 ? (i * 7 % 4) * (bits == 8 ? 1 : 0x11) : i * 37 + 11));
    }
    // Only the sign of the height and the order of the rows may differ between the two files, so
    // everything else is copied.
    Bmp top_down = bottom_up;
    top_down.height = -height;
    top_down.pixels.clear();
    // Visits rows 2, 1, 0: the test sees the old value and the body the lowered one, so row 0 is
    // included and the index is never negative inside the loop.
    for (std::int32_t row = height; row-- > 0;) {
      const auto from = bottom_up.pixels.begin() + static_cast<std::ptrdiff_t>(row * stride);
      top_down.pixels.insert(top_down.pixels.end(), from, from + static_cast<std::ptrdiff_t>(stride));
    }
    auto a = load_bytes(bmp_file(bottom_up), "up.bmp");
    auto b = load_bytes(bmp_file(top_down), "down.bmp");
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(all_samples(*a), all_samples(*b));
  }
}

TEST(DecodeBmp, RefusesWhatItCannotReadWithItsReason) {
  const char* truncated = "The BMP data is truncated";
  const char* invalid = "The BMP header is invalid or unsupported";
  // The base for most cases: 3 pixels and 1 byte of padding per row, every index within the
  // palette. Each case should break one thing, so that the expected reason is the one reached.
  const Bmp palette8{.width = 3, .height = 2, .bits = 8, .palette = palette_of(kFour), .colours_used = 4,
                     .pixels = {0, 1, 2, 0, 3, 2, 1, 0}};
  // A run of four pixels of index 1, end of line, an absolute run of 3, 2, 1, 0, end of line, end
  // of bitmap.
  const Bmp rle8{.width = 4, .height = 2, .bits = 8, .compression = kRle8, .palette = palette_of(kFour),
                 .pixels = {4, 1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 1}};
  // Changes the description before the file is built, so offsets and sizes still agree with the
  // parts. The Bmp is taken by value, which leaves the shared bases untouched.
  const auto with = [](Bmp b, auto change) {
    change(b);
    return bmp_file(b);
  };
  // Overwrites four bytes of a finished file, for values that bmp_file would never write itself,
  // such as a pixel offset that disagrees with the layout. Byte 10 is the pixel offset, 14 the
  // header size, 18 the width and 22 the height.
  const auto patched = [](Bytes b, std::size_t at, std::uint32_t value) {
    set32(b, at, value);
    return b;
  };
  // 78 bytes long: 54 of headers, 16 of palette and 8 of pixels. A pixel offset of 54 therefore
  // leaves no room for a palette, 30 falls inside the header, and 5000 lies past the end.
  const Bytes good = bmp_file(palette8);
  // The two mask cases fail for different reasons: 0x001d is binary 11101, with a hole in it, and
  // 0x7c000 has bits above the sixteenth. Cutting the file with masks after its header to 60 bytes
  // leaves 6 of their 12 bytes. The run-length file without its last 6 bytes ends two pixels into
  // its second row. The memory case needs only two code bytes to declare 100000 by 100000 pixels,
  // so the limit has to come from the declared size.
  const std::vector<test::Refusal> cases = {
      {"embedded JPEG", with(palette8, [](Bmp& b) { b.bits = 0; b.compression = 4; }),
       "BMP files that hold a JPEG or PNG image are not supported"},
      {"embedded PNG", with(palette8, [](Bmp& b) { b.bits = 0; b.compression = 5; }),
       "BMP files that hold a JPEG or PNG image are not supported"},
      {"compression 7", with(palette8, [](Bmp& b) { b.compression = 7; }), "The BMP compression 7 is not supported"},
      {"OS/2 Huffman coding", with(palette8, [](Bmp& b) { b.header_size = 64; b.bits = 1; b.compression = 3; }),
       "The BMP compression 3 is not supported"},
      {"RLE8 of 4 bits", with(rle8, [](Bmp& b) { b.bits = 4; }), invalid},
      {"RLE4 of 8 bits", with(rle8, [](Bmp& b) { b.compression = kRle4; }), invalid},
      {"bit fields of 8 bits", with(palette8, [](Bmp& b) { b.compression = kBitfields; }), invalid},
      {"3 bits per pixel", with(palette8, [](Bmp& b) { b.bits = 3; }), invalid},
      {"header size 20", patched(good, 14, 20), invalid},
      {"width 0", patched(good, 18, 0), invalid},
      {"negative width", patched(good, 18, 0xfffffffd), invalid},
      {"height 0", patched(good, 22, 0), invalid},
      {"two planes", [&] { Bytes b = good; b[26] = 2; return b; }(), invalid},
      {"pixels said to start inside the header", patched(good, 10, 30), invalid},
      {"pixels right after the header: no palette", patched(good, 10, 54), "The BMP file has no palette"},
      {"masks with a gap", with(Bmp{.header_size = 56, .width = 1, .height = 1, .bits = 16, .compression = kBitfields,
                                    .masks = {0x7c00, 0x03e0, 0x001d, 0}, .pixels = {0, 0, 0, 0}},
                                [](Bmp&) {}),
       "The BMP bit-field masks are invalid"},
      {"a mask beyond 16 bits", with(Bmp{.header_size = 56, .width = 1, .height = 1, .bits = 16, .compression = kBitfields,
                                          .masks = {0x7c000, 0x03e0, 0x001f, 0}, .pixels = {0, 0, 0, 0}},
                                      [](Bmp&) {}),
       "The BMP bit-field masks are invalid"},
      {"masks cut after a 40-byte header", test::first_bytes(bmp_file(Bmp{.width = 1, .height = 1, .bits = 32,
                                                                           .compression = kBitfields,
                                                                           .masks = {0xff, 0xff00, 0xff0000}}),
                                                             60),
       truncated},
      {"pixels said to start past the end", patched(good, 10, 5000), truncated},
      {"RLE codes end before the last row", test::first_bytes(bmp_file(rle8), bmp_file(rle8).size() - 6), truncated},
      {"RLE delta cut", with(rle8, [](Bmp& b) { b.pixels = {0, 2, 1}; }), truncated},
      {"RLE absolute run cut", with(rle8, [](Bmp& b) { b.pixels = {0, 4, 1, 2, 3}; }), truncated},
      {"RLE image beyond the memory limit",
       with(rle8, [](Bmp& b) { b.width = 100000; b.height = 100000; b.pixels = {0, 1}; }), "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "bad.bmp");
}

// Cut anywhere, an uncompressed file and a run-length coded one are refused:
// as not a BMP while the signature is incomplete, then as truncated. Only the
// last row's padding, or the last codes of an RLE file (end of line, end of
// bitmap), may go missing.
TEST(DecodeBmp, EveryCutIsRefused) {
  // Three 4-bit pixels fill one and a half bytes, so each 4-byte row ends in two bytes of padding.
  const Bytes plain = bmp_file({.width = 3, .height = 2, .bits = 4, .palette = palette_of(kFour),
                                .pixels = {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0}});
  const Bytes runs = bmp_file({.width = 4, .height = 2, .bits = 8, .compression = kRle8, .palette = palette_of(kFour),
                               .pixels = {4, 1, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 1}});
  for (const Bytes* whole : {&plain, &runs}) {
    // The whole file must load first, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE(load_bytes(*whole, "whole.bmp"));
    // The run-length file can lose its last 4 bytes, the end of line and end of bitmap codes,
    // because every pixel is written by then. The plain one can lose the 2 padding bytes of its
    // last stored row. That gives limits of 80 of 84 bytes and 76 of 78; cuts from there on are
    // not tried.
    const std::size_t may_load_from = whole->size() - (whole == &runs ? 4 : 2);
    for (std::size_t size = 0; size < may_load_from; ++size) {
      SCOPED_TRACE(size);
      auto image = load_bytes(test::first_bytes(*whole, size), "cut.bmp");
      // Must come before the message is read, since error() has meaning only on a failed load.
      ASSERT_FALSE(image);
      // With 0 or 1 bytes the two-letter signature is incomplete. From 2 bytes on the file counts
      // as a BMP, so even a cut inside the headers is reported as truncated and not as an invalid
      // header.
      EXPECT_EQ(image.error().message, size < 2 ? "The file is not a BMP image" : "The BMP data is truncated");
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
