/*
 * Feeds QOI files to load_source and compares what comes back with known pixels or known error
 * texts. Good files are checked sample by sample against formulas from the shared test support.
 * Apart from the PNG and the empty file, the bad inputs are patched or cut copies of one RGBA
 * fixture, built in memory, so each refusal follows from a single change.
 */
#include <gtest/gtest.h>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::load_as;

TEST(DecodeQoi, LayoutFollowsTheChannelCount) {
  auto rgb = load_source(fixture("qoi_rgb.qoi"));
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->layout(), PixelLayout::Rgb8);
  EXPECT_EQ(rgb->width(), 3u);
  EXPECT_EQ(rgb->height(), 2u);
  test::expect_samples(*rgb, test::rgb8_formula);

  auto rgba = load_source(fixture("qoi_rgba.qoi"));
  ASSERT_TRUE(rgba) << rgba.error().message;
  EXPECT_EQ(rgba->layout(), PixelLayout::Rgba8);
  test::expect_samples(*rgba, test::rgba8_formula);
}

TEST(DecodeQoi, Failures) {
  const auto rgba = fixture_bytes("qoi_rgba.qoi");
  auto huge = rgba;
  huge[6] = huge[10] = 0x40;  // 16384 × 16384 RGBA (big-endian sizes): 1 GiB
  // Clears the low size bytes, which hold 3 and 2, so both sizes are exactly 0x4000.
  huge[7] = huge[11] = 0;
  auto larger_than_its_chunks = rgba;
  larger_than_its_chunks[7] = 30;  // 30 × 2 pixels claimed, 3 × 2 stored
  auto two_channels = rgba;
  // Byte 12 is the channel count, where QOI allows only 3 and 4.
  two_channels[12] = 2;
  const test::Refusal cases[] = {
      {"PNG content", test::png_file_bytes(), "The file is not a QOI image"},
      {"empty file", {}, "The file is not a QOI image"},
      {"cut in the header", test::first_bytes(rgba, 10), "The file is not a QOI image"},
      // The library fills missing pixels silently; the missing end marker gives it away.
      {"cut in the pixel data", test::first_bytes(rgba, rgba.size() - 12), "The QOI data is truncated"},
      {"one byte short", test::first_bytes(rgba, rgba.size() - 1), "The QOI data is truncated"},
      {"chunks for fewer pixels than the header says", larger_than_its_chunks, "The QOI data is truncated"},
      {"two channels", two_channels, "The QOI header is invalid"},
      {"size larger than the limit", huge, "Memory limit exceeded"},
  };
  test::expect_each_refused(cases, "image.qoi");
}

}  // namespace
}  // namespace orlavo::bleed
