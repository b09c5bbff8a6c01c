// Prints of drawings: a card drawn as SVG and an A5 page as PDF print at
// their own sizes, every print of them is rendered at its own pixels (an
// edge stays one pixel sharp at any size), and a PDF page saved as PDF keeps
// its page as drawn (text, fonts) over a bleed of the fill asked for, with its
// trim and bleed in the boxes. Files come from rsvg-convert; what is written
// is read back with poppler's tools and qpdf.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "bleed/compose/print_job.hpp"
#include "support/pdf_reading.hpp"
#include "support/png_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An SVG, and the PDF rsvg-convert makes of it beside it.
void write_drawing(const test::TempDir& dir, const std::string& stem, const std::string& svg) {
  write_text(dir.file(stem + ".svg"), svg);
  const auto made = test::run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file(stem + ".pdf"), dir.file(stem + ".svg")});
  ASSERT_EQ(made.exit_code, 0) << made.out;
}

PrintRequest millimetres(double width, double height, double bleed, BleedFill fill = {}) {
  return {.width = width, .height = height, .unit = LengthUnit::millimetres,
          .bleed = {bleed, LengthUnit::millimetres}, .fill = fill};
}

// A black half and a white half whose edge is at a whole pixel at 300 dpi.
const std::string kHalves =
    "<svg xmlns='http://www.w3.org/2000/svg' width='85mm' height='55mm' viewBox='0 0 1004 650'>"
    "<rect width='1004' height='650' fill='white'/><rect width='502' height='650'/></svg>";

// Planned from the drawing's own size at 300 dpi, as the page and the
// command line plan it: the print of its own size is at 300 dpi.
TEST(DrawnPrints, TheCardAndTheA5PagePrintAtTheirOwnSizesAt300Dpi) {
  test::TempDir dir;
  write_drawing(dir, "card", kHalves);
  write_drawing(dir, "a5",
                "<svg xmlns='http://www.w3.org/2000/svg' width='148mm' height='210mm'><rect width='100%' "
                "height='100%' fill='#3070c0'/></svg>");
  const struct {
    std::string path;
    PrintRequest request;
    std::uint32_t width, height;  // the drawing at 300 dpi
  } cases[] = {
      {dir.file("card.svg"), millimetres(85, 55, 0), 1004, 650},
      {dir.file("card.pdf"), millimetres(85, 55, 0), 1004, 650},
      {dir.file("a5.pdf"), millimetres(148, 210, 0), 1749, 2481},
      {dir.file("a5.svg"), millimetres(148, 210, 0), 1749, 2481},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto plan = plan_print(c.width, c.height, PrintMode::size, c.request);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->dpi, 300u);
    const auto prepared = build_print_image(c.path, PrintMode::size, c.request);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->record.dpi, 300u);
    EXPECT_EQ(prepared->image.width(), plan->output_width);
    EXPECT_EQ(prepared->image.height(), plan->output_height);
  }
}

// The card at its own size, at three times its pixels (the pixels mode
// renders into exactly the pixels asked) and cropped into a square: the
// edge between the halves is one pixel wide in every print, where pixels
// enlarged from the card's own 300 dpi would spread it over several.
TEST(DrawnPrints, EveryPrintIsRenderedNotEnlarged) {
  test::TempDir dir;
  write_drawing(dir, "card", kHalves);
  PrintRequest tripled{.final_width = 3012, .final_height = 1950};
  PrintRequest square = millimetres(55, 55, 0);
  square.fit = Fit::crop;
  const struct {
    const char* what;
    PrintMode mode;
    PrintRequest request;
  } cases[] = {
      {"own size", PrintMode::size, millimetres(85, 55, 0)},
      {"three times", PrintMode::pixels, tripled},
      {"cropped square", PrintMode::size, square},
  };
  for (const char* source : {"card.svg", "card.pdf"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(source) + ", " + c.what);
      const auto plan = plan_print(1004, 650, c.mode, c.request);
      ASSERT_TRUE(plan);
      // The edge at the middle of the image the drawing is rendered at, less what the cut leaves out.
      const double edge = plan->image_width / 2.0 - plan->cut_x + plan->picture.x;
      const auto prepared = build_print_image(dir.file(source), c.mode, c.request);
      ASSERT_TRUE(prepared) << prepared.error().message;
      const RasterImage& image = prepared->image;
      const std::uint32_t y = image.height() / 2;
      const auto first_white = static_cast<std::uint32_t>(std::ceil(edge));
      for (std::uint32_t x = first_white - 4; x < first_white + 4; ++x) {
        if (x + 1.0 <= edge || x >= edge) {  // columns wholly on one side
          EXPECT_NEAR(test::sample_at<std::uint8_t>(image, x, y, 0), x < edge ? 0 : 255, 3) << x;
        }
      }
    }
  }
}

