// The SVG and PDF readers: the size a drawing counts as (its own physical size
// at 300 dpi), its pixels against the libraries' own tools (rsvg-convert,
// pdftoppm) on files those tools make here, rendering at another size
// instead of resampling, librsvg's refusal of files outside the document's
// folder, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/formats/source_size.hpp"
#include "bleed/read/vector_rows.hpp"
#include "support/pdf_reading.hpp"
#include "support/png_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string svg(const std::string& size_attributes, const std::string& body = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
         size_attributes + ">" + body + "</svg>";
}

// Something to compare: flat colours, a gradient, curves, strokes and text.
const std::string kDrawing =
    "<defs><linearGradient id='g'><stop offset='0' stop-color='#0060ff'/><stop offset='1' "
    "stop-color='#ff8000'/></linearGradient></defs>"
    "<rect width='85' height='55' fill='#ffd200'/><rect x='5' y='5' width='40' height='20' fill='url(#g)'/>"
    "<circle cx='62' cy='28' r='14' fill='#c02020' stroke='#202020' stroke-width='1.5'/>"
    "<path d='M5 50 C 20 30, 40 60, 80 45' fill='none' stroke='#103080' stroke-width='2'/>"
    "<text x='6' y='42' font-family='DejaVu Sans' font-size='7'>Orlavo 85 x 55</text>";

std::string card_svg() { return svg("width='85mm' height='55mm' viewBox='0 0 85 55'", kDrawing); }
// The same drawing on a page of whole pixels at 300 dpi (1050 × 600), so
// that the tools' page and ours are scaled alike.
std::string whole_pixel_svg() { return svg("width='3.5in' height='2in' viewBox='0 0 87.5 50'", kDrawing); }

// Every row at the source's size (after render_at, when asked), as 8-bit RGB.
RasterImage read_rows(RowSource& rows) {
  auto image = RasterImage::create(rows.width(), rows.height(), rows.layout());
  EXPECT_TRUE(image);
  EXPECT_TRUE(read_all_rows(rows, *image));
  return std::move(*image);
}

struct Difference {
  int largest = 0;
  double mean = 0;
};

Difference compare(const RasterImage& ours, const test::DecodedPng& theirs) {
  Difference difference;
  EXPECT_EQ(theirs.channels, 3u);
  const auto samples = ours.bytes();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < samples.size() && i < theirs.pixels.size(); ++i) {
    const int d = std::abs(int{samples[i]} - int{theirs.pixels[i]});
    difference.largest = std::max(difference.largest, d);
    total += d;
  }
  difference.mean = static_cast<double>(total) / static_cast<double>(samples.size());
  return difference;
}

std::optional<test::DecodedPng> png_from(const std::string& path) {
  return test::decode_png_with_libpng(test::read_file_bytes(path));
}

TEST(DrawingSize, TheDocumentsOwnSizeAt300Dpi) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string text;
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      // 85 × 55 mm, the card: 1003.9 × 649.6 pixels.
      {"card.svg", card_svg(), 1004, 650},
      {"inches.svg", svg("width='3.5in' height='2in'"), 1050, 600},
      // 1181.1 × 590.6: rounded up, as rsvg-convert and pdftoppm size a page.
      {"centimetres.svg", svg("width='10cm' height='5cm'"), 1182, 591},
      {"points.svg", svg("width='72pt' height='36pt'"), 300, 150},
      {"picas.svg", svg("width='6pc' height='3pc'"), 300, 150},
      // CSS pixels are 96 an inch, with or without their unit.
      {"pixels.svg", svg("width='96px' height='48'"), 300, 150},
      // No width and height (or a percentage): the viewBox in CSS pixels.
      {"view-box.svg", svg("viewBox='0 0 192 96'"), 600, 300},
      {"percent.svg", svg("width='100%' height='100%' viewBox='0 0 192 96'"), 600, 300},
      // One length: the other from the viewBox's proportions.
      {"width-only.svg", svg("width='2in' viewBox='0 0 200 100'"), 600, 300},
      {"compressed.svgz", "", 1004, 650},
  };
  write_text(dir.file("card-source.svg"), card_svg());
  ASSERT_EQ(test::run_tool({"sh", "-c", "gzip -c " + dir.file("card-source.svg") + " > " + dir.file("compressed.svgz")})
                .exit_code,
            0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.text.empty()) write_text(dir.file(c.name), c.text);
    const auto size = read_source_size(dir.file(c.name));
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    auto rows = open_source_rows(dir.file(c.name));
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)->width(), c.width);
    EXPECT_EQ((*rows)->height(), c.height);
    EXPECT_EQ((*rows)->layout(), PixelLayout::Rgb8);
  }
}

