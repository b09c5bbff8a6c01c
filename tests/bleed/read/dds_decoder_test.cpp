/*
 * Builds small DDS files in memory, loads them through the ordinary loader and compares layout,
 * size and samples with values worked out by hand. The helpers stack up: put16 and put32 write
 * little-endian fields, the block builders pack compressed 4×4 blocks, and dds() puts the headers
 * in front of whatever pixel bytes it is given. Because dds() never checks those bytes against the
 * claimed size, the same builder serves both the decoding tests and the refusal tests. One test
 * reads fixture files instead, so the decoder is not checked against these builders alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"
#include "support/fixture_patterns.hpp"
#include "support/load_bytes.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;
using test::all_samples;
using test::load_bytes;

// Bits for PixelFormat::flags, which may be combined: kRgb | kAlphaPixels is colour with an alpha
// mask, while kRgb alone is expected to load without an alpha channel.
constexpr std::uint32_t kAlphaPixels = 0x1;
constexpr std::uint32_t kAlphaOnly = 0x2;
constexpr std::uint32_t kFourCc = 0x4;
constexpr std::uint32_t kRgb = 0x40;
constexpr std::uint32_t kYuv = 0x200;
constexpr std::uint32_t kLuminance = 0x20000;

// Lowest byte first, so the header size 124 becomes 7c 00 00 00.
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
}

// Expects a value that fits 16 bits; anything above is dropped by the cast. 0xf800 is written as
// 00 f8.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

// The array reference takes only a literal of four letters plus its terminator. The first letter
// lands in the lowest byte, so put32 writes the letters in reading order: "DXT1" is 0x31545844 and
// comes out as 44 58 54 31.
constexpr std::uint32_t fourcc(const char (&t)[5]) {
  return std::uint32_t{static_cast<unsigned char>(t[0])} | std::uint32_t{static_cast<unsigned char>(t[1])} << 8 |
         std::uint32_t{static_cast<unsigned char>(t[2])} << 16 | std::uint32_t{static_cast<unsigned char>(t[3])} << 24;
}

// Filled by position, so the order of the fields matters to every initialiser below. Compressed
// formats give only flags and code and leave the bit count and masks at zero.
struct PixelFormat {
  std::uint32_t flags = 0;
  std::uint32_t code = 0;
  std::uint32_t bits = 0;
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// "DDS " and the 124-byte header; `dxgi_format`, when set, adds a DX10 header.
Bytes dds(std::uint32_t width, std::uint32_t height, const PixelFormat& pf, const Bytes& data,
          std::uint32_t dxgi_format = 0, std::uint32_t mip_count = 1) {
  Bytes out = test::bytes_of("DDS ");
  put32(out, 124);
  // A single level leaves the mip count flag off, though the count itself is still written as 1
  // further down.
  put32(out, 0x1007 | (mip_count > 1 ? 0x20000 : 0));  // caps, height, width, pixel format[, mip count]
  // Height comes before width in the header, at offsets 12 and 16 of the file, the reverse of this
  // function's parameters.
  put32(out, height);
  put32(out, width);
  // Pitch and depth stay zero, so a file built here gives the decoder no stored row size to use.
  put32(out, 0);
  put32(out, 0);
  put32(out, mip_count);
  // Eleven reserved words bring the pixel format to offset 76 of the file; its first field is its
  // own size, 32.
  for (int i = 0; i < 11; ++i) put32(out, 0);
  put32(out, 32);
  put32(out, pf.flags);
  put32(out, pf.code);
  put32(out, pf.bits);
  put32(out, pf.red);
  put32(out, pf.green);
  put32(out, pf.blue);
  put32(out, pf.alpha);
  put32(out, 0x1000);  // texture
  for (int i = 0; i < 4; ++i) put32(out, 0);
  // Leaving this at 0 together with kDx10 makes a file that announces the extra header but lacks
  // it; the "DX10 header cut" case relies on that.
  if (dxgi_format != 0) {
    put32(out, dxgi_format);
    put32(out, 3);  // 2D texture
    put32(out, 0);
    put32(out, 1);  // array size
    put32(out, 0);
  }
  // Appended as given, with no check against width, height or format, so a test can hand over too
  // few bytes on purpose.
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The masks apply to a little-endian word, so the bytes in the file run blue, green, red, alpha.
const PixelFormat kA8R8G8B8{kRgb | kAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
const PixelFormat kDxt1{kFourCc, fourcc("DXT1")};
const PixelFormat kDxt3{kFourCc, fourcc("DXT3")};
const PixelFormat kDxt5{kFourCc, fourcc("DXT5")};
const PixelFormat kDx10{kFourCc, fourcc("DX10")};

// Colour endpoints and sixteen 2-bit indices, first pixel in the lowest bits.
Bytes color_block(std::uint16_t c0, std::uint16_t c1, const std::vector<int>& indices) {
  Bytes out;
  put16(out, c0);
  put16(out, c1);
  std::uint32_t bits = 0;
  // Needs at least 16 indices, each 0 to 3; a larger one would spill into the next pixel's bits.
  // The cycle 0, 1, 2, 3 packs to 0xe4 in each of the four bytes.
  for (std::size_t i = 0; i < 16; ++i) bits |= static_cast<std::uint32_t>(indices[i]) << (2 * i);
  put32(out, bits);
  return out;
}

// Two alpha endpoints, then sixteen 3-bit indices with the first pixel lowest: 48 bits in six
// bytes, eight bytes in all. Indices must be 0 to 7.
Bytes alpha_block(std::uint8_t a0, std::uint8_t a1, const std::vector<int>& indices) {
  Bytes out = {a0, a1};
  std::uint64_t bits = 0;
  // The last index is shifted by 45, so both the cast and the accumulator have to be 64 bits wide.
  for (std::size_t i = 0; i < 16; ++i) bits |= static_cast<std::uint64_t>(indices[i]) << (3 * i);
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  return out;
}

// Takes `a` by value and returns the extended copy. For BC2 and BC3 blocks the alpha half must
// come first.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Stretches a cycle to the 16 entries a block needs. The cycle must not be empty, or the loop
// would never end.
std::vector<int> repeat(std::initializer_list<int> cycle) {
  std::vector<int> out;
  while (out.size() < 16) out.insert(out.end(), cycle.begin(), cycle.end());
  // Trims a cycle whose length does not divide 16: three entries grow to 18 and lose the last two.
  out.resize(16);
  return out;
}

// One 4×4 block's RGBA, from a cycle of pixel colours.
std::vector<std::uint32_t> block_pixels(const std::vector<std::vector<std::uint32_t>>& cycle) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Wraps the same way as repeat(), so with cycles of equal length pixel i here is the colour
    // picked by index i there.
    const auto& p = cycle[i % cycle.size()];
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// Each case is a 2×1 image. In R5G6B5 the second pixel is 0x8410: red 16 of 31 becomes 132 and
// green 32 of 63 becomes 130. The X8R8G8B8 filler bytes 0x99 and 0x00 must vanish, and the single
// alpha bit of A1R5G5B5 becomes 255 or 0.
TEST(DecodeDds, DecodesUncompressedFormatsByTheirMasks) {
  struct Case {
    const char* what;
    PixelFormat format;
    Bytes data;
    PixelLayout layout;
    std::vector<std::uint32_t> samples;
  };
  const std::vector<Case> cases = {
      {"A8R8G8B8", kA8R8G8B8, {0x30, 0x20, 0x10, 0x80, 0x03, 0x02, 0x01, 0xff}, PixelLayout::Rgba8,
       {0x10, 0x20, 0x30, 0x80, 1, 2, 3, 255}},
      {"X8R8G8B8", {kRgb, 0, 32, 0xff0000, 0xff00, 0xff, 0}, {0x30, 0x20, 0x10, 0x99, 0x03, 0x02, 0x01, 0x00},
       PixelLayout::Rgb8, {0x10, 0x20, 0x30, 1, 2, 3}},
      {"A8B8G8R8", {kRgb | kAlphaPixels, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000},
       {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4}, PixelLayout::Rgba8, {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4}},
      {"R8G8B8", {kRgb, 0, 24, 0xff0000, 0xff00, 0xff, 0}, {0x30, 0x20, 0x10, 0x03, 0x02, 0x01}, PixelLayout::Rgb8,
       {0x10, 0x20, 0x30, 1, 2, 3}},
      {"R5G6B5 scales to 8 bits", {kRgb, 0, 16, 0xf800, 0x07e0, 0x001f, 0}, {0x00, 0xf8, 0x10, 0x84},
       PixelLayout::Rgb8, {255, 0, 0, 132, 130, 132}},
      {"A1R5G5B5", {kRgb | kAlphaPixels, 0, 16, 0x7c00, 0x03e0, 0x001f, 0x8000}, {0x1f, 0x80, 0xe0, 0x03},
       PixelLayout::Rgba8, {0, 0, 255, 255, 0, 255, 0, 0}},
      {"L8", {kLuminance, 0, 8, 0xff, 0, 0, 0}, {7, 200}, PixelLayout::Gray8, {7, 200}},
      {"A8L8", {kLuminance | kAlphaPixels, 0, 16, 0xff, 0, 0, 0xff00}, {7, 100, 200, 255}, PixelLayout::GrayAlpha8,
       {7, 100, 200, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = load_bytes(dds(2, 1, c.format, c.data), "a.dds");
    // Stops the whole test on a failed load, since the lines below dereference the image; later
    // cases then do not run.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), c.layout);
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 1u);
    EXPECT_EQ(all_samples(*image), c.samples);
  }
}

TEST(DecodeDds, DecodesCompressedBlocks) {
  const std::vector<std::uint32_t> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
  struct Case {
    const char* what;
    PixelFormat format;
    // 0 for the formats named by their FourCC alone, which get no DX10 header.
    std::uint32_t dxgi_format;
    Bytes block;
    std::vector<std::uint32_t> samples;
  };
  // With c0 = 0xf800 above c1 = 0x001f, index 2 is two thirds red and one third blue, {170, 0,
  // 85}. Swapping the endpoints selects the three-colour mode: index 2 is the midpoint, 127.5
  // rounded to 128, and index 3 is transparent black. Interpolated values round to nearest: (2 ×
  // 130 + 255) / 3 is 171.67, hence 172.
  const std::vector<Case> cases = {
      {"BC1 four colours when c0 > c1", kDxt1, 0, color_block(0xf800, 0x001f, repeat({0, 1, 2, 3})),
       block_pixels({red, blue, {170, 0, 85, 255}, {85, 0, 170, 255}})},
      {"BC1 three colours and transparent black when c0 <= c1", kDxt1, 0,
       color_block(0x001f, 0xf800, repeat({0, 1, 2, 3})), block_pixels({blue, red, {128, 0, 128, 255}, {0, 0, 0, 0}})},
      {"BC1 endpoints expand by repeating high bits", kDxt1, 0, color_block(0x8410, 0x07e0, repeat({0, 1, 2})),
       block_pixels({{132, 130, 132, 255}, {0, 255, 0, 255}, {88, 172, 88, 255}})},
      {"BC2 explicit alpha, colours never in three-colour mode", kDxt3, 0,
       concat({0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe}, color_block(0x001f, 0xf800, repeat({3}))),
       [] {
         std::vector<std::uint32_t> out;
         // The alpha bytes hold 4 bits a pixel, low half first, so 0x10 gives 0 then 1 and pixel i
         // has alpha i × 17. Colour index 3 is a blend here although c0 < c1; BC1 would make it
         // transparent black.
         for (std::uint32_t i = 0; i < 16; ++i) out.insert(out.end(), {170, 0, 85, i * 17});
         return out;
       }()},
      {"BC3 eight alphas when a0 > a1", kDxt5, 0,
       concat(alpha_block(255, 0, repeat({0, 1, 2, 3, 4, 5, 6, 7})), color_block(0x001f, 0xf800, repeat({1}))),
       [] {
         // Indices 2 to 7 step down in sevenths: index 2 is 6 × 255 / 7 = 218.57, rounded to 219,
         // and index 7 is 255 / 7 = 36.43, rounded to 36.
         const std::uint32_t alphas[8] = {255, 0, 219, 182, 146, 109, 73, 36};
         std::vector<std::uint32_t> out;
         for (std::size_t i = 0; i < 16; ++i) out.insert(out.end(), {255, 0, 0, alphas[i % 8]});
         return out;
       }()},
      {"BC3 six alphas, 0 and 255 when a0 <= a1", kDxt5, 0,
       concat(alpha_block(10, 200, repeat({0, 1, 2, 3, 4, 5, 6, 7})), color_block(0xf800, 0x001f, repeat({0}))),
       [] {
         // Indices 2 to 5 step in fifths, so index 2 is (4 × 10 + 200) / 5 = 48; indices 6 and 7
         // are the fixed values 0 and 255.
         const std::uint32_t alphas[8] = {10, 200, 48, 86, 124, 162, 0, 255};
         std::vector<std::uint32_t> out;
         for (std::size_t i = 0; i < 16; ++i) out.insert(out.end(), {255, 0, 0, alphas[i % 8]});
         return out;
       }()},
      {"DX10 BC1_UNORM", kDx10, 71, color_block(0xf800, 0x001f, repeat({1})), block_pixels({blue})},
      {"DX10 BC2_UNORM_SRGB", kDx10, 75, concat(Bytes(8, 0xff), color_block(0xf800, 0x001f, repeat({0}))),
       block_pixels({red})},
      {"DX10 BC3_UNORM", kDx10, 77, concat(alpha_block(0, 0, repeat({7})), color_block(0xf800, 0x001f, repeat({0}))),
       block_pixels({red})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = load_bytes(dds(4, 4, c.format, c.block, c.dxgi_format), "a.dds");
    ASSERT_TRUE(image) << image.error().message;
    // Holds even for BC1 blocks in which every pixel is opaque.
    EXPECT_EQ(image->layout(), PixelLayout::Rgba8);
    EXPECT_EQ(all_samples(*image), c.samples);
  }

  // kDx10 carries no bit count or masks, so the pixel layout can come only from the DXGI number;
  // the bytes are already in RGBA order.
  auto rgba = load_bytes(dds(2, 1, kDx10, {1, 2, 3, 4, 5, 6, 7, 8}, 28), "rgba.dds");
  ASSERT_TRUE(rgba) << rgba.error().message;
  EXPECT_EQ(rgba->layout(), PixelLayout::Rgba8);
  EXPECT_EQ(all_samples(*rgba), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// 5×6 pixels take 2×2 blocks; the pixels outside the image are dropped. The
// first mip level is decoded and the smaller ones after it are left alone.
TEST(DecodeDds, EdgeBlocksAreClippedAndOnlyTheFirstMipLevelIsRead) {
  // Block (bx, by) is index 0 everywhere except pixel (3, 3) of the block, index 1.
  std::vector<int> indices(16, 0);
  // Pixel (3, 3) is entry 3 × 4 + 3 = 15. Only the first block has it inside the 5×6 image, so a
  // black pixel anywhere else means the clipping went wrong.
  indices[15] = 1;
  // Red, green, blue and white, in block order: left to right, then down. All are above the second
  // endpoint 0x0000, so index 1 is opaque black.
  const std::uint16_t colours[4] = {0xf800, 0x07e0, 0x001f, 0xffff};
  Bytes data;
  for (std::uint16_t c : colours) {
    const Bytes block = color_block(c, 0x0000, indices);
    data.insert(data.end(), block.begin(), block.end());
  }
  // The levels of 2×3 and 1×1 pixels take one 8-byte block each, which makes up the mip count of
  // 3.
  const Bytes smaller_levels(8 * 2, 0xff);
  auto image = load_bytes(dds(5, 6, kDxt1, concat(data, smaller_levels), 0, 3), "mips.dds");
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width(), 5u);
  ASSERT_EQ(image->height(), 6u);
  const std::uint32_t expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      // Two blocks to a row: pixel (4, 5) falls in block 1 × 2 + 1 = 3, the white one.
      const std::size_t block = (y / 4) * 2 + x / 4;
      const bool black = x % 4 == 3 && y % 4 == 3;
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(test::sample_at<std::uint8_t>(*image, x, y, c), black ? 0 : expected[block][c]) << x << "," << y;
      }
    }
  }
}

TEST(DecodeDds, ReadsWhatImageMagickWrites) {
  auto argb = load_source(test::fixture("dds_a8r8g8b8.dds"));
  ASSERT_TRUE(argb) << argb.error().message;
  EXPECT_EQ(argb->layout(), PixelLayout::Rgba8);
  EXPECT_EQ(argb->width(), 7u);
  EXPECT_EQ(all_samples(*argb), test::pattern_7x5(4, false));

  auto rgb = load_source(test::fixture("dds_r8g8b8.dds"));
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->layout(), PixelLayout::Rgb8);
  EXPECT_EQ(all_samples(*rgb), test::pattern_7x5(3, false));

  // 6×5 flat areas; ImageMagick's encoder blends the column where three colours
  // share a block (P). Its own decoder reads these files as below.
  const std::vector<std::string> dxt1_rows = {"RRRPBB", "RRRPBB", "RRRPBB", "WWWPBB", "WWWBBB"};
  // Lower-case letters are the same colours with alpha 0, which the DXT1 rows do not have.
  const std::vector<std::string> dxt5_rows = {"RRRPBB", "RRRPBB", "RRRPBB", "WWWpbb", "WWWbbb"};
  auto colour = [](char k) -> std::vector<std::uint32_t> {
    switch (k) {
      case 'R': return {255, 0, 0, 255};
      case 'B': return {0, 0, 255, 255};
      case 'b': return {0, 0, 255, 0};
      case 'W': return {255, 255, 255, 255};
      case 'P': return {255, 170, 170, 255};
      // Meant for 'p', but any letter not listed above ends up here too.
      default: return {255, 170, 170, 0};
    }
  };
  for (const auto& [name, rows] : {std::pair{"dds_dxt1.dds", dxt1_rows}, std::pair{"dds_dxt5.dds", dxt5_rows}}) {
    SCOPED_TRACE(name);
    auto image = load_source(test::fixture(name));
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->layout(), PixelLayout::Rgba8);
    ASSERT_EQ(image->width(), 6u);
    ASSERT_EQ(image->height(), 5u);
    std::vector<std::uint32_t> expected;
    for (const auto& row : rows) {
      for (char k : row) {
        const auto c = colour(k);
        expected.insert(expected.end(), c.begin(), c.end());
      }
    }
    EXPECT_EQ(all_samples(*image), expected);
  }
}

TEST(DecodeDds, RejectsBadFilesWithTheirReason) {
  const char* eof = "DDS: unexpected end of file";
  const Bytes block = color_block(0xf800, 0x001f, repeat({0}));
  // Overwrites one little-endian word of a valid 136-byte file, so the patched field is the only
  // thing wrong with it. Offset 4 is the header size, right after the magic.
  auto header_patched = [&](std::size_t at, std::uint32_t value) {
    Bytes b = dds(4, 4, kDxt1, block);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(value >> (8 * i));
    return b;
  };
  // Most unsupported formats come with enough data, so the reason cannot be a short file. "blocks
  // cut" needs two blocks for its five columns and has one; "uncompressed rows cut" has 15 of 16
  // bytes. 65536 × 65536 RGBA pixels need 16 GiB, and the limit must be reported rather than the
  // missing data.
  const std::vector<test::Refusal> cases = {
      {"empty file", {}, eof},
      {"magic cut", test::bytes_of("DD"), eof},
      {"other magic", test::bytes_of("DDS!"), "DDS: not a DDS file (bad magic)"},
      {"header cut", [&] { Bytes b = dds(4, 4, kDxt1, block); b.resize(100); return b; }(), eof},
      {"header size not 124", header_patched(4, 120), "DDS header: invalid header size"},
      {"zero width", dds(0, 4, kDxt1, block), "DDS header: invalid width"},
      {"zero height", dds(4, 0, kDxt1, block), "DDS header: invalid height"},
      {"DXT4", dds(4, 4, {kFourCc, fourcc("DXT4")}, concat(block, block)),
       "DDS: unsupported pixel format FourCC 'DXT4'"},
      {"DXT2", dds(4, 4, {kFourCc, fourcc("DXT2")}, concat(block, block)),
       "DDS: unsupported pixel format FourCC 'DXT2'"},
      {"numeric FourCC", dds(4, 4, {kFourCc, 113}, block), "DDS: unsupported pixel format FourCC 113"},
      {"DX10 BC7", dds(4, 4, kDx10, concat(block, block), 98), "DDS: unsupported DXGI format 98"},
      {"DX10 float", dds(4, 4, kDx10, Bytes(256), 2), "DDS: unsupported DXGI format 2"},
      {"DX10 header cut", dds(4, 4, kDx10, {1, 2, 3}), eof},
      {"12 bits a pixel", dds(2, 1, {kRgb, 0, 12, 0xf00, 0xf0, 0xf, 0}, Bytes(4)), "DDS: unsupported bit count 12"},
      {"mask with a gap", dds(2, 1, {kRgb, 0, 16, 0xf0f0, 0x0f00, 0x000f, 0}, Bytes(4)),
       "DDS: unsupported channel mask 0xf0f0"},
      {"mask beyond the pixel", dds(2, 1, {kRgb, 0, 24, 0xff000000, 0xff00, 0xff, 0}, Bytes(6)),
       "DDS: unsupported channel mask 0xff000000"},
      {"RGB without masks", dds(2, 1, {kRgb, 0, 32, 0, 0, 0, 0}, Bytes(8)), "DDS: unsupported channel mask 0x0"},
      {"alpha only", dds(2, 1, {kAlphaOnly, 0, 8, 0, 0, 0, 0xff}, Bytes(2)),
       "DDS: unsupported pixel format (alpha only)"},
      {"YUV", dds(2, 1, {kYuv, 0, 32, 0xff0000, 0xff00, 0xff, 0}, Bytes(8)),
       "DDS: unsupported pixel format (flags 0x200)"},
      {"no format flags", dds(2, 1, {0, 0, 32, 0xff0000, 0xff00, 0xff, 0}, Bytes(8)),
       "DDS: unsupported pixel format (flags 0x0)"},
      {"blocks cut", dds(5, 4, kDxt1, block), eof},
      {"uncompressed rows cut", dds(2, 2, kA8R8G8B8, Bytes(15)), eof},
      {"size beyond the memory limit", dds(65536, 65536, kDxt5, block), "Memory limit exceeded"},
      {"size overflowing 64 bits", dds(0xffffffff, 0xffffffff, kA8R8G8B8, {}), "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "bad.dds");
}

TEST(DecodeDds, EveryTruncationFails) {
  // Each file holds exactly the bytes its size calls for, such as four 16-byte blocks for 5×5 in
  // DXT5. A spare byte at the end could let a cut file load and fail the test.
  const Bytes files[] = {
      dds(5, 5, kDxt5, Bytes(4 * 16, 0x5a)),
      dds(3, 2, kDx10, Bytes(3 * 2 * 4, 0x33), 28),
      dds(3, 2, {kRgb, 0, 24, 0xff0000, 0xff00, 0xff, 0}, Bytes(3 * 2 * 3, 0x77)),
  };
  for (const auto& whole : files) {
    // Without this, a file refused for some other reason would make the cuts below meaningless.
    ASSERT_TRUE(load_bytes(whole, "whole.dds"));
    test::expect_every_cut_refused(whole, "cut.dds", "DDS: unexpected end of file");
  }
}

}  // namespace
}  // namespace orlavo::bleed
