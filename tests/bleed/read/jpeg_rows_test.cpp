// The JPEG row source must accept, refuse and decode exactly as the whole
// JPEG decoder does: same pixels, same failures with the same texts.
#include "bleed/read/jpeg_rows.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "support/memory_refusal.hpp"
#include "support/jpeg_files.hpp"
#include "support/row_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::compress;
using test::with_orientation;

constexpr test::RowReader kJpegRows{decode_jpeg, open_jpeg_rows};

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
  const auto rows = test::decode_by_rows(kJpegRows, path, 7);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->image.width(), 41u);
  EXPECT_EQ(rows->image.height(), 70u);
}

}  // namespace
}  // namespace orlavo::bleed