// A5 made by rsvg-convert, then the same page with 3 mm (8.504 pt) more in
// its MediaBox: with a TrimBox and a BleedBox of A5 the trim is its size and
// what is rendered; with the BleedBox reaching 3 mm beyond the trim the page
// already has its bleed: the BleedBox is rendered and the bleed is told.
TEST(DrawingSize, APdfPageIsItsTrimBoxOrWithItsBleedItsBleedBox) {
  test::TempDir dir;
  write_text(dir.file("a5.svg"), svg("width='148mm' height='210mm'", "<rect width='100%' height='100%' fill='#ddd'/>"));
  const auto made = test::run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file("a5.pdf"), dir.file("a5.svg")});
  ASSERT_EQ(made.exit_code, 0) << made.out;
  const std::string media = "/MediaBox [ -8.504 -8.504 428.032 603.780 ] /TrimBox [ 0 0 419.528 595.276 ] ";
  const auto boxed = [&](const std::string& name, const std::string& bleed_box) {
    const auto run = test::run_tool(
        {"sh", "-c",
         "qpdf --qdf --object-streams=disable " + dir.file("a5.pdf") + " - | sed -z -e 's|/MediaBox \\[[^]]*\\]|" +
             media + "/BleedBox " + bleed_box + "|' | fix-qdf > " + dir.file(name)});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    test::expect_box_near(dir.file(name), "MediaBox", {-8.5, -8.5, 428.03, 603.78});
  };
  boxed("trimmed.pdf", "[ 0 0 419.528 595.276 ]");
  boxed("bled.pdf", "[ -8.504 -8.504 428.032 603.780 ]");
  const struct {
    const char* name;
    std::uint32_t width, height;
    double bleed_inches;
  } cases[] = {
      // 148 × 210 mm at 300 dpi: 1748.03 × 2480.3 pixels, rounded up.
      {"a5.pdf", 1749, 2481, 0},
      {"trimmed.pdf", 1749, 2481, 0},
      // 154 × 216 mm: 1818.9 × 2551.2.
      {"bled.pdf", 1819, 2552, 8.504 / 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = read_source_size(dir.file(c.name));
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
    EXPECT_NEAR(size->bleed_inches, c.bleed_inches, 1e-6);
    // The page's grey to its corners: the box, no white paper around it.
    auto rows = open_source_rows(dir.file(c.name));
    ASSERT_TRUE(rows);
    const RasterImage page = read_rows(**rows);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {c.width - 1, c.height - 1}, {0u, c.height - 1}}) {
      EXPECT_EQ(test::sample_at<std::uint8_t>(page, x, y, 0), c.bleed_inches > 0 ? 0xff : 0xdd) << x << "," << y;
    }
  }
}

// Our reader renders at the size the tool chose (both tools round the page
// up to whole pixels), which is also the render at a size asked for.
TEST(DrawingPixels, AnSvgAsRsvgConvertDrawsIt) {
  test::TempDir dir;
  write_text(dir.file("card.svg"), whole_pixel_svg());
  const auto drawn = test::run_tool(
      {"rsvg-convert", "-d", "300", "-p", "300", "-b", "white", "-o", dir.file("theirs.png"), dir.file("card.svg")});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out;
  const auto theirs = png_from(dir.file("theirs.png"));
  ASSERT_TRUE(theirs);
  auto rows = open_source_rows(dir.file("card.svg"));
  ASSERT_TRUE(rows);
  ASSERT_TRUE((*rows)->render_at(theirs->width, theirs->height));
  ASSERT_EQ((*rows)->width(), theirs->width);
  const RasterImage ours = read_rows(**rows);
  // rsvg-convert may write an alpha channel (opaque over its white
  // background); the same librsvg draws both.
  std::optional<test::DecodedPng> rgb = theirs;
  if (theirs->channels == 4) {
    rgb->channels = 3;
    rgb->pixels.clear();
    for (std::size_t i = 0; i < theirs->pixels.size(); i += 4) {
      rgb->pixels.insert(rgb->pixels.end(), theirs->pixels.begin() + i, theirs->pixels.begin() + i + 3);
    }
  }
  const Difference difference = compare(ours, *rgb);
  EXPECT_LE(difference.largest, 2);
  EXPECT_LT(difference.mean, 0.01);
}

