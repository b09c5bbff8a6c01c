/*
 * Feeds the PNM loader hand-written files, files built in memory and stored fixtures, then
 * compares the result with samples, or a failure text, worked out without the decoder. Most bytes
 * start in pnm(), which joins a text header to raw sample bytes; load_bytes then loads them under
 * a chosen file name, and the fixtures go through load_source by path. The good and the refused
 * cases sit in tables, so a new case is normally one more row. The later tests cut raw files at
 * each length and push long ones through the reader's buffering. No state is shared between the
 * tests, so their order is free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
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

using test::all_samples;
using test::load_bytes;

// A header written as text followed by raw bytes.
std::vector<unsigned char> pnm(std::string_view header, std::initializer_list<int> raw = {}) {
  // A string literal passed as the header ends at its first NUL, so zero bytes have to come
  // through raw. Nothing is added between the two parts: the header must carry its own final
  // separator, and the cases that test a missing one rely on that.
  auto bytes = test::bytes_of(header);
  for (int b : raw) {
    // The list holds ints so that values such as 0xff can be written without a cast; the narrowing
    // keeps the low 8 bits.
    bytes.push_back(static_cast<unsigned char>(b));
  }
  return bytes;
}

struct GoodCase {
  const char* what;
  // Some rows pair the bytes with another PNM type's extension, such as P1 data in a.ppm or P6
  // data in a.pbm, so the magic number has to decide the type.
  const char* file_name;
  std::vector<unsigned char> bytes;
  PixelLayout layout;
  std::uint32_t width;
  std::uint32_t height;
  // Samples run row by row from the top with the channels of a pixel side by side, scaled to the
  // full range of the layout: 0 to 255, or 0 to 65535 for the 16-bit layouts.
  std::vector<std::uint32_t> samples;
};

TEST(DecodePnm, DecodesEveryTypeAndDepth) {
  // Expected values are sample * full / maxval, rounded to nearest with halves up, where full is
  // 255 for a maxval up to 255 and 65535 above it. With maxval 10, sample 1 gives 25.5 and so 26;
  // with maxval 1023, the bytes 02 00 are 512, which gives 32799.53 and so 32800. Bitmaps are
  // inverted, 1 being black: the P4 row 10110000 01111111 is 10 pixels wide, so its second byte
  // yields just 255 and 0, and its last six bits are dropped.
  const std::vector<GoodCase> cases = {
      {"P1, 1 is black", "a.pbm", pnm("P1\n3 2\n0 1 0\n1 1 0\n"), PixelLayout::Gray8, 3, 2,
       {255, 0, 255, 0, 0, 255}},
      {"P1 bits without separators, comments in the header", "a.ppm", pnm("P1\n# made by hand\n3 # width\n2\n010\n110"),
       PixelLayout::Gray8, 3, 2, {255, 0, 255, 0, 0, 255}},
      {"P2 8-bit", "a.pgm", pnm("P2\n2 2\n255\n0 10\n200 255\n"), PixelLayout::Gray8, 2, 2, {0, 10, 200, 255}},
      {"P2 maxval 10 rounds halves up", "a.pgm", pnm("P2 5 1 10 0 1 3 7 10"), PixelLayout::Gray8, 5, 1,
       {0, 26, 77, 179, 255}},
      {"P2 maxval 1000 is 16-bit", "a.pam", pnm("P2 3 1 1000\n0 500 1000\n"), PixelLayout::Gray16, 3, 1,
       {0, 32768, 65535}},
      {"P3 8-bit", "a.ppm", pnm("P3\n2 1\n255\n1 2 3  4 5 6\n"), PixelLayout::Rgb8, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"P3 16-bit", "a.ppm", pnm("P3 1 1 65535 0 256 65535\n"), PixelLayout::Rgb16, 1, 1, {0, 256, 65535}},
      {"P4 rows padded to a byte, padding bits ignored", "a.pbm",
       pnm("P4\n10 2\n", {0b1011'0000, 0b0111'1111, 0b0000'0000, 0b0011'1111}), PixelLayout::Gray8, 10, 2,
       {0, 255, 0, 0, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"P5 samples that look like whitespace follow one separator", "a.pgm",
       pnm("P5\n# comment\n3 1\n255\n", {10, 32, 9}), PixelLayout::Gray8, 3, 1, {10, 32, 9}},
      {"P5 maxval 100", "a.pgm", pnm("P5 2 1 100\n", {50, 100}), PixelLayout::Gray8, 2, 1, {128, 255}},
      {"P5 16-bit is big-endian", "a.pgm", pnm("P5 2 1 65535\n", {0x01, 0x02, 0xff, 0xfe}), PixelLayout::Gray16, 2,
       1, {258, 65534}},
      {"P5 maxval 1023", "a.pgm", pnm("P5 2 1 1023\n", {0x03, 0xff, 0x02, 0x00}), PixelLayout::Gray16, 2, 1,
       {65535, 32800}},
      {"P6 8-bit", "a.ppm", pnm("P6 2 1 255\n", {1, 2, 3, 4, 5, 6}), PixelLayout::Rgb8, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"P6 16-bit", "a.pbm", pnm("P6 1 1 65535\r", {0, 1, 0x80, 0, 0xff, 0xff}), PixelLayout::Rgb16, 1, 1,
       {1, 32768, 65535}},
      {"P7 GRAYSCALE", "a.pam", pnm("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {7, 8}),
       PixelLayout::Gray8, 2, 1, {7, 8}},
      {"P7 GRAYSCALE_ALPHA 16-bit", "a.pam",
       pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", {0, 1, 0, 2}),
       PixelLayout::GrayAlpha16, 1, 1, {1, 2}},
      {"P7 without TUPLTYPE, fields in any order, comment line", "a.pam",
       pnm("P7\n# comment\nMAXVAL 255\nDEPTH 3\nHEIGHT 1\nWIDTH 1\nENDHDR\n", {1, 2, 3}), PixelLayout::Rgb8, 1, 1,
       {1, 2, 3}},
      {"P7 RGB_ALPHA maxval 3", "a.pam",
       pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 3\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {0, 1, 2, 3}),
       PixelLayout::Rgba8, 1, 1, {0, 85, 170, 255}},
      {"P7 BLACKANDWHITE, 0 is black", "a.pgm",
       pnm("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0, 1}), PixelLayout::Gray8,
       2, 1, {0, 255}},
      {"data after the first image is ignored", "a.pgm", pnm("P5 1 1 255\n\x09P5 1 1 255\n\x05"), PixelLayout::Gray8,
       1, 1, {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = load_bytes(c.bytes, c.file_name);
    // Fatal, because the lines below dereference the image; a failed load therefore also ends the
    // remaining cases.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), c.layout);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    EXPECT_EQ(all_samples(*image), c.samples);
  }
}

TEST(DecodePnm, RejectsBadFilesWithTheirReason) {
  // The text tells where the file ended: this one while the header was still being read, eof_data
  // once the header was complete but samples were missing.
  const char* eof_header = "PNM header: unexpected end of file";
  const char* eof_data = "PNM: unexpected end of file";
  // Where a file has several faults, the row fixes which one is reported. The oversized headers
  // have no pixel data at all, yet the memory limit must answer, so the size is checked before
  // samples are read. 11586 x 11586 x 4 is 536941584 bytes, just over 2^29, and the last size
  // needs about 2^67 bytes, more than 64 bits can count. Width 4294967296 is 2^32 and fails as a
  // number, while 4294967295 still parses and reaches the size check.
  const std::vector<test::Refusal> cases = {
      {"empty file", pnm(""), eof_header},
      {"other magic", pnm("Q6 1 1 255\n", {0, 0, 0}), "PNM header: not a PNM file (bad magic number)"},
      {"P8", pnm("P8 1 1 255\n"), "PNM header: not a PNM file (bad magic number)"},
      {"magic run into the width", pnm("P61 1 255\n"), "PNM header: not a PNM file (bad magic number)"},
      {"only the magic", pnm("P6\n"), eof_header},
      {"header cut after width", pnm("P6 2"), eof_header},
      {"header cut before maxval", pnm("P5 2 2\n"), eof_header},
      {"zero width", pnm("P6 0 1 255\n"), "PNM header: invalid width"},
      {"zero height", pnm("P6 1 0 255\n"), "PNM header: invalid height"},
      {"letters for the width", pnm("P6 abc 1 255\n"), "PNM header: invalid width"},
      {"negative height", pnm("P6 1 -1 255\n"), "PNM header: invalid height"},
      {"width past 32 bits", pnm("P6 4294967296 1 255\n"), "PNM header: invalid width"},
      {"digits then garbage", pnm("P2 12x 1 255\n"), "PNM header: invalid width"},
      {"maxval 0", pnm("P5 1 1 0\n", {0}), "PNM header: invalid maxval"},
      {"maxval 65536", pnm("P5 1 1 65536\n", {0, 0}), "PNM header: invalid maxval"},
      {"maxval garbage", pnm("P5 1 1 2x5\n", {0}), "PNM header: invalid maxval"},
      {"no whitespace before raw samples", pnm("P5 1 1 255#", {0}),
       "PNM header: missing whitespace before the pixel data"},
      {"raw samples cut short", pnm("P5 2 2 255\n", {1, 2, 3}), eof_data},
      {"raw 16-bit samples cut mid-sample", pnm("P5 1 1 65535\n", {1}), eof_data},
      {"raw bitmap cut short", pnm("P4 9 2\n", {0, 0, 0}), eof_data},
      {"plain samples cut short", pnm("P2 2 1 15 3"), eof_data},
      {"plain bitmap cut short", pnm("P1 2 2 0 1 1"), eof_data},
      {"plain sample above maxval", pnm("P2 2 1 15 3 16"), "PNM: sample value above maxval"},
      {"raw sample above maxval", pnm("P5 2 1 100\n", {100, 101}), "PNM: sample value above maxval"},
      {"raw 16-bit sample above maxval", pnm("P5 1 1 1000\n", {0x03, 0xe9}), "PNM: sample value above maxval"},
      {"plain sample garbage", pnm("P3 1 1 255 1 2 x"), "PNM: invalid sample value"},
      {"plain sample with a sign", pnm("P2 1 1 255 +1"), "PNM: invalid sample value"},
      {"plain sample past 32 bits", pnm("P2 1 1 255 99999999999"), "PNM: invalid sample value"},
      {"plain bitmap digit 2", pnm("P1 2 1 0 2"), "PNM: invalid bit value (expected 0 or 1)"},
      {"PAM without ENDHDR", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"), eof_header},
      {"PAM missing WIDTH", pnm("P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", {0}), "PNM header: missing WIDTH"},
      {"PAM missing MAXVAL", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n", {0}), "PNM header: missing MAXVAL"},
      {"PAM zero HEIGHT", pnm("P7\nWIDTH 1\nHEIGHT 0\nDEPTH 1\nMAXVAL 255\nENDHDR\n"), "PNM header: invalid height"},
      {"PAM MAXVAL 70000", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 70000\nENDHDR\n"),
       "PNM header: invalid maxval"},
      {"PAM DEPTH 5", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", {0, 0, 0, 0, 0}),
       "PNM header: unsupported DEPTH 5"},
      {"PAM DEPTH 0", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\nENDHDR\n"), "PNM header: invalid depth"},
      {"PAM unknown field", pnm("P7\nWIDTH 1\nHEIGHT 1\nCOLOURS 3\nENDHDR\n"), "PNM header: unknown field 'COLOURS'"},
      {"PAM field name with control bytes", pnm("P7\nWI\x01TH 1\n"), "PNM header: unknown field 'WI?TH'"},
      {"PAM CMYK", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", {0, 0, 0, 0}),
       "PNM header: unsupported TUPLTYPE 'CMYK'"},
      {"PAM tuple type disagrees with depth",
       pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", {0, 0, 0, 0}),
       "PNM header: TUPLTYPE RGB does not match DEPTH 4"},
      {"PAM text after ENDHDR", pnm("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR x\n", {0}),
       "PNM header: unexpected text after ENDHDR"},
      {"PAM raster cut short", pnm("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", {1, 2, 3, 4}), eof_data},
      {"size beyond the memory limit", pnm("P6 65535 65535 255\n"), "Memory limit exceeded"},
      {"RGBA 11586 x 11586", pnm("P7\nWIDTH 11586\nHEIGHT 11586\nDEPTH 4\nMAXVAL 255\nENDHDR\n"),
       "Memory limit exceeded"},
      {"size overflowing 64 bits", pnm("P7\nWIDTH 4294967295\nHEIGHT 4294967295\nDEPTH 4\nMAXVAL 65535\nENDHDR\n"),
       "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "bad.pgm");
}

// Every proper prefix of a valid raw file is a truncated file and fails cleanly.
TEST(DecodePnm, EveryTruncationOfARawFileFails) {
  // Each file ends exactly at its last sample byte. A trailing byte would leave one prefix that
  // still decodes, since data after the image is ignored. Plain files cannot be used either:
  // cutting the last digit of a sample 12 leaves a valid 1.
  const std::vector<std::vector<unsigned char>> files = {
      pnm("P4\n# c\n10 2\n", {0xb0, 0x7f, 0x00, 0x3f}),
      pnm("P5 2 2 1000\n", {0, 1, 0, 2, 0, 3, 0, 4}),
      pnm("P6\n2 1\n255\n", {1, 2, 3, 4, 5, 6}),
      pnm("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", {1, 2, 3, 4}),
  };
  for (const auto& file : files) {
    // Proves the file is good when whole, so that the failures below come from the cut alone.
    ASSERT_TRUE(load_bytes(file, "whole.pnm.ppm"));
    for (std::size_t size = 0; size < file.size(); ++size) {
      SCOPED_TRACE(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
      auto image = load_bytes({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)}, "cut.ppm");
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().kind, FailureKind::Image);
      // Matches the part shared by the header and the pixel data messages, since the cut moves
      // from one into the other as size grows.
      EXPECT_NE(image.error().message.find("unexpected end of file"), std::string::npos) << image.error().message;
    }
  }
}

// Files larger than the reader's own buffer: samples and numbers straddle its
// refills, and raw rows mix buffered bytes with direct reads.
TEST(DecodePnm, LargeFilesDecodeAcrossReadBuffers) {
  const std::uint32_t width = 301;
  const std::uint32_t height = 257;
  // The multiplier is odd, so 65536 consecutive indexes give distinct values and a lost, repeated
  // or shifted sample shows up. The largest index, 232070, gives a product of 1837762330, which
  // still fits 32 bits.
  auto value = [](std::uint32_t i) { return (i * 7919u) % 65536u; };

  std::string plain = "P3\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  auto raw = pnm("P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n");
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < width * height * 3; ++i) {
    expected.push_back(value(i));
    // Numbers of one to five digits keep shifting the offsets, so buffer ends can fall inside a
    // number as well as between two.
    plain += std::to_string(value(i)) + (i % 12 == 11 ? "\n" : " ");
    // High byte first, as PNM stores 16-bit samples: value(1) is 7919, written as 1e ef.
    raw.push_back(static_cast<unsigned char>(value(i) >> 8));
    raw.push_back(static_cast<unsigned char>(value(i) & 0xff));
  }
  for (const auto& bytes : {test::bytes_of(plain), raw}) {
    auto image = load_bytes(bytes, "big.ppm");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), PixelLayout::Rgb16);
    EXPECT_EQ(all_samples(*image), expected);
  }

  auto bitmap = pnm("P4 1001 70\n");
  std::vector<std::uint32_t> expected_bits;
  for (std::uint32_t y = 0; y < 70; ++y) {
    // 1001 pixels take 125 full bytes and one bit of another, hence 126 bytes a row. The 7 padding
    // bits carry pattern data too, so reading them as pixels would break the comparison.
    for (std::uint32_t b = 0; b < 126; ++b) {
      bitmap.push_back(static_cast<unsigned char>((y * 31 + b * 17) & 0xff));
    }
    for (std::uint32_t x = 0; x < 1001; ++x) {
      // Rebuilds the byte holding pixel x with the formula used above, b being x / 8. For y = 0
      // and x = 11 that is byte 1, value 17 or 00010001; bit 7 - 3 = 4 is set, so the pixel is
      // black, 0.
      const std::uint32_t byte = (y * 31 + (x / 8) * 17) & 0xff;
      expected_bits.push_back(((byte >> (7 - x % 8)) & 1) ? 0 : 255);
    }
  }
  auto image = load_bytes(bitmap, "big.pbm");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(all_samples(*image), expected_bits);
}

TEST(DecodePnm, ReadsWhatImageMagickWrites) {
  struct Fixture {
    const char* name;
    PixelLayout layout;
    std::vector<std::uint32_t> samples;
  };
  std::vector<std::uint32_t> gray;
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 7; ++x) {
      // Peaks at 36 * 6 + 5 * 4 = 236, so it fits 8 bits without wrapping.
      gray.push_back(36 * x + 5 * y);
    }
  }
  const std::vector<Fixture> fixtures = {
      {"ppm_rgb8.ppm", PixelLayout::Rgb8, test::pattern_7x5(3, false)},
      {"ppm_rgb16.ppm", PixelLayout::Rgb16, test::pattern_7x5(3, true)},
      {"ppm_rgb16_plain.ppm", PixelLayout::Rgb16, test::pattern_7x5(3, true)},
      {"pgm_gray8.pgm", PixelLayout::Gray8, gray},
      {"pam_rgba8.pam", PixelLayout::Rgba8, test::pattern_7x5(4, false)},
      {"pam_rgba16.pam", PixelLayout::Rgba16, test::pattern_7x5(4, true)},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    auto image = load_source(test::fixture(f.name));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width(), 7u);
    EXPECT_EQ(image->height(), 5u);
    EXPECT_EQ(image->layout(), f.layout);
    EXPECT_EQ(all_samples(*image), f.samples);
  }

  auto bits = load_source(test::fixture("pbm_bits_11x3.pbm"));
  ASSERT_TRUE(bits) << bits.error().message;
  // Layout and size are fatal checks because the loop reads single 8-bit samples by position.
  ASSERT_EQ(bits->layout(), PixelLayout::Gray8);
  ASSERT_EQ(bits->width(), 11u);
  ASSERT_EQ(bits->height(), 3u);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 11; ++x) {
      // A pixel is black where x * x + y divides by 3: (1, 2) gives 3 and so 0, (1, 0) gives 1 and
      // so 255.
      EXPECT_EQ(test::sample_at<std::uint8_t>(*bits, x, y, 0), (x * x + y) % 3 == 0 ? 0 : 255) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