// A5 with text, saved as PDF with 3 mm of bleed in a colour: the page's own
// text and font are in the file, the boxes are the trim and the bleed, the
// bleed is the colour, and qpdf finds nothing wrong.
TEST(DrawnPrints, APdfPageSavedAsPdfKeepsItsPageOverTheBleed) {
  test::TempDir dir;
  write_drawing(dir, "flyer",
                "<svg xmlns='http://www.w3.org/2000/svg' width='148mm' height='210mm' viewBox='0 0 148 210'>"
                "<rect width='148' height='210' fill='#f4f0e0'/>"
                "<text x='12' y='40' font-family='DejaVu Sans' font-size='9'>Spring concert in the park</text>"
                "</svg>");
  const BleedFill colour{.mode = FillMode::Colour, .colour = Rgba8Color{0x10, 0xa0, 0x30, 0xff}};
  const std::string saved = dir.file("flyer print.pdf");
  const auto result = save_print_image(dir.file("flyer.pdf"), saved, PrintMode::size, millimetres(148, 210, 3, colour));
  ASSERT_TRUE(result) << result.error().message;

  test::expect_qpdf_check_passes(saved);
  const auto text = test::run_tool({"pdftotext", saved, "-"});
  EXPECT_NE(text.out.find("Spring concert in the park"), std::string::npos) << text.out;
  const auto fonts = test::run_tool({"pdffonts", saved});
  EXPECT_NE(fonts.out.find("DejaVuSans"), std::string::npos) << fonts.out;

  // 1748 × 2480 pixels inside 35 pixels (3 mm at 300 dpi, rounded) a side.
  const double point = 72.0 / 300;
  const double bleed = 35 * point;
  test::expect_box_near(saved, "TrimBox", {bleed, bleed, bleed + 1748 * point, bleed + 2480 * point});
  const auto media = test::pdf_box(saved, "MediaBox");
  const auto bleed_box = test::pdf_box(saved, "BleedBox");
  ASSERT_TRUE(media && bleed_box);
  EXPECT_NEAR((*media)[2], (1748 + 70) * point, 0.01);
  EXPECT_NEAR((*media)[3], (2480 + 70) * point, 0.01);
  EXPECT_EQ(*bleed_box, *media);

  // Rendered at 300 dpi: the bleed beside each edge's middle is the colour
  // (the crop marks sit in the corners), the page's own paper inside.
  const auto page = test::render_pdf_page(saved, 300, false, dir);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->width, 1818u);
  ASSERT_EQ(page->height, 2550u);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * page->width + x) * 3;
    return std::array<int, 3>{page->pixels[at], page->pixels[at + 1], page->pixels[at + 2]};
  };
  for (const auto& [x, y] : {std::pair{17u, 1275u}, {1800u, 1275u}, {909u, 17u}, {909u, 2532u}}) {
    const auto found = pixel(x, y);
    EXPECT_NEAR(found[0], 0x10, 3) << x << "," << y;
    EXPECT_NEAR(found[1], 0xa0, 3) << x << "," << y;
    EXPECT_NEAR(found[2], 0x30, 3) << x << "," << y;
  }
  const auto paper = pixel(909, 1800);
  EXPECT_NEAR(paper[0], 0xf4, 3);
  EXPECT_NEAR(paper[2], 0xe0, 3);
}

