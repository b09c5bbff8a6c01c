// The general writer's PDF: chosen by the extension in any letter case, and
// refused for an image without a resolution after the extension's own
// failures but before any file is made. qpdf checks what is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bleed/formats/general_writer.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

RasterImage small_image() {
  return test::make_image(30, 20, PixelLayout::Rgb8, [](std::uint32_t x, std::uint32_t y, std::size_t c) {
    return static_cast<double>((37 * x + 91 * y + 53 * c) % 256);
  });
}

TEST(PdfOutput, TheExtensionInAnyLetterCaseWritesAPdf) {
  test::TempDir dir;
  for (const char* name : {"print.pdf", "PRINT.PDF", "print.Pdf"}) {
    SCOPED_TRACE(name);
    const std::string destination = dir.file(name);
    ASSERT_TRUE(write_image_by_extension(destination, small_image(), {{.dpi = 300, .bleed_x = 3, .bleed_y = 2}}));
    test::expect_qpdf_check_passes(destination);
    test::expect_box_near(destination, "TrimBox", {0.72, 0.48, 6.48, 4.32});
  }
}

TEST(PdfOutput, WithoutResolutionItFailsAfterTheExtensionsFailuresAndBeforeAnyFile) {
  test::TempDir dir;
  const std::string no_resolution =
      "The image format Pdf needs the print's resolution (dpi) for its page size; this image has none";
  const struct {
    std::string destination;
    std::uint32_t dpi;
    std::string message;
    FailureKind kind = FailureKind::Image;
  } cases[] = {
      {dir.file("print"), 0, "The image format could not be determined"},
      {dir.file("print.pdfx"), 0, "The file extension pdfx was not recognized as an image format"},
      {dir.file("print.pdf"), 0, no_resolution},
      // A file that could not even be made is not tried without a resolution,
      {dir.file("missing folder/print.pdf"), 0, no_resolution},
      // and with one, that is the failure.
      {dir.file("missing folder/print.pdf"), 300, os_error_text(ENOENT), FailureKind::Io},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    const auto written = write_image_by_extension(c.destination, small_image(), {{.dpi = c.dpi}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), (Failure{c.kind, c.message}));
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace orlavo::bleed
