// Both bleed modes saved as PDF beside PNG: the prepared image carries its
// bleed in pixels, the page's boxes follow from it, and poppler renders the
// page at the print's resolution into the very pixels of the PNG (read with
// libpng). qpdf checks each file's structure.

#include <gtest/gtest.h>
#include <fmt/core.h>

#include <map>
#include <string>

#include "bleed/compose/print_job.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "support/pdf_reading.hpp"
#include "support/png_reading.hpp"
#include "support/photo_sources.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Checks the PDF writer against the PNG writer on the same prepared image. Sources come from the
// shared photo fixture, build_print_image turns one into pixels plus a record of dpi and bleeds,
// and save_prepared_image picks the format from the destination's extension. The first test
// follows a table of prints through both formats and compares page boxes and pixels; the second
// takes the resolution away and checks that the refusal leaves the directory as it was.
class PrintPdf : public test::PhotoSourceSuite {};

// One print and what it must come to. width and height are the whole output with bleed included;
// bleed_x and bleed_y are pixels on one side.
struct ModeCase {
  const char* what;
  bool outer;
  std::uint32_t source_w, source_h;
  float across, down;  // inches (outer) or pixels (inner)
  float bleed_inches;
  std::uint32_t width, height, dpi, bleed_x, bleed_y;
};

// Outer bleed is added around the size asked for: 18 in at 166 dpi is 2988 pixels, and 41 a side
// (0.25 * 166 = 41.5, cut down) makes 3070. Inner bleed lies within the pixels asked for, so 2970
// stays 2970, and its two bleeds keep the picture's proportions: 39 to 26 is 3 to 2.
TEST_F(PrintPdf, BothModesGiveBoxesFromTheirBleedAndThePngsPixels) {
  const ModeCase cases[] = {
      {"outer, 6 x 4 in at 300 dpi", true, 3000, 2000, 6, 4, 0.25f, 1950, 1350, 300, 75, 75},
      {"outer at 166 dpi", true, 3000, 2000, 18, 12, 0.25f, 3070, 2074, 166, 41, 41},
      {"outer without bleed", true, 1920, 1080, 16, 9, 0, 1920, 1080, 120, 0, 0},
      {"inner, bleeds differ across and down", false, 3000, 2000, 2970, 1980, 0.125f, 2970, 1980, 300, 39, 26},
      {"inner, 16:9", false, 1920, 1080, 1440, 810, 0.25f, 1440, 810, 300, 80, 45},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = source(c.source_w, c.source_h);
    auto prepared = c.outer
                        ? build_print_image(path, PrintMode::size, outer_mode_request(c.across, c.down, c.bleed_inches))
                        : build_print_image(path, PrintMode::pixels,
                                            inner_mode_request(static_cast<std::uint32_t>(c.across),
                                                               static_cast<std::uint32_t>(c.down), c.bleed_inches));
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->image.width(), c.width);
    EXPECT_EQ(prepared->image.height(), c.height);
    EXPECT_EQ(prepared->record.dpi, c.dpi);
    EXPECT_EQ(prepared->record.bleed_x, c.bleed_x);
    EXPECT_EQ(prepared->record.bleed_y, c.bleed_y);

    test::TempDir dir;
    const std::string png = dir.file("print.png");
    const std::string pdf = dir.file("print.pdf");
    // The PDF save below is given the prepared image itself, so the PNG is written from a clone.
    auto copy = prepared->image.clone();
    ASSERT_TRUE(copy);
    ASSERT_TRUE(save_prepared_image(path, png,
                                    PreparedImage{std::move(*copy), prepared->record}));
    auto saved = save_prepared_image(path, pdf, std::move(*prepared));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->file_path, pdf);

    test::expect_qpdf_check_passes(pdf);
    // Points per pixel. At 300 dpi, 1950 pixels are 468 pt, and a bleed of 75 puts the trim from
    // 18 to 450.
    const double pt = 72.0 / c.dpi;
    const double width = c.width * pt;
    const double height = c.height * pt;
    test::expect_box_near(pdf, "MediaBox", {0, 0, width, height});
    test::expect_box_near(pdf, "BleedBox", {0, 0, width, height});
    test::expect_box_near(pdf, "TrimBox",
                          {c.bleed_x * pt, c.bleed_y * pt, width - c.bleed_x * pt, height - c.bleed_y * pt});
    // The title is the source's file name, not that of the destination, print.pdf.
    EXPECT_EQ(test::pdf_info_field(pdf, "Title"), fmt::format("photo {}x{}.png", c.source_w, c.source_h));

    const auto expected = test::decode_png_with_libpng(test::read_file_bytes(png));
    ASSERT_TRUE(expected);
    // Rendering at the print's own dpi gives one page pixel per image pixel, so no resampling
    // blurs the comparison; a one-channel PNG is compared with a grey rendering.
    const auto rendered = test::render_pdf_page(pdf, c.dpi, expected->channels == 1, dir);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->width, expected->width);
    EXPECT_EQ(rendered->height, expected->height);
    ASSERT_EQ(rendered->channels, expected->channels);
    // Must hold before the buffers are compared sample by sample.
    ASSERT_EQ(rendered->pixels.size(), expected->pixels.size());
    EXPECT_LE(test::largest_difference(rendered->pixels, expected->pixels), 1);
  }
}

TEST_F(PrintPdf, APrintWithoutResolutionIsRefusedAndNoFileIsMade) {
  // A picture without a resolution (the saves give none to a print under 1
  // dpi; a caller of the writers may).
  const std::string path = source(10, 10);
  auto prepared = build_print_image(path, PrintMode::size, outer_mode_request(0.1f, 0.1f, 0.0f));
  ASSERT_TRUE(prepared) << prepared.error().message;

  test::TempDir dir;
  // The upper-case extension must select PDF too, as both destinations expect the same error.
  const std::string kept = dir.file("kept.PDF");
  test::write_file_bytes(kept, {'o', 'l', 'd'});
  for (const std::string& destination : {dir.file("new.pdf"), kept}) {
    SCOPED_TRACE(destination);
    auto copy = prepared->image.clone();
    ASSERT_TRUE(copy);
    // The 0 replaces the record, so this copy has no dpi while the original keeps its own for the
    // PNG save at the end.
    const auto saved = save_prepared_image(path, destination, PreparedImage{std::move(*copy), 0});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), image_failure("The image format Pdf needs the print's resolution (dpi) for its page "
                                           "size; this image has none"));
  }
  // Neither new.pdf nor a partial file may remain.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept.PDF"});
  EXPECT_EQ(test::read_file_bytes(kept), (std::vector<unsigned char>{'o', 'l', 'd'}));
  // Formats without a page size still save it.
  EXPECT_TRUE(save_prepared_image(path, dir.file("print.png"), std::move(*prepared)));
}

}  // namespace
}  // namespace orlavo::bleed
