// The WebP decoder, driven through load_source on files from cwebp and img2webp
// (tests/fixtures/make_decoder_fixtures.sh): lossless exact, lossy with alpha,
// the first frame of an animation, and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/memory_refusal.hpp"
#include "support/decoder_checks.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {

// GoogleTest finds this by argument-dependent lookup, so it stands in orlavo::bleed itself; inside
// the unnamed namespace below it would not be found.
void PrintTo(const Failure& failure, std::ostream* out) {
  *out << kind_name(failure.kind) << " \"" << failure.message << "\"";
}

namespace {

using Bytes = std::vector<unsigned char>;
using test::sample_at;

// Gives a failure to inspect in either case. Asking a successful result for its error is not
// allowed, so success becomes a placeholder failure that the caller's check can then reject and
// print.
template <class T>
Failure failure_of(const Result<T>& result) {
  return result ? general_failure("(no failure)") : result.error();
}

// Goes through a real file because load_source takes a path; the name matters, since its extension
// takes part in choosing the decoder.
Result<RasterImage> load_bytes(const test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  test::write_file_bytes(dir.file(name), bytes);
  return load_source(dir.file(name));
}

TEST(DecodeWebp, LosslessDecodesToExactlyTheSourcePixels) {
  auto image = load_source(test::fixture("webp_lossless.webp"));
  ASSERT_TRUE(image) << image.error().message;
  const auto source = [](std::uint32_t x, std::uint32_t y, std::size_t c) {
    // Stays within 0 to 255 over the 13 × 7 image: the extremes are 12 × 17 = 204, 6 × 31 = 186
    // and 200 - 12 × 6 = 128. The fixture must hold this same pattern.
    const unsigned rgb[3] = {x * 17, y * 31, 200 - x * y};
    return rgb[c];
  };
  const RasterImage expected = test::make_image(13, 7, PixelLayout::Rgb8, source);
  EXPECT_EQ(layout_name(image->layout()), "Rgb8");
  ASSERT_EQ(image->width(), 13u);
  ASSERT_EQ(image->height(), 7u);
  EXPECT_TRUE(std::ranges::equal(image->bytes(), expected.bytes()));
}

// Lossy colour with a lossless alpha plane: alpha exact, colour close where opaque.
TEST(DecodeWebp, AnAlphaChannelGivesRgba8) {
  auto image = load_source(test::fixture("webp_alpha.webp"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(layout_name(image->layout()), "Rgba8");
  ASSERT_EQ(image->width(), 16u);
  ASSERT_EQ(image->height(), 16u);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // The left half is opaque; in the right half alpha grows with the row, from 0 at y = 0 to
      // 240 at y = 15. Colour is compared only on the left, with a tolerance for the lossy coding.
      ASSERT_EQ(sample_at<std::uint8_t>(*image, x, y, 3), x < 8 ? 255u : y * 16);
      if (x < 8) {
        const unsigned rgb[3] = {255, x * 16, y * 16};
        for (std::size_t c = 0; c < 3; ++c) {
          EXPECT_NEAR(sample_at<std::uint8_t>(*image, x, y, c), rgb[c], 16);
        }
      }
    }
  }
}

TEST(DecodeWebp, AnAnimationGivesItsFirstFrame) {
  auto image = load_source(test::fixture("webp_animated.webp"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(layout_name(image->layout()), "Rgb8");
  ASSERT_EQ(image->width(), 8u);
  ASSERT_EQ(image->height(), 6u);
  // The first frame is one flat colour, compared exactly in all 8 × 6 pixels.
  const RasterImage first = test::make_image(8, 6, PixelLayout::Rgb8, [](std::uint32_t, std::uint32_t, std::size_t c) {
    const unsigned rgb[3] = {200, 30, 40};
    return rgb[c];
  });
  EXPECT_TRUE(std::ranges::equal(image->bytes(), first.bytes()));
}

TEST(DecodeWebp, TheExtensionsCaseDoesNotMatter) {
  test::TempDir dir;
  // The same bytes as the lossless test, under a mixed-case extension.
  auto image = load_bytes(dir, "photo.WebP", test::read_file_bytes(test::fixture("webp_lossless.webp")));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), 13u);
}

TEST(DecodeWebp, OtherAndDamagedContentFailsWithTheWebpDecodersMessage) {
  const Bytes lossless = test::read_file_bytes(test::fixture("webp_lossless.webp"));
  const Bytes lossy = test::read_file_bytes(test::fixture("webp_alpha.webp"));
  const Bytes animated = test::read_file_bytes(test::fixture("webp_animated.webp"));
  const auto cut = [](const Bytes& bytes, std::size_t keep) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(keep));
  };
  // Each case pairs content with the text expected in its failure. Foreign bytes count as invalid,
  // while an empty or cut file counts as ending too early. The cuts near the end leave the headers
  // whole, so those failures come from the pixel data.
  const test::Refusal cases[] = {
      {"JPEG bytes", test::read_file_bytes(test::fixture("jpeg_rgb.jpg")), "Invalid WebP data"},
      {"empty file", {}, "Unexpected end of WebP data"},
      {"lossless, cut in the pixel data", cut(lossless, lossless.size() - 10), "Unexpected end of WebP data"},
      {"lossy, cut in the pixel data", cut(lossy, lossy.size() - 30), "Unexpected end of WebP data"},
      {"animation, cut in its first frame", cut(animated, 80), "Unexpected end of WebP data"},
  };
  test::expect_each_refused(cases, "photo.webp");
}

// The lossless header claims 16384 x 16384 (3 bytes a pixel: 768 MiB).
TEST(DecodeWebp, AboveTheMemoryLimitFailsFromTheHeader) {
  Bytes bytes = test::read_file_bytes(test::fixture("webp_lossless.webp"));
  // The offsets below hold only if the VP8L chunk comes first: 12 bytes of RIFF header and 8 of
  // chunk header put the signature byte at 20 and the sizes at 21.
  ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "VP8L");
  // After the signature byte 0x2f: 14 bits width - 1, 14 bits height - 1, alpha, version.
  bytes[21] = bytes[22] = bytes[23] = 0xff;
  // The two sizes take 28 bits, three bytes and the low half of this one. Setting them all gives
  // 16383 + 1 = 16384 each way, and the OR keeps the alpha and version bits in the upper half.
  bytes[24] |= 0x0f;
  test::TempDir dir;
  // The file still holds only the small image's data, so the refusal has to come from the claimed
  // size.
  test::expect_memory_refusal(failure_of(load_bytes(dir, "huge.webp", bytes)));
}

}  // namespace
}  // namespace orlavo::bleed
