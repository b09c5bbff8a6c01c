// The size read from a header for planning is the size the decoder gives,
// also for sources stored on their side: JPEG with an Exif orientation, TIFF
// with an Orientation tag.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "bleed/formats/source_size.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;

// 24 × 16 pixels, with an APP1 Exif segment (little-endian TIFF, IFD0 with
// Orientation only) right after SOI.
Bytes jpeg_with_orientation(int orientation) {
  // Flat gray is enough, since only the dimensions are compared.
  std::vector<unsigned char> pixels(24 * 16 * 3, 128);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), 24, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0), 0);
  const Bytes plain(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  // The length 34 counts itself but not the marker: 2 + 6 for the Exif prefix + 8 for the TIFF
  // header + 2 for the entry count + 12 for the entry + 4 for the next-IFD offset. The entry is
  // tag 0x0112, type SHORT, count 1, low byte first.
  const Bytes app1{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                   0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
  Bytes file;
  file.reserve(plain.size() + app1.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // SOI fills bytes 0 and 1, so the segment goes in ahead of byte 2, where the encoder's first
    // segment starts.
    if (i == 2) {
      for (const unsigned char byte : app1) {
        file.push_back(byte);
      }
    }
    file.push_back(plain[i]);
  }
  return file;
}

// Stores the same 24 × 16 pixels whatever the orientation, so the tag alone tells the reader to
// turn them.
void write_tiff_with_orientation(const std::string& path, int orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 24);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  std::vector<unsigned char> row(24, 77);
  for (std::uint32_t y = 0; y < 16; ++y) {
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
}

TEST(OrientedSourceSize, TheHeaderSizeIsTheUprightSizeTheDecoderGives) {
  test::TempDir dir;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string jpeg = dir.file(fmt::format("o{}.jpg", orientation));
    test::write_file_bytes(jpeg, jpeg_with_orientation(orientation));
    const std::string tiff = dir.file(fmt::format("o{}.tif", orientation));
    write_tiff_with_orientation(tiff, orientation);
    for (const std::string& path : {jpeg, tiff}) {
      SCOPED_TRACE(path);
      const auto planned = read_source_size(path);
      const auto decoded = load_source(path);
      ASSERT_TRUE(planned) << planned.error().message;
      ASSERT_TRUE(decoded) << decoded.error().message;
      // Orientations 1 to 4 keep or mirror the axes, while 5 to 8 exchange them, so a stored 24 ×
      // 16 image comes out 16 × 24.
      const bool turned = orientation >= 5;
      EXPECT_EQ(decoded->width(), turned ? 16u : 24u);
      EXPECT_EQ(decoded->height(), turned ? 24u : 16u);
      // A mismatch here would have the plan made for one shape and the pixels arrive in another.
      EXPECT_EQ(planned->width, decoded->width());
      EXPECT_EQ(planned->height, decoded->height());
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
