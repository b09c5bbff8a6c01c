/*
 * Checks the farbfeld decoder with files built in memory and one fixture. farbfeld() writes the
 * magic, the two sizes and the samples in big-endian order, and the tests expect the same numbers
 * back as Rgba16. It does not compare the sample count with the size, which lets the refusal test
 * make short files and huge claims from a bare header.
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

namespace orlavo::bleed {
namespace {

using test::all_samples;
using test::load_bytes;

std::vector<unsigned char> farbfeld(std::uint32_t width, std::uint32_t height, const std::vector<std::uint16_t>& samples) {
  auto bytes = test::bytes_of("farbfeld");
  for (std::uint32_t v : {width, height}) {
    // Highest byte first, the reverse of the DDS helpers: a width of 1 is written as 00 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  for (std::uint16_t s : samples) {
    bytes.push_back(static_cast<unsigned char>(s >> 8));
    bytes.push_back(static_cast<unsigned char>(s & 0xff));
  }
  return bytes;
}

TEST(DecodeFarbfeld, DecodesBigEndianRgba16) {
  // Values whose two bytes differ show a wrong byte order: 0x0102 is 258 but would read as 513,
  // and 1 and 256 would trade places.
  const std::vector<std::uint16_t> samples = {0x0102, 0xfffe, 0, 65535, 1, 256, 0x8000, 0x00ff};
  auto image = load_bytes(farbfeld(1, 2, samples), "a.ff");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::Rgba16);
  EXPECT_EQ(image->width(), 1u);
  EXPECT_EQ(image->height(), 2u);
  EXPECT_EQ(all_samples(*image), std::vector<std::uint32_t>(samples.begin(), samples.end()));
}

TEST(DecodeFarbfeld, ReadsWhatPng2ffWrites) {
  auto image = load_source(test::fixture("ff_rgba16.ff"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::Rgba16);
  EXPECT_EQ(image->width(), 7u);
  EXPECT_EQ(image->height(), 5u);
  EXPECT_EQ(all_samples(*image), test::pattern_7x5(4, true));
}

TEST(DecodeFarbfeld, LargeImageStreamsIntoPlace) {
  const std::uint32_t width = 1000;
  const std::uint32_t height = 300;
  // 1,200,000 samples, or 2.4 MB of pixel data; the cast makes the product std::size_t from the
  // start.
  std::vector<std::uint16_t> samples(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Keeps the low 16 bits, so i = 2 gives 81006 - 65536 = 15470. The factor is odd, so values
    // repeat only after 65536 samples and data put in the wrong place shows.
    samples[i] = static_cast<std::uint16_t>(i * 40503u);
  }
  auto image = load_bytes(farbfeld(width, height, samples), "big.ff");
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(all_samples(*image), std::vector<std::uint32_t>(samples.begin(), samples.end()));
}

TEST(DecodeFarbfeld, RejectsBadFilesWithTheirReason) {
  auto wrong_magic = farbfeld(1, 1, {1, 2, 3, 4});
  // Changes only the last letter, so comparing a shorter prefix of the magic would not catch it.
  wrong_magic[7] = 'D';
  // 15 of the 16 samples that 2×2 pixels need.
  auto short_pixels = farbfeld(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  auto magic_only = test::bytes_of("farbfeld");
  const std::vector<test::Refusal> cases = {
      {"empty file", {}, "farbfeld: unexpected end of file"},
      {"other magic", wrong_magic, "farbfeld: not a farbfeld file (bad magic)"},
      {"a PNG", test::bytes_of("\x89PNG\r\n\x1a\n"), "farbfeld: not a farbfeld file (bad magic)"},
      {"magic only", magic_only, "farbfeld: unexpected end of file"},
      {"zero width", farbfeld(0, 1, {}), "farbfeld: invalid width"},
      {"zero height", farbfeld(1, 0, {}), "farbfeld: invalid height"},
      {"pixels cut short", short_pixels, "farbfeld: unexpected end of file"},
      {"size beyond the memory limit", farbfeld(65536, 65536, {}), "Memory limit exceeded"},
      {"size overflowing 64 bits", farbfeld(0xffffffff, 0xffffffff, {}), "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "bad.ff");

  // 16 bytes of header and 16 of pixels, with nothing to spare, so every shorter length has to be
  // refused.
  test::expect_every_cut_refused(farbfeld(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), "cut.ff", "farbfeld: unexpected end of file");
}

}  // namespace
}  // namespace orlavo::bleed
