// What the readers and the writers of TIFF and JPEG share: a TIFF written
// into a sink through libtiff's client procedures reads back through the same
// procedures with its tags; libtiff's and libjpeg's failures come back as
// their own texts, never on stderr; a sink's failure says more than libtiff.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bleed/codec/jpeg_errors.hpp"
#include "bleed/codec/tiff_io.hpp"
#include "bleed/write/encoders.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

TEST(TiffIo, AWrittenFileReadsBackThroughTheSameProceduresWithItsTags) {
  const RasterImage image = test::make_photo(37, 23);
  const std::vector<std::uint8_t> profile(600, 0x5A);
  ByteBuffer bytes;
  BufferSink sink(bytes);
  ASSERT_TRUE(write_tiff(ImageRows(image), {{.dpi = 300, .icc_profile = profile}}, sink));

  TiffStream stream;
  stream.bytes = bytes.bytes();
  const TiffHandle tif = open_tiff_stream(stream, "written.tif", "r");
  ASSERT_TRUE(tif) << tiff_failure(stream, "not opened").message;
  float resolution = 0;
  ASSERT_EQ(TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &resolution), 1);
  EXPECT_EQ(resolution, 300.0f);
  EXPECT_EQ(tiff_icc_profile(tif.get()), profile);
  EXPECT_EQ(tiff_orientation(tif.get()), ORIENTATION_TOPLEFT);
  std::vector<std::uint8_t> row(image.row_bytes());
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    ASSERT_EQ(TIFFReadScanline(tif.get(), row.data(), y, 0), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(image.row(y), image.row(y) + image.row_bytes()), row) << "row " << y;
  }
}

TEST(TiffIo, FailuresAreLibtiffsTextOrTheSinksOwn) {
  // Not a TIFF: libtiff's own error text, kept for this file.
  const std::vector<std::uint8_t> junk(64, 0x42);
  TiffStream stream;
  stream.bytes = junk;
  EXPECT_FALSE(open_tiff_stream(stream, "junk.tif", "r"));
  const std::string text = tiff_failure(stream, "fallback").message;
  EXPECT_NE(text, "fallback");
  EXPECT_NE(text.find("Not a TIFF"), std::string::npos) << text;

  // No error at all: the fallback.
  EXPECT_EQ(tiff_failure(TiffStream{}, "The TIFF image could not be finished"),
            image_failure("The TIFF image could not be finished"));
}

// A JPEG cut off two thirds of the way through its scan.
std::vector<std::uint8_t> truncated_jpeg() {
  const RasterImage image = test::make_photo(96, 96);
  ByteBuffer bytes;
  BufferSink sink(bytes);
  EXPECT_TRUE(write_jpeg(ImageRows(image), {}, sink));
  return {bytes.bytes().begin(), bytes.bytes().begin() + static_cast<long>(bytes.size() * 2 / 3)};
}

// Reads the whole image under the manager; false with the text kept when libjpeg failed.
bool decode_all(const std::vector<std::uint8_t>& file, LibjpegErrors& errors, bool warnings_fail) {
  jpeg_decompress_struct info{};
  // Made before the setjmp, so that a longjmp back to it skips no destructor.
  std::vector<JSAMPLE> row(4096);
  info.err = libjpeg_error_manager(errors, warnings_fail);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  JSAMPROW rows[1] = {row.data()};
  while (info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(LibjpegErrors, ErrorsAndWhereAskedWarningsEndTheCallWithLibjpegsText) {
  const std::vector<std::uint8_t> junk(64, 0x42);
  LibjpegErrors not_jpeg;
  EXPECT_FALSE(decode_all(junk, not_jpeg, false));
  EXPECT_EQ(libjpeg_failure(not_jpeg, "fallback").message, "Not a JPEG file: starts with 0x42 0x42");

  // A truncated file is a warning: read to its end as grey, or a failure with the warning's text.
  const auto truncated = truncated_jpeg();
  LibjpegErrors lenient;
  EXPECT_TRUE(decode_all(truncated, lenient, false));
  LibjpegErrors strict;
  EXPECT_FALSE(decode_all(truncated, strict, true));
  EXPECT_EQ(libjpeg_failure(strict, "fallback").message, "Premature end of JPEG file");

  // The first failure's text stays; none kept gives the fallback.
  LibjpegErrors kept;
  keep_libjpeg_failure(kept, "No space left on device");
  keep_libjpeg_failure(kept, "a later text");
  EXPECT_EQ(libjpeg_failure(kept, "fallback").message, "No space left on device");
  EXPECT_EQ(libjpeg_failure(LibjpegErrors{}, "The JPEG data could not be decoded").message,
            "The JPEG data could not be decoded");
}

TEST(TurboJpegFailure, TheTextLosesTurboJpegsFunctionName) {
  tjhandle handle = tjInitDecompress();
  const std::vector<std::uint8_t> junk(64, 0x42);
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  ASSERT_NE(tjDecompressHeader3(handle, junk.data(), junk.size(), &width, &height, &subsampling, &colorspace), 0);
  const std::string text = turbojpeg_failure(handle).message;
  tjDestroy(handle);
  EXPECT_EQ(text.rfind("tj", 0), std::string::npos) << text;
  EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace orlavo::bleed