TEST(DrawingPixels, APdfPageAsPdftoppmDrawsIt) {
  test::TempDir dir;
  write_text(dir.file("card.svg"), whole_pixel_svg());
  ASSERT_EQ(test::run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file("card.pdf"), dir.file("card.svg")}).exit_code, 0);
  const auto theirs = test::render_pdf_page(dir.file("card.pdf"), 300, false, dir);
  ASSERT_TRUE(theirs);
  auto rows = open_source_rows(dir.file("card.pdf"));
  ASSERT_TRUE(rows);
  ASSERT_TRUE((*rows)->render_at(theirs->width, theirs->height));
  const RasterImage ours = read_rows(**rows);
  const Difference difference = compare(ours, *theirs);
  EXPECT_LE(difference.largest, 2);
  EXPECT_LT(difference.mean, 0.01);
}

// A black half and a white half split on a whole pixel at 300 dpi, read at
// twice and at a third of that: the edge is one pixel wide at either size, as
// a drawing rendered there gives and pixels resampled from 300 dpi never do.
TEST(DrawingPixels, ADrawingIsRenderedAtTheSizeAskedNotResampled) {
  test::TempDir dir;
  const std::string halves = svg("width='1in' height='0.5in' viewBox='0 0 300 150'",
                                 "<rect width='300' height='150' fill='white'/><rect width='150' height='150'/>");
  write_text(dir.file("halves.svg"), halves);
  write_text(dir.file("halves-source.svg"), halves);
  ASSERT_EQ(test::run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file("halves.pdf"), dir.file("halves-source.svg")})
                .exit_code,
            0);
  for (const char* name : {"halves.svg", "halves.pdf"}) {
    for (const std::uint32_t width : {600u, 100u}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(width));
      auto rows = open_source_rows(dir.file(name));
      ASSERT_TRUE(rows);
      ASSERT_TRUE((*rows)->render_at(width, width / 2));
      const RasterImage image = read_rows(**rows);
      const std::uint32_t y = width / 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        const int expected = x < width / 2 ? 0 : 255;
        EXPECT_NEAR(test::sample_at<std::uint8_t>(image, x, y, 1), expected, 2) << x;
      }
    }
  }
}

TEST(DrawingPixels, RenderAtIsRefusedOnceRowsAreReadOrBeyondTheLimits) {
  test::TempDir dir;
  write_text(dir.file("card.svg"), card_svg());
  auto rows = open_source_rows(dir.file("card.svg"), {.max_rendered_pixels = 1'000'000});
  ASSERT_TRUE(rows);
  EXPECT_FALSE((*rows)->render_at(2000, 1000));          // two million pixels
  EXPECT_FALSE((*rows)->render_at(kMaxDrawingSide + 1, 1));
  EXPECT_EQ((*rows)->width(), 1004u);
  ASSERT_TRUE((*rows)->render_at(1000, 640));
  std::vector<std::uint8_t> row(1000 * 3);
  std::uint8_t* pointers[] = {row.data()};
  ASSERT_TRUE((*rows)->read_rows(pointers));
  EXPECT_FALSE((*rows)->render_at(500, 320));
  EXPECT_EQ((*rows)->width(), 1000u);
  EXPECT_EQ((*rows)->height(), 640u);
}

// The banded rows are the whole decode's, for bands of every height.
TEST(DrawingPixels, BandsAreTheWholeDrawing) {
  test::TempDir dir;
  write_text(dir.file("card.svg"), card_svg());
  auto whole = load_source(dir.file("card.svg"));
  ASSERT_TRUE(whole);
  auto rows = open_source_rows(dir.file("card.svg"));
  ASSERT_TRUE(rows);
  const RasterImage banded = read_rows(**rows);
  EXPECT_TRUE(std::ranges::equal(whole->bytes(), banded.bytes()));
}