// A5 with 3 mm of its own bleed (its BleedBox and MediaBox 3 mm beyond its
// TrimBox, green out there), saved as PDF with that bleed: nothing is added,
// the page's own bleed is the file's with the crop marks over it, and its
// text is still text.
// The page is laid over the pixels in a draft beside the destination; only
// the whole draft takes the destination's name. When the page cannot be laid
// (here the source goes away once its pixels are read), the file it was to
// replace stays as it was and no draft is left.
TEST(DrawnPrints, APageThatCannotBeLaidLeavesTheFileItWasToReplace) {
  test::TempDir dir;
  write_drawing(dir, "flyer", "<svg xmlns='http://www.w3.org/2000/svg' width='50mm' height='30mm'><rect width='10' height='10'/></svg>");
  const std::string saved = dir.file("out/print.pdf");
  std::filesystem::create_directory(dir.file("out"));
  test::write_file_bytes(saved, {'o', 'l', 'd'});
  std::filesystem::permissions(saved, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string source = dir.file("flyer.pdf");
  BleedJob::SaveProgress progress{.on_rows = [&](std::uint32_t done, std::uint32_t total) {
    if (done == total) {
      test::write_file_bytes(source, {'g', 'o', 'n', 'e'});
    }
  }, .stop = {}};
  const auto failed = save_print_image(source, saved, PrintMode::size, millimetres(50, 30, 3), {}, progress);
  ASSERT_FALSE(failed);
  EXPECT_EQ(test::read_file_bytes(saved), (std::vector<unsigned char>{'o', 'l', 'd'}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"print.pdf"});

  // Laid whole, it replaces the file and keeps its permissions.
  write_drawing(dir, "flyer", "<svg xmlns='http://www.w3.org/2000/svg' width='50mm' height='30mm'><rect width='10' height='10'/></svg>");
  ASSERT_TRUE(save_print_image(source, saved, PrintMode::size, millimetres(50, 30, 3)));
  test::expect_qpdf_check_passes(saved);
  EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(DrawnPrints, APageWithItsOwnBleedKeepsItAndItsMarksShow) {
  test::TempDir dir;
  write_drawing(dir, "own",
                "<svg xmlns='http://www.w3.org/2000/svg' width='154mm' height='216mm' viewBox='0 0 154 216'>"
                "<rect width='154' height='216' fill='#30a070'/><rect x='3' y='3' width='148' height='210' "
                "fill='#eeeeee'/><text x='15' y='40' font-family='DejaVu Sans' font-size='9'>Its own bleed</text>"
                "</svg>");
  const auto boxed = test::run_tool(
      {"sh", "-c",
       "qpdf --qdf --object-streams=disable " + dir.file("own.pdf") + " - | sed -z -e 's|/MediaBox \\[[^]]*\\]|"
       "/MediaBox [ 0 0 436.535 612.283 ] /TrimBox [ 8.504 8.504 428.031 603.779 ] "
       "/BleedBox [ 0 0 436.535 612.283 ]|' | fix-qdf > " + dir.file("bled.pdf")});
  ASSERT_EQ(boxed.exit_code, 0) << boxed.out;
  PrintRequest request = millimetres(148, 210, 0);
  request.existing_bleed = Length{3, LengthUnit::millimetres};
  const std::string saved = dir.file("saved.pdf");
  const auto result = save_print_image(dir.file("bled.pdf"), saved, PrintMode::size, request);
  ASSERT_TRUE(result) << result.error().message;
  test::expect_qpdf_check_passes(saved);
  EXPECT_NE(test::run_tool({"pdftotext", saved, "-"}).out.find("Its own bleed"), std::string::npos);
  // 154 × 216 mm: 1819 × 2552 pixels (rounded up), the trim 35 pixels in.
  const double point = 72.0 / 300;
  const auto media = test::pdf_box(saved, "MediaBox");
  const auto trim = test::pdf_box(saved, "TrimBox");
  ASSERT_TRUE(media && trim);
  EXPECT_NEAR((*media)[2], 1819 * point, 0.01);
  EXPECT_NEAR((*media)[3], 2552 * point, 0.01);
  EXPECT_NEAR((*trim)[0], 35 * point, 0.3);
  EXPECT_NEAR((*trim)[2], (1819 - 35) * point, 0.3);
  const auto page = test::render_pdf_page(saved, 300, false, dir);
  ASSERT_TRUE(page);
  const auto green = [&](std::uint32_t x, std::uint32_t y) {
    return page->pixels[(std::size_t{y} * page->width + x) * 3 + 1];
  };
  EXPECT_NEAR(green(20, 1275), 0xa0, 3);   // the page's own bleed
  EXPECT_NEAR(green(33, 20), 220, 3);      // a crop mark over it
  EXPECT_NEAR(green(909, 1800), 0xee, 3);  // the page inside its trim
}

// A page turned by its /Rotate (a landscape card shown portrait) is read
// and laid into the saved PDF turned alike: the saved page's trim shows what
// pdftoppm shows of the source page.
TEST(DrawnPrints, ATurnedPageIsReadAndKeptTurned) {
  test::TempDir dir;
  write_drawing(dir, "card",
                "<svg xmlns='http://www.w3.org/2000/svg' width='85mm' height='55mm' viewBox='0 0 85 55'>"
                "<rect width='85' height='55' fill='#ffd200'/><rect x='5' y='5' width='30' height='20' fill='#1040c0'/>"
                "<circle cx='65' cy='40' r='10' fill='#c02020'/></svg>");
  const auto turned = test::run_tool({"qpdf", "--rotate=+90", dir.file("card.pdf"), dir.file("turned.pdf")});
  ASSERT_EQ(turned.exit_code, 0) << turned.out;
  const std::string saved = dir.file("saved.pdf");
  ASSERT_TRUE(save_print_image(dir.file("turned.pdf"), saved, PrintMode::size, millimetres(55, 85, 3)));
  const auto plan = plan_print(650, 1004, PrintMode::size, millimetres(55, 85, 3));
  ASSERT_TRUE(plan);
  const auto page = test::render_pdf_page(saved, 300, false, dir);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->width, plan->output_width);
  const std::string theirs = dir.file("theirs");
  // pdftoppm scales the page before turning it.
  ASSERT_EQ(test::run_tool({"pdftoppm", "-png", "-singlefile", "-scale-to-x", std::to_string(plan->trim.height),
                            "-scale-to-y", std::to_string(plan->trim.width), dir.file("turned.pdf"), theirs})
                .exit_code,
            0);
  const auto source = test::decode_png_with_libpng(test::read_file_bytes(theirs + ".png"));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->width, plan->trim.width);
  ASSERT_EQ(source->height, plan->trim.height);
  ASSERT_EQ(source->channels, 3u);
  std::uint64_t total = 0;
  for (std::uint32_t y = 0; y < plan->trim.height; ++y) {
    for (std::uint32_t x = 0; x < plan->trim.width * 3; ++x) {
      const std::size_t at = (std::size_t{y + plan->trim.y} * page->width + plan->trim.x) * 3 + x;
      total += std::abs(int{page->pixels[at]} - int{source->pixels[std::size_t{y} * source->width * 3 + x]});
    }
  }
  EXPECT_LT(static_cast<double>(total) / (3.0 * plan->trim.width * plan->trim.height), 2.0);
}

// Saved as PNG the same page is pixels alone, and a PNG source saved as PDF
// gets no page laid over it.
TEST(DrawnPrints, OnlyAPdfSourceSavedAsPdfKeepsItsPage) {
  test::TempDir dir;
  write_drawing(dir, "card",
                "<svg xmlns='http://www.w3.org/2000/svg' width='85mm' height='55mm'>"
                "<text x='10' y='40' font-family='DejaVu Sans' font-size='20'>Card</text></svg>");
  test::write_photo_png(dir.file("photo.png"), 600, 400);
  ASSERT_TRUE(save_print_image(dir.file("card.pdf"), dir.file("card.png"), PrintMode::size, millimetres(85, 55, 3)));
  EXPECT_TRUE(test::decode_png_with_libpng(test::read_file_bytes(dir.file("card.png"))));
  ASSERT_TRUE(save_print_image(dir.file("photo.png"), dir.file("photo.pdf"), PrintMode::size, millimetres(50, 33, 3)));
  test::expect_qpdf_check_passes(dir.file("photo.pdf"));
  EXPECT_EQ(test::run_tool({"pdffonts", dir.file("photo.pdf")}).out.find("TrueType"), std::string::npos);
}

}  // namespace
}  // namespace orlavo::bleed
