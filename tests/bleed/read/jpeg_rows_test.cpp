// The JPEG row source must accept, refuse and decode exactly as the whole
// JPEG decoder does: same pixels, same failures with the same texts.
#include "bleed/read/jpeg_rows.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "support/memory_refusal.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

Result<RasterImage> decode_whole(const std::string& path) {
  auto file = SourceFile::open(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  return decode_jpeg(*file);
}

Result<RasterImage> decode_by_rows(const std::string& path) {
  auto file = SourceFile::open(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  auto rows = open_jpeg_rows(std::move(*file));
  if (!rows) {
    return std::unexpected(rows.error());
  }
  auto image = RasterImage::create((*rows)->width(), (*rows)->height(), (*rows)->layout());
  if (!image) {
    return image;
  }
  if (auto read = read_all_rows(**rows, *image); !read) {
    return std::unexpected(read.error());
  }
  return image;
}

// A JPEG made by TurboJPEG from a textured image.
std::vector<std::uint8_t> compress(std::uint32_t width, std::uint32_t height, int subsampling, int flags,
                                   bool gray = false) {
  const RasterImage photo = test::make_photo(width, height);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle, photo.bytes().data(), static_cast<int>(width), 0, static_cast<int>(height),
                                 TJPF_RGB, &out, &size, gray ? TJSAMP_GRAY : subsampling, 85, flags);
  std::vector<std::uint8_t> bytes;
  if (status == 0) {
    bytes.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// APPn segments of `size` bytes each inserted after the start-of-image marker,
// so the header reaches far into the file.
std::vector<std::uint8_t> with_large_segments(std::vector<std::uint8_t> jpeg, int count, std::size_t size) {
  std::vector<std::uint8_t> segments;
  for (int i = 0; i < count; ++i) {
    segments.push_back(0xFF);
    segments.push_back(0xE5);
    segments.push_back(static_cast<std::uint8_t>((size + 2) >> 8));
    segments.push_back(static_cast<std::uint8_t>(size + 2));
    segments.insert(segments.end(), size, static_cast<std::uint8_t>(i));
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  return jpeg;
}

// An Exif APP1 segment whose only tag is the orientation, after the start-of-image marker.
std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpeg, std::uint8_t orientation) {
  const std::vector<std::uint8_t> exif = {
      0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,          // marker, length, identifier
      'I', 'I', 42, 0, 8, 0, 0, 0,                             // little-endian TIFF header, IFD at 8
      1, 0,                                                    // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0,      // Orientation, SHORT, 1, value
      0, 0, 0, 0};                                             // no next IFD
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

void expect_same(const std::string& path, const std::string& what) {
  const auto whole = decode_whole(path);
  const auto rows = decode_by_rows(path);
  ASSERT_EQ(whole.has_value(), rows.has_value()) << what << ": " << (whole ? rows.error() : whole.error()).message;
  if (!whole) {
    EXPECT_EQ(rows.error().kind, whole.error().kind) << what;
    EXPECT_EQ(rows.error().message, whole.error().message) << what;
    return;
  }
  ASSERT_EQ(rows->width(), whole->width()) << what;
  ASSERT_EQ(rows->height(), whole->height()) << what;
  ASSERT_EQ(rows->layout(), whole->layout()) << what;
  EXPECT_EQ(std::memcmp(rows->bytes().data(), whole->bytes().data(), whole->bytes().size()), 0) << what;
}

struct Variant {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Variant> variants() {
  return {
      {"4:2:0", compress(203, 117, TJSAMP_420, 0)},
      {"4:2:2", compress(64, 49, TJSAMP_422, 0)},
      {"4:4:4", compress(33, 70, TJSAMP_444, 0)},
      {"4:4:0", compress(40, 41, TJSAMP_440, 0)},
      {"gray", compress(57, 31, TJSAMP_GRAY, 0, true)},
      {"progressive", compress(150, 90, TJSAMP_420, TJFLAG_PROGRESSIVE)},
      {"header past the first read", with_large_segments(compress(90, 60, TJSAMP_420, 0), 3, 60000)},
      {"one pixel", compress(1, 1, TJSAMP_420, 0)},
      {"turned a quarter (Exif 6)", with_orientation(compress(70, 41, TJSAMP_420, 0), 6)},
      {"mirrored (Exif 2)", with_orientation(compress(33, 20, TJSAMP_444, 0), 2)},
      {"library fixture RGB", test::read_file_bytes(test::fixture("jpeg_rgb.jpg"))},
      {"library fixture gray", test::read_file_bytes(test::fixture("jpeg_gray.jpg"))},
      {"library fixture CMYK", test::read_file_bytes(test::fixture("jpeg_cmyk.jpg"))},
  };
}

TEST(JpegRows, EveryVariantDecodesToTheWholeDecodersPixels) {
  test::TempDir dir;
  for (const auto& variant : variants()) {
    ASSERT_FALSE(variant.bytes.empty()) << variant.name;
    const std::string path = dir.file("v.jpg");
    test::write_file_bytes(path, variant.bytes);
    expect_same(path, variant.name);
  }
}

TEST(JpegRows, DamagedFilesFailWithTheWholeDecodersText) {
  test::TempDir dir;
  for (const auto& variant : variants()) {
    const auto& bytes = variant.bytes;
    // Cuts through the header, the scans and the end marker.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{20}, bytes.size() / 3,
                                   bytes.size() / 2, bytes.size() - 200, bytes.size() - 2, bytes.size() - 1}) {
      if (keep > bytes.size()) {
        continue;
      }
      const std::string path = dir.file("cut.jpg");
      test::write_file_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
      expect_same(path, std::string(variant.name) + " cut to " + std::to_string(keep));
    }
    // Garbage in the middle of the entropy-coded data.
    std::vector<std::uint8_t> corrupt = bytes;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40 && i + 2 < corrupt.size(); ++i) {
      corrupt[i] = static_cast<std::uint8_t>(i * 37);
    }
    const std::string path = dir.file("corrupt.jpg");
    test::write_file_bytes(path, corrupt);
    expect_same(path, std::string(variant.name) + " corrupted");
  }
  const std::string png = test::write_photo_png(dir.file("not.jpg"), 4, 4);
  expect_same(png, "PNG bytes");
}

TEST(JpegRows, TheSizeLimitAppliesBeforeAnyPixel) {
  test::TempDir dir;
  const std::string path = dir.file("big.jpg");
  test::write_file_bytes(path, compress(300, 200, TJSAMP_420, 0));
  auto file = SourceFile::open(path, DecodeLimits{.max_source_bytes = 300 * 200 * 3 - 1});
  ASSERT_TRUE(file);
  auto rows = open_jpeg_rows(std::move(*file));
  ASSERT_FALSE(rows);
  test::expect_memory_refusal(rows.error());
}

}  // namespace
}  // namespace orlavo::bleed

namespace orlavo::bleed {
namespace {

TEST(JpegRows, ATurnedPhotoComesUprightWithWidthAndHeightSwapped) {
  test::TempDir dir;
  const std::string path = dir.file("turned.jpg");
  test::write_file_bytes(path, with_orientation(compress(70, 41, TJSAMP_420, 0), 6));
  const auto rows = decode_by_rows(path);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->width(), 41u);
  EXPECT_EQ(rows->height(), 70u);
}

}  // namespace
}  // namespace orlavo::bleed
