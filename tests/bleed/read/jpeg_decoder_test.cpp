// The JPEG decoder, driven through load_source on files from ImageMagick
// (tests/fixtures/make_decoder_fixtures.sh): colour, gray and Adobe CMYK
// files against the formula they were made from, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/memory_refusal.hpp"
#include "support/decoder_checks.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << kind_name(failure.kind) << " \"" << failure.message << "\"";
}

namespace {

using Bytes = std::vector<unsigned char>;

template <class T>
Failure failure_of(const Result<T>& result) {
  return result ? general_failure("(no failure)") : result.error();
}

// The sources the fixtures were encoded from, 64 x 48.
unsigned rgb_source(std::uint32_t x, std::uint32_t y, std::size_t c) {
  const unsigned rgb[3] = {x * 4, y * 5, 40 + x + 2 * y};
  return rgb[c];
}
unsigned gray_source(std::uint32_t x, std::uint32_t y, std::size_t) { return x * 2 + y * 2; }

struct Difference {
  double mean = 0;
  unsigned largest = 0;
};

Difference difference(const RasterImage& image, unsigned (*source)(std::uint32_t, std::uint32_t, std::size_t)) {
  Difference d;
  const auto samples = image.samples<std::uint8_t>();
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      for (std::size_t c = 0; c < image.channels(); ++c, ++i) {
        const unsigned diff = static_cast<unsigned>(std::abs(int(samples[i]) - int(source(x, y, c))));
        d.mean += diff;
        d.largest = std::max(d.largest, diff);
      }
    }
  }
  d.mean /= static_cast<double>(samples.size());
  return d;
}

Result<RasterImage> load_bytes(const test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  test::write_file_bytes(dir.file(name), bytes);
  return load_source(dir.file(name));
}

TEST(DecodeJpeg, ColourGrayAndCmykFilesDecodeCloseToTheirSource) {
  const struct {
    const char* fixture;
    PixelLayout layout;
    unsigned (*source)(std::uint32_t, std::uint32_t, std::size_t);
  } cases[] = {
      {"jpeg_rgb.jpg", PixelLayout::Rgb8, rgb_source},
      {"jpeg_gray.jpg", PixelLayout::Gray8, gray_source},
      // Adobe CMYK (stored as YCCK, inks inverted), as print work flows write them.
      {"jpeg_cmyk.jpg", PixelLayout::Rgb8, rgb_source},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto image = load_source(test::fixture(c.fixture));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(layout_name(image->layout()), layout_name(c.layout));
    ASSERT_EQ(image->width(), 64u);
    ASSERT_EQ(image->height(), 48u);
    const Difference d = difference(*image, c.source);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.largest, 6u);
  }
}

TEST(DecodeJpeg, TheExtensionsCaseDoesNotMatter) {
  test::TempDir dir;
  for (const char* name : {"photo.JpEg", "photo.JPG", "photo.jfif"}) {
    SCOPED_TRACE(name);
    std::filesystem::copy_file(test::fixture("jpeg_rgb.jpg"), dir.file(name));
    auto image = load_source(dir.file(name));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->layout(), PixelLayout::Rgb8);
    EXPECT_EQ(image->width(), 64u);
  }
}

TEST(DecodeJpeg, OtherContentFailsWithTheJpegDecodersMessage) {
  const test::Refusal cases[] = {
      {"PNG bytes", test::read_file_bytes(test::fixture("png_rgb16.png")), "Not a JPEG file: starts with 0x89 0x50"},
      {"empty file", {}, "Premature end of JPEG file"},
  };
  test::expect_each_refused(cases, "photo.jpg");
}

// A truncated JPEG would decode "successfully" with grey rows below the cut;
// here it must fail instead.
TEST(DecodeJpeg, TruncatedFilesFail) {
  const Bytes whole = test::read_file_bytes(test::fixture("jpeg_rgb.jpg"));
  const auto cut = [&](std::size_t keep) { return Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)); };
  test::TempDir dir;
  for (const std::size_t keep : {std::size_t{40}, whole.size() / 2, whole.size() - 2}) {
    SCOPED_TRACE(keep);
    const auto result = load_bytes(dir, "cut.jpg", cut(keep));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FailureKind::Image);
    EXPECT_FALSE(result.error().message.empty());
  }
  EXPECT_EQ(failure_of(load_bytes(dir, "half.jpg", cut(whole.size() / 2))), image_failure("Premature end of JPEG file"));
}

// The frame header (SOF) claims 60000 x 60000: refused before any pixel is decoded.
TEST(DecodeJpeg, AboveTheMemoryLimitFailsFromTheHeader) {
  Bytes bytes = test::read_file_bytes(test::fixture("jpeg_gray.jpg"));
  std::size_t at = 2;  // marker segments after SOI: FF xx, a 16-bit length, data
  while (at + 4 < bytes.size() && !(bytes[at + 1] >= 0xc0 && bytes[at + 1] <= 0xc2)) {
    at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
  }
  ASSERT_LT(at + 8, bytes.size());
  // FF Cn, length (2), precision (1), height (2), width (2)
  bytes[at + 5] = bytes[at + 7] = 0xea;
  bytes[at + 6] = bytes[at + 8] = 0x60;
  test::TempDir dir;
  test::expect_memory_refusal(failure_of(load_bytes(dir, "huge.jpg", bytes)));
}

}  // namespace
}  // namespace orlavo::bleed
