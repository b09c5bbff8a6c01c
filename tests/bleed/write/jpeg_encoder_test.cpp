// The JPEG writer against one pass of libjpeg over the whole image with the
// settings of TurboJPEG's one-call compressor and a restart marker every MCU
// row: the files must be identical, byte for byte, for any number of threads
// compressing segments at once, and identical again when the rows arrive
// while the image is still being made. Decoded, they are TurboJPEG's own
// file's pixels (the markers change nothing in them).

#include <gtest/gtest.h>
#include <turbojpeg.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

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

// One pass of libjpeg over the whole image, a restart every MCU row, the
// JFIF density as asked.
Bytes one_pass_file(const RasterImage& image, std::uint32_t dpi, bool subsampling = true) {
  const bool gray = image.layout() == PixelLayout::Gray8;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = image.width();
  info.image_height = image.height();
  info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  info.input_components = gray ? 1 : 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 75, TRUE);
  info.dct_method = JDCT_IFAST;
  if (!gray && !subsampling) {
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
  }
  info.restart_in_rows = 1;
  if (dpi != 0 && dpi <= 0xFFFF) {
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(dpi);
    info.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&info, TRUE);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(image.row(y));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// TurboJPEG's own file for the image (no restart markers), 4:2:0 or gray.
Bytes turbojpeg_file(const RasterImage& image) {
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
  return bytes;
}

// The pixels TurboJPEG decodes from a file, as RGB.
Bytes decoded(const Bytes& file) {
  tjhandle handle = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colours = 0;
  Bytes pixels;
  if (tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling, &colours) == 0) {
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (tjDecompress2(handle, file.data(), file.size(), pixels.data(), width, 0, height, TJPF_RGB, 0) != 0) {
      pixels.clear();
    }
  }
  tjDestroy(handle);
  return pixels;
}

Bytes bytes_of(const ByteBuffer& buffer) { return {buffer.bytes().begin(), buffer.bytes().end()}; }

// What the encoder is asked for: the resolution, the threads it may use,
// the subsampling and the profile.
EncodeOptions options(std::uint32_t dpi, unsigned threads, bool subsampling = true,
                      std::vector<std::uint8_t> icc_profile = {}) {
  EncodeOptions asked;
  asked.dpi = dpi;
  asked.jpeg_subsampling = subsampling;
  asked.icc_profile = std::move(icc_profile);
  asked.threads = threads;
  return asked;
}

RasterImage test_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  return layout == PixelLayout::Rgb8 ? test::make_photo(width, height)
                                     : test::make_image(width, height, layout,
                                                        [](std::uint32_t x, std::uint32_t y, std::size_t) {
                                                          return static_cast<double>((x * 7 + y * 3) % 256);
                                                        });
}

TEST(JpegEncoder, SegmentsOnAnyNumberOfThreadsJoinIntoTheFileOfOnePass) {
  const struct {
    std::uint32_t width, height;
    PixelLayout layout;
    std::uint32_t dpi;
    bool subsampling;
  } cases[] = {
      {1, 1, PixelLayout::Rgb8, 0, true},
      {17, 9, PixelLayout::Rgb8, 300, true},
      {640, 480, PixelLayout::Rgb8, 166, true},     // segments of 128 rows and a short last one
      {300, 256, PixelLayout::Rgb8, 300, true},     // a whole number of segments
      {300, 129, PixelLayout::Rgb8, 300, true},     // a last segment of one row
      {1950, 1350, PixelLayout::Rgb8, 300, true},
      {401, 397, PixelLayout::Rgb8, 300, false},    // 4:4:4: MCU rows of 8
      {33, 65, PixelLayout::Gray8, 72, true},
      {500, 301, PixelLayout::Gray8, 0, true},
      {40, 30, PixelLayout::Rgb8, 70000, true},  // more than the density fields hold: left at 1:1
  };
  for (const auto& c : cases) {
    const RasterImage image = test_image(c.width, c.height, c.layout);
    const Bytes expected = one_pass_file(image, c.dpi, c.subsampling);
    for (const unsigned threads : {1u, 2u, 7u}) {
      auto file = encode_jpeg(image, options(c.dpi, threads, c.subsampling));
      ASSERT_TRUE(file) << file.error().message;
      EXPECT_EQ(bytes_of(*file), expected) << c.width << "x" << c.height << " at " << c.dpi << " on " << threads;
    }
  }
}

TEST(JpegEncoder, DecodesToThePixelsOfTurboJpegsOwnFile) {
  for (const auto& [width, height, layout] : {std::tuple{1950u, 1350u, PixelLayout::Rgb8},
                                              std::tuple{333u, 700u, PixelLayout::Gray8}}) {
    const RasterImage image = test_image(width, height, layout);
    auto file = encode_jpeg(image, options(0, 7));
    ASSERT_TRUE(file);
    const Bytes ours = decoded(bytes_of(*file));
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, decoded(turbojpeg_file(image))) << width << "x" << height;
  }
}

TEST(JpegEncoder, ProfileSegmentsFollowTheJfifSegmentAndTheRestIsUnchanged) {
  const RasterImage image = test::make_photo(300, 200);
  Bytes profile(150000);  // three APP2 segments
  for (std::size_t i = 0; i < profile.size(); ++i) {
    profile[i] = static_cast<std::uint8_t>(i * 31 + 7);
  }
  auto file = encode_jpeg(image, options(300, 2, true, profile));
  ASSERT_TRUE(file);
  const Bytes bytes = bytes_of(*file);
  const Bytes plain = one_pass_file(image, 300);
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
  auto whole = encode_jpeg(image, {{.dpi = 300}});
  ASSERT_TRUE(whole);
  for (const std::uint32_t slots : {image.height(), 16u, 37u, 300u}) {
    for (const unsigned threads : {1u, 2u, 7u}) {
      auto growing = RasterImage::create(image.width(), slots, image.layout());
      ASSERT_TRUE(growing);
      RowsReady ready(image.height());
      auto maker = make_rows(image, *growing, ready);
      ByteBuffer streamed;
      BufferSink sink(streamed);
      auto written = write_jpeg(ImageRows(*growing, image.height(), ready), options(300, threads), sink);
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(bytes_of(streamed), bytes_of(*whole)) << slots << " rows held, " << threads << " threads";
    }
  }

  RowsReady abandoned(image.height());
  abandoned.publish(100);
  abandoned.fail();
  ByteBuffer failed_bytes;
  BufferSink failed_sink(failed_bytes);
  auto failed = write_jpeg(ImageRows(image, image.height(), abandoned), options(0, 7), failed_sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), image_failure("The image to encode was not finished"));
}

}  // namespace
}  // namespace orlavo::bleed
