// The JPEG writer against TurboJPEG's one-call compressor at the same quality
// and subsampling: the files must be identical, byte for byte, apart from the
// JFIF density we set; and identical again when the rows arrive while the
// image is still being made.

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "support/rows_in_the_making.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

// TurboJPEG's file for the image, with the JFIF density set as asked.
Bytes turbojpeg_file(const RasterImage& image, std::uint32_t dpi) {
  const bool gray = image.layout() == PixelLayout::Gray8;
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Bytes bytes;
  if (tjCompress2(handle, image.bytes().data(), static_cast<int>(image.width()), 0, static_cast<int>(image.height()),
                  gray ? TJPF_GRAY : TJPF_RGB, &out, &size, gray ? TJSAMP_GRAY : TJSAMP_420, 75, 0) == 0) {
    bytes.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  if (dpi != 0 && bytes.size() > 18) {
    bytes[13] = 1;
    bytes[14] = static_cast<std::uint8_t>(dpi >> 8);
    bytes[15] = static_cast<std::uint8_t>(dpi);
    bytes[16] = static_cast<std::uint8_t>(dpi >> 8);
    bytes[17] = static_cast<std::uint8_t>(dpi);
  }
  return bytes;
}

Bytes bytes_of(const ByteBuffer& buffer) { return {buffer.bytes().begin(), buffer.bytes().end()}; }

TEST(JpegEncoder, WritesTheFileTurboJpegWritesWithTheDensityAsked) {
  const struct {
    std::uint32_t width, height;
    PixelLayout layout;
    std::uint32_t dpi;
  } cases[] = {
      {1, 1, PixelLayout::Rgb8, 0},       {17, 9, PixelLayout::Rgb8, 300},  {640, 480, PixelLayout::Rgb8, 166},
      {1950, 1350, PixelLayout::Rgb8, 300}, {33, 65, PixelLayout::Gray8, 72}, {500, 301, PixelLayout::Gray8, 0},
      {40, 30, PixelLayout::Rgb8, 70000},  // more than the density fields hold: left at 1:1
  };
  for (const auto& c : cases) {
    const RasterImage image = c.layout == PixelLayout::Rgb8
                                  ? test::make_photo(c.width, c.height)
                                  : test::make_image(c.width, c.height, c.layout,
                                                     [](std::uint32_t x, std::uint32_t y, std::size_t) {
                                                       return static_cast<double>((x * 7 + y * 3) % 256);
                                                     });
    auto file = encode_jpeg(image, {.dpi = c.dpi});
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(bytes_of(*file), turbojpeg_file(image, c.dpi <= 0xFFFF ? c.dpi : 0))
        << c.width << "x" << c.height << " at " << c.dpi;
  }
}

TEST(JpegEncoder, ProfileSegmentsFollowTheJfifSegmentAndTheRestIsUnchanged) {
  const RasterImage image = test::make_photo(300, 200);
  Bytes profile(150000);  // three APP2 segments
  for (std::size_t i = 0; i < profile.size(); ++i) {
    profile[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  auto file = encode_jpeg(image, {.dpi = 300, .icc_profile = profile});
  ASSERT_TRUE(file);
  const Bytes bytes = bytes_of(*file);
  const Bytes plain = turbojpeg_file(image, 300);
  // SOI and JFIF, then the segments: marker, length, "ICC_PROFILE\0", number, count, piece.
  std::size_t at = 20;
  Bytes gathered;
  for (int segment = 1; segment <= 3; ++segment) {
    ASSERT_EQ(bytes[at], 0xFF);
    ASSERT_EQ(bytes[at + 1], 0xE2);
    const std::size_t length = bytes[at + 2] * 256u + bytes[at + 3];
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(at) + 4, bytes.begin() + static_cast<long>(at) + 16),
              std::string("ICC_PROFILE\0", 12));
    EXPECT_EQ(bytes[at + 16], segment);
    EXPECT_EQ(bytes[at + 17], 3);
    gathered.insert(gathered.end(), bytes.begin() + static_cast<long>(at) + 18,
                    bytes.begin() + static_cast<long>(at + 2 + length));
    at += 2 + length;
  }
  EXPECT_EQ(gathered, profile);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, bytes.begin()));
  EXPECT_TRUE(std::equal(plain.begin() + 20, plain.end(), bytes.begin() + static_cast<long>(at), bytes.end()));
}

using test::make_rows;

TEST(JpegEncoder, RowsStillBeingMadeWholeOrInARingGiveTheSameFileOrFailWhenTheyNeverCome) {
  const RasterImage image = test::make_photo(801, 613);
  auto whole = encode_jpeg(image, {.dpi = 300});
  ASSERT_TRUE(whole);
  for (const std::uint32_t slots : {image.height(), 16u, 37u}) {
    auto growing = RasterImage::create(image.width(), slots, image.layout());
    ASSERT_TRUE(growing);
    RowsReady ready(image.height());
    auto maker = make_rows(image, *growing, ready);
    ByteBuffer streamed;
    BufferSink sink(streamed);
    auto written = write_jpeg(ImageRows(*growing, image.height(), ready), {.dpi = 300}, sink);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(bytes_of(streamed), bytes_of(*whole)) << slots << " rows held";
  }

  RowsReady abandoned(image.height());
  abandoned.publish(100);
  abandoned.fail();
  ByteBuffer failed_bytes;
  BufferSink failed_sink(failed_bytes);
  auto failed = write_jpeg(ImageRows(image, image.height(), abandoned), {}, failed_sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), image_failure("The image to encode was not finished"));
}

}  // namespace
}  // namespace orlavo::bleed
