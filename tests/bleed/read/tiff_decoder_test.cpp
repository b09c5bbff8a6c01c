/*
 * Checks TIFF decoding end to end: stored fixtures are compared with the formulas that describe
 * their pixels, and small files built in memory must be refused. The parameterized suite takes its
 * cases from one table and hands each to a shared check. The failure tests build a little-endian
 * file from a list of directory entries, optionally add too few pixel bytes, and then look at the
 * failure that loading returns. The last two tests cover libtiff's messages: they must reach the
 * caller, stay off stderr and not mix between threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/memory_refusal.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using test::fixture;
using test::fixture_bytes;
using test::load_as;

using TiffCase = test::DecodedFixture;

class DecodeTiffFixture : public test::DecodedFixtureTest {};

// Runs once for each entry of the table below; a new fixture needs only a new entry there.
TEST_P(DecodeTiffFixture, LayoutAndEverySample) { test::expect_fixture_decodes(GetParam()); }

// Expected value for files without alpha that are read as RGBA: channel 3 is 255 and channels 0 to
// 2 keep the given colour.
double opaque(double colour, std::size_t c) { return c == 3 ? 255 : colour; }

// Each entry gives file, expected layout, width, height and a formula called with x, y and
// channel. A float gray file is expected as RgbF32 with one value in all three channels, so its
// formula ignores the channel and asks for channel 0. In the bilevel case, pixel (0,0) is white
// and (1,0) black, since only sums x + y divisible by 3 give 255. The half-float and JPEG cases
// end with a tolerance because their stored samples are not exact.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecodeTiffFixture,
    ::testing::Values(
        TiffCase{"tiff_gray8.tif", PixelLayout::Gray8, 3, 2, [](auto x, auto y, auto) { return test::gray8_formula(x, y); }},
        TiffCase{"tiff_gray_alpha8.tif", PixelLayout::GrayAlpha8, 3, 2,
                 [](auto x, auto y, auto c) { return c == 1 ? test::alpha8_formula(x, y) : test::gray8_formula(x, y); }},
        TiffCase{"tiff_rgb8_zip.tif", PixelLayout::Rgb8, 3, 2, test::rgb8_formula},
        TiffCase{"tiff_rgba8.tif", PixelLayout::Rgba8, 3, 2, test::rgba8_formula},
        TiffCase{"tiff_rgb16_msb.tif", PixelLayout::Rgb16, 3, 2, test::rgb16_formula},
        TiffCase{"tiff_rgba16_planes.tif", PixelLayout::Rgba16, 3, 2, test::rgba16_formula},
        TiffCase{"tiff_gray16_bigtiff.tif", PixelLayout::Gray16, 3, 2,
                 [](auto x, auto y, auto) { return test::rgb16_formula(x, y, 0); }},
        // Four 16×16 tiles, three of them partly outside the image.
        TiffCase{"tiff_rgb8_tiles.tif", PixelLayout::Rgb8, 20, 18, test::rgb8_formula},
        TiffCase{"tiff_rgb_float.tif", PixelLayout::RgbF32, 3, 2, test::wide_float_formula},
        TiffCase{"tiff_gray_float.tif", PixelLayout::RgbF32, 3, 2,
                 [](auto x, auto y, auto) { return test::wide_float_formula(x, y, 0); }},
        // Half floats written by ImageMagick from 8-bit samples, in strips and
        // in tiles, with the floating-point predictor: v / 255 within half precision.
        TiffCase{"tiff_rgb_half_predictor.tif", PixelLayout::RgbF32, 3, 2,
                 [](auto x, auto y, auto c) { return test::rgb8_formula(x, y, c) / 255; }, 5e-4},
        TiffCase{"tiff_rgb_half_tiles.tif", PixelLayout::RgbF32, 20, 18,
                 [](auto x, auto y, auto c) { return test::rgb8_formula(x, y, c) / 255; }, 5e-4},
        // Stored as colour × 0.5 with associated alpha 0.5: read back as straight colour.
        TiffCase{"tiff_rgba_float_premultiplied.tif", PixelLayout::RgbaF32, 3, 2,
                 [](auto x, auto y, auto c) { return c == 3 ? 0.5 : test::wide_float_formula(x, y, c); }},
        // Through libtiff's RGBA reader.
        TiffCase{"tiff_palette.tif", PixelLayout::Rgba8, 3, 2,
                 [](auto x, auto y, auto c) { return opaque(test::rgb8_formula(x, y, c), c); }},
        TiffCase{"tiff_bilevel.tif", PixelLayout::Rgba8, 10, 2,
                 [](auto x, auto y, auto c) { return opaque((x + y) % 3 == 0 ? 255 : 0, c); }},
        // JPEG-compressed YCbCr, handed over as RGB by libjpeg.
        TiffCase{"tiff_ycbcr_jpeg.tif", PixelLayout::Rgb8, 16, 16,
                 [](auto, auto, auto c) { return std::array<double, 3>{200, 120, 40}[c]; }, 3}));

// A little-endian TIFF whose one directory holds these one-value entries and no pixel data.
struct TiffEntry {
  std::uint16_t tag;
  std::uint32_t value;
  // Picks the field type: true writes a 32-bit LONG, false a 16-bit SHORT, which keeps only the
  // low 16 bits of the value.
  bool is_long;
};

// Lays out the 8-byte header, the entry count, 12 bytes per entry and the offset of the next
// directory. Entries are written in the order given, and TIFF wants them in ascending tag order,
// so callers must list them that way.
std::vector<unsigned char> tiff_directory_only(const std::vector<TiffEntry>& entries) {
  // Byte order mark, the number 42, then the directory's offset: 8, right behind this header.
  std::vector<unsigned char> bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put16 = [&](std::uint32_t v) {
    bytes.push_back(static_cast<unsigned char>(v & 0xff));
    bytes.push_back(static_cast<unsigned char>(v >> 8 & 0xff));
  };
  const auto put32 = [&](std::uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const TiffEntry& entry : entries) {
    put16(entry.tag);
    // TIFF type codes: 4 is LONG, 3 is SHORT. The count that follows is 1, so the value itself
    // sits in the entry instead of an offset to it.
    put16(entry.is_long ? 4 : 3);
    put32(1);
    if (entry.is_long) {
      put32(entry.value);
    } else {
      put16(entry.value);
      // A SHORT fills the first half of the 4-byte value field; without this padding every later
      // entry would be shifted by two bytes.
      put16(0);
    }
  }
  // A next-directory offset of zero ends the chain.
  put32(0);
  return bytes;
}

TEST(DecodeTiff, SizeLimitComesFromTheHeader) {
  // 40000 × 40000 RGB: 4.8 GB. The file has no pixel data at all.
  const auto bytes = tiff_directory_only({{256, 40000, true},
                                          {257, 40000, true},
                                          {258, 8, false},
                                          {259, 1, false},
                                          {262, 2, false},
                                          {273, 8, true},
                                          {277, 3, false},
                                          {278, 40000, true},
                                          {279, 1000, true}});
  // Loading must be refused for its size, not for the absent strip, which shows that the limit is
  // applied before pixel data is read.
  auto image = load_as(bytes, "huge.tif");
  ASSERT_FALSE(image);
  test::expect_memory_refusal(image.error());
}

TEST(DecodeTiff, Failures) {
  const auto zip = fixture_bytes("tiff_rgb8_zip.tif");
  const auto tiles = fixture_bytes("tiff_rgb8_tiles.tif");
  const test::Refusal cases[] = {
      {"PNG content", test::png_file_bytes()},
      {"empty file", {}},
      {"header only", test::first_bytes(zip, 8)},
      // ImageMagick puts the directory after the pixel data, so these lose the directory.
      {"cut after the strips", test::first_bytes(zip, zip.size() / 2)},
      {"cut in the tiles", test::first_bytes(tiles, tiles.size() / 2)},
  };
  test::expect_each_refused(cases, "image.tif");
}

// A 3 × 2 RGB directory whose 18-byte strip is cut after 9 bytes.
std::vector<unsigned char> tiff_with_a_cut_strip() {
  // Header 8, count 2, nine entries of 12 and the next-directory offset of 4 make 122. Adding or
  // removing an entry below means changing the 9 here.
  constexpr std::uint32_t kStripOffset = 8 + 2 + 9 * 12 + 4;  // right after the directory
  auto bytes = tiff_directory_only({{256, 3, true},
                                    {257, 2, true},
                                    {258, 8, false},
                                    {259, 1, false},
                                    {262, 2, false},
                                    {273, kStripOffset, true},
                                    {277, 3, false},
                                    {278, 2, true},
                                    {279, 18, true}});
  // The directory promises 3 × 2 × 3 = 18 bytes; only half of them follow.
  bytes.insert(bytes.end(), 9, 0x80);
  return bytes;
}

TEST(DecodeTiff, CutPixelDataFails) {
  auto image = load_as(tiff_with_a_cut_strip(), "short.tif");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, FailureKind::Image);
  // The text must name the strip, so a refusal caused by the directory would not pass.
  EXPECT_NE(image.error().message.find("strip"), std::string::npos) << image.error().message;
}

TEST(DecodeTiff, LibraryMessagesBecomeTheFailureAndStayOffStderr) {
  testing::internal::CaptureStderr();
  auto image = load_as(test::png_file_bytes(), "photo.tif");
  // Ends the capture before the first assertion that can return early, so stderr is restored on
  // every path.
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(image);
  // PNG bytes under a .tif name reach the TIFF decoder, whose own complaint is expected here.
  EXPECT_NE(image.error().message.find("Not a TIFF"), std::string::npos) << image.error().message;
  EXPECT_EQ(printed, "");
}

// Each decode keeps its own error text even when several run at once.
TEST(DecodeTiff, ConcurrentDecodesKeepTheirOwnMessages) {
  test::TempDir dir;
  const std::string bad = dir.file("bad.tif");
  const std::string short_strip = dir.file("short.tif");
  test::write_file_bytes(bad, test::png_file_bytes());
  test::write_file_bytes(short_strip, tiff_with_a_cut_strip());
  // Reference texts, taken one at a time before the threads start and from the same paths the
  // threads load.
  const std::string bad_message = load_source(bad).error().message;
  const std::string short_message = load_source(short_strip).error().message;
  // If both texts were equal, a message leaking from one thread to another could not be noticed.
  ASSERT_NE(bad_message, short_message);

  std::vector<std::thread> threads;
  // One counter per thread: each thread writes only its own element, so no lock is needed, and the
  // vector is read only after the joins.
  std::vector<int> mismatches(4, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Neighbouring threads start on different files: at i = 0, thread 0 loads the short strip
        // and thread 1 the PNG bytes.
        const bool odd = (i + t) % 2 == 1;
        auto image = load_source(odd ? bad : short_strip);
        if (image || image.error().message != (odd ? bad_message : short_message)) {
          ++mismatches[t];
        }
        // A successful decode between the failing ones must not pick up an error left by them or
        // by another thread.
        auto good = load_source(fixture("tiff_rgb8_zip.tif"));
        if (!good) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace orlavo::bleed
