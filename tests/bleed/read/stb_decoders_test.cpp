// TGA and Radiance HDR, read through stb_image; and BMP, whose own reader
// (bmp_decoder_test.cpp) gives the answers these cases pin.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::load_as;

using StbCase = test::DecodedFixture;

// GoogleTest registers cases under the class name, so this empty subclass keeps the stb cases
// apart from other suites built on the same base.
class DecodeStbFixture : public test::DecodedFixtureTest {};

TEST_P(DecodeStbFixture, LayoutAndEverySample) { test::expect_fixture_decodes(GetParam()); }

// hdr_flat.hdr: pixel (x, y) is RGBE (128 + 16x, 64 + 32y, 32, 129 + x), so values reach 5.
double flat_hdr_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  const std::array<double, 3> mantissa{128.0 + 16 * x, 64.0 + 32 * y, 32};
  // RGBE means mantissa × 2^(exponent − 136), and the exponent byte is 129 + x, which leaves x −
  // 7. Red at x = 2 is 160 × 2^-5 = 5; pixel (0, 0) is 1, 0.5, 0.25.
  return std::ldexp(mantissa[c], static_cast<int>(x) - 7);
}

// Each case gives the file, the expected layout and size, and a formula for every sample. In
// tga_rle.tga the green value changes every four columns (0, 10, 20), so a row holds runs of equal
// pixels. The newer run-length form of HDR needs rows at least 8 pixels wide, which the 9 columns
// of hdr_rle.hdr meet.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeStbFixture,
    ::testing::Values(
        StbCase{"bmp_rgb24.bmp", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
        StbCase{"bmp_rgba32.bmp", PixelLayout::Rgba8, 3, 2, test::rgba8_formula},
        StbCase{"bmp_palette.bmp", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
        StbCase{"tga_rgb.tga", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
        StbCase{"tga_rgba.tga", PixelLayout::Rgba8, 3, 2, test::rgba8_formula},
        StbCase{"tga_gray.tga", PixelLayout::Gray8, 3, 2, [](auto x, auto y, auto) { return test::gray8_formula(x, y); }},
        StbCase{"tga_rle.tga", PixelLayout::Rgb8, 12, 2,
                [](auto x, auto y, auto c) { return std::array<double, 3>{200, 10.0 * (x / 4), 50.0 * y}[c]; }},
        StbCase{"hdr_flat.hdr", PixelLayout::RgbF32, 3, 2, flat_hdr_formula},
        // Run-length encoded rows: red, then 128/255 gray, which RGBE keeps as 0.5.
        StbCase{"hdr_rle.hdr", PixelLayout::RgbF32, 9, 2,
                [](auto, auto y, auto c) { return y == 0 ? (c == 0 ? 1.0 : 0.0) : 0.5; }}));

// One input that must be refused. The file name matters as much as the bytes: the same PNG gets a
// different message under each extension.
struct FailureCase {
  std::string name;
  std::vector<unsigned char> bytes;
  std::string file_name;
  std::string message;
};

// Returns a copy with `size` bytes at `at` replaced, lowest byte first: 30000 (0x7530) over 4
// bytes becomes 30 75 00 00. `size` may be at most 4, the width of `value`, and at() throws if the
// field lies outside the data.
std::vector<unsigned char> with_little_endian(std::vector<unsigned char> bytes, std::size_t at, std::uint32_t value,
                                              std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    bytes.at(at + i) = static_cast<unsigned char>(value >> (8 * i) & 0xff);
  }
  return bytes;
}

// The patched BMP fields are the info header's size at byte 14, the width at 18 and the height at
// 22, 4 bytes each. A header size of 20 matches no BMP header kind.
std::vector<FailureCase> failure_cases() {
  const auto bmp = fixture_bytes("bmp_rgb24.bmp");
  const auto tga = fixture_bytes("tga_rle.tga");
  const auto hdr = fixture_bytes("hdr_rle.hdr");
  const auto png = test::png_file_bytes();
  // 30000 × 30000 at 3 bytes a pixel is 2.7 GB.
  const auto huge_bmp = with_little_endian(with_little_endian(bmp, 18, 30000, 4), 22, 30000, 4);
  // TGA sizes are 16-bit fields at bytes 12 and 14, so 65535 is the largest possible: about 12.9
  // GB at 3 bytes a pixel.
  const auto huge_tga = with_little_endian(with_little_endian(tga, 12, 65535, 2), 14, 65535, 2);
  // Only a header, with no pixels after it. The case expects the limit message and not the
  // truncation one, so the limit has to be checked before the pixel data.
  const auto huge_hdr = test::bytes_of_text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n");
  return {
      // stb_image would decode each of these happily if it were left to guess the format.
      {"PNG as BMP", png, "image.bmp", "The file is not a BMP image"},
      {"PNG as TGA", png, "image.tga", "The file is not a TGA image"},
      {"PNG as HDR", png, "image.hdr", "The file is not a Radiance HDR image"},
      {"BMP as TGA", bmp, "image.tga", "The file is not a TGA image"},
      {"HDR as TGA", hdr, "image.tga", "The file is not a TGA image"},
      {"TGA as BMP", tga, "image.bmp", "The file is not a BMP image"},
      {"empty BMP", {}, "image.bmp", "The file is not a BMP image"},
      // stb_image reads zeros past the end of the data instead of failing.
      {"BMP cut in the header", test::first_bytes(bmp, 20), "image.bmp", "The BMP data is truncated"},
      {"BMP cut in the pixels", test::first_bytes(bmp, bmp.size() - 8), "image.bmp", "The BMP data is truncated"},
      {"TGA cut in the runs", test::first_bytes(tga, tga.size() - 5), "image.tga", "The TGA data is truncated"},
      {"HDR cut in the runs", test::first_bytes(hdr, hdr.size() - 10), "image.hdr", "The Radiance HDR data is truncated"},
      {"BMP larger than the limit", huge_bmp, "image.bmp", "Memory limit exceeded"},
      {"TGA larger than the limit", huge_tga, "image.tga", "Memory limit exceeded"},
      {"HDR larger than the limit", huge_hdr, "image.hdr", "Memory limit exceeded"},
      {"HDR in XYZE", test::bytes_of_text("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\nabcd"), "image.hdr",
       "The Radiance HDR header is invalid or unsupported"},
      {"BMP with an unknown header size", with_little_endian(bmp, 14, 20, 4), "image.bmp",
       "The BMP header is invalid or unsupported"},
  };
}

TEST(DecodeStb, Failures) {
  for (const FailureCase& c : failure_cases()) {
    // Names the failing case in the output, since all cases share one test body.
    SCOPED_TRACE(c.name);
    test::expect_refused(c.bytes, c.file_name, c.message.c_str());
  }
}

}  // namespace
}  // namespace orlavo::bleed