// librsvg resolves references against the document and loads only files in
// its folder or below: an image beside it is drawn, one in the folder above
// it and a text file included from outside are not.
TEST(DrawingSafety, AnSvgReachesOnlyFilesInItsOwnFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "design");
  const auto red = test::make_image(4, 4, PixelLayout::Rgb8, [](std::uint32_t, std::uint32_t, std::size_t c) {
    return c == 0 ? 255.0 : 0.0;
  });
  test::write_png(dir.file("design/inside.png"), red);
  test::write_png(dir.file("outside.png"), red);
  write_text(dir.file("secret.txt"), "SECRET");
  write_text(dir.file("design/card.svg"),
             svg("xmlns:xi='http://www.w3.org/2001/XInclude' width='30px' height='10px'",
                 "<image x='0' width='10' height='10' xlink:href='inside.png'/>"
                 "<image x='10' width='10' height='10' xlink:href='../outside.png'/>"
                 "<image x='20' width='10' height='10' xlink:href='" + dir.file("outside.png") + "'/>"
                 "<text x='0' y='10' font-size='12'><xi:include href='../secret.txt' parse='text'/></text>"));
  auto rows = open_source_rows(dir.file("design/card.svg"));
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_TRUE((*rows)->render_at(30, 10));
  const RasterImage image = read_rows(**rows);
  EXPECT_EQ(test::sample_at<std::uint8_t>(image, 5, 2, 0), 255);
  EXPECT_EQ(test::sample_at<std::uint8_t>(image, 5, 2, 1), 0);  // red: drawn
  for (const std::uint32_t x : {15u, 25u}) {
    EXPECT_EQ(test::sample_at<std::uint8_t>(image, x, 2, 1), 255) << x;  // white: not drawn
  }
  // Nothing of the text file's text: the rows above the baseline stay white
  // where the images are not.
  for (std::uint32_t x = 10; x < 30; ++x) {
    for (std::uint32_t y = 0; y < 10; ++y) {
      EXPECT_EQ(test::sample_at<std::uint8_t>(image, x, y, 2), 255) << x << "," << y;
    }
  }
}

TEST(DrawingFailures, EachRefusalSaysWhy) {
  test::TempDir dir;
  write_text(dir.file("no-size.svg"), svg(""));
  write_text(dir.file("broken.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='1in'");
  write_text(dir.file("huge.svg"), svg("width='200in' height='1in'"));
  write_text(dir.file("not.pdf"), "%PDF-1.4 nothing else");
  write_text(dir.file("card.svg"), card_svg());
  ASSERT_EQ(test::run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file("plain.pdf"), dir.file("card.svg")}).exit_code, 0);
  const auto locked = test::run_tool({"qpdf", "--encrypt", "secret", "secret", "256", "--", dir.file("plain.pdf"),
                                      dir.file("locked.pdf")});
  ASSERT_EQ(locked.exit_code, 0) << locked.out;
  const struct {
    const char* name;
    std::string message;  // the start of it
  } cases[] = {
      {"no-size.svg", "The SVG document gives no size (width and height, or a viewBox)"},
      {"broken.svg", "The SVG document could not be read: "},
      {"huge.svg", "The drawing would be rendered at 60000x300 pixels; a drawing is rendered at most 32767 pixels a side"},
      {"not.pdf", "The PDF document could not be read"},
      {"locked.pdf", "The PDF document is protected by a password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool banded : {false, true}) {
      const auto failure = banded ? open_source_rows(dir.file(c.name)).error() : load_source(dir.file(c.name)).error();
      EXPECT_EQ(failure.kind, FailureKind::Image);
      EXPECT_EQ(failure.message.substr(0, c.message.size()), c.message);
    }
  }
  const auto limited = open_source_rows(dir.file("card.svg"), {.max_rendered_pixels = 600'000});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message,
            "The drawing would be rendered at 1004x650 pixels, more than the limit of 600000 pixels");
}

}  // namespace
}  // namespace orlavo::bleed
