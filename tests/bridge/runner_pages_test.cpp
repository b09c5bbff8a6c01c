// The pages of a PDF source through the real runner: their list, and the page
// a command names read for the size, the preview and the save. The documents
// are drawn by rsvg-convert and put together by qpdf.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke_runner.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {
namespace {

// A drawing of `width` × `height` inches in one colour, with a green square
// in its top left tenth.
void write_drawing(const std::string& path, double width, double height, const char* colour) {
  std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "in' height='" << height
                      << "in' viewBox='0 0 100 100' preserveAspectRatio='none'><rect width='100' height='100' fill='"
                      << colour << "'/><rect width='10' height='10' fill='#00ff00'/></svg>";
}

// Page 1: 4 × 6 in red; page 2: 5 × 3 in blue.
std::string write_two_pages(const TempDir& dir) {
  write_drawing(dir.file("one.svg"), 4, 6, "#ff0000");
  write_drawing(dir.file("two.svg"), 5, 3, "#0000ff");
  for (const char* stem : {"one", "two"}) {
    const auto made = run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file(std::string(stem) + ".pdf"),
                                dir.file(std::string(stem) + ".svg")});
    EXPECT_EQ(made.exit_code, 0) << made.out;
  }
  const std::string pages = dir.file("pages.pdf");
  const auto joined = run_tool({"qpdf", "--empty", "--pages", dir.file("one.pdf"), dir.file("two.pdf"), "--", pages});
  EXPECT_EQ(joined.exit_code, 0) << joined.out;
  return pages;
}

nlohmann::json answer(const std::vector<std::string>& call) { return nlohmann::json::parse(run_invoke(call).out); }

// The colour of one pixel as ImageMagick reads it ("#RRGGBB").
std::string pixel_at(const std::string& file, int x, int y) {
  const auto run = run_tool({"convert", file, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                             "-depth", "8", "-format", "#%[hex:p{0,0}]", "info:"});
  return run.out.substr(0, 7);
}

TEST(RunnerPages, APdfListsItsPagesAndEachCommandReadsThePageItNames) {
  TempDir dir;
  const std::string pages = write_two_pages(dir);

  const auto list = answer({"get_pdf_pages", nlohmann::json{{"path", pages}}.dump()});
  EXPECT_EQ(list, nlohmann::json::parse(R"({"ok":{"pages":[{"width_inches":4,"height_inches":6},)"
                                        R"({"width_inches":5,"height_inches":3}]}})"));

  // Without a page the first is read; each page has its own size in print.
  struct Case {
    nlohmann::json page;
    std::uint32_t width, height;
    double inches_wide, inches_high;
  };
  for (const Case& c : {Case{nullptr, 1200, 1800, 4, 6}, Case{1, 1200, 1800, 4, 6}, Case{2, 1500, 900, 5, 3}}) {
    nlohmann::json args{{"path", pages}};
    if (!c.page.is_null()) args["page"] = c.page;
    const auto size = answer({"get_image_dimensions", args.dump()})["ok"];
    EXPECT_EQ(size["original_width"], c.width) << c.page;
    EXPECT_EQ(size["original_height"], c.height) << c.page;
    EXPECT_EQ(size["print_width_inches"], c.inches_wide) << c.page;
    EXPECT_EQ(size["print_height_inches"], c.inches_high) << c.page;
  }

  // The preview of page 2 is page 2's picture, at the size asked.
  const auto preview = run_invoke({"--bytes", dir.file("preview.rgba"), "load_image_preview_bytes",
                                   nlohmann::json{{"path", pages}, {"page", 2}, {"previewLongSide", 100}}.dump()});
  ASSERT_EQ(preview.exit_code, 0) << preview.out << preview.err;
  const auto rgba = read_file_bytes(dir.file("preview.rgba"));
  ASSERT_EQ(rgba.size(), std::size_t{100} * 60 * 4);
  const std::size_t middle = (std::size_t{30} * 100 + 50) * 4;
  EXPECT_EQ(std::vector<unsigned char>(rgba.begin() + middle, rgba.begin() + middle + 4),
            (std::vector<unsigned char>{0, 0, 255, 255}));
}

TEST(RunnerPages, APageThatIsNotThereIsRefused) {
  TempDir dir;
  const std::string pages = write_two_pages(dir);
  write_drawing(dir.file("card.svg"), 3.5, 2, "#ff0000");
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string expected;
  };
  const Case cases[] = {
      {"get_image_dimensions", {{"path", pages}, {"page", 3}},
       R"({"error":{"kind":"img","message":"The PDF document has 2 pages, no page 3"}})"},
      {"get_image_dimensions", {{"path", dir.file("card.svg")}, {"page", 2}},
       R"({"error":{"kind":"img","message":"The source has 1 page, no page 2"}})"},
      {"load_image_with_bleed_image_details",
       {{"path", pages}, {"page", 3}, {"printWidthInches", 5}, {"printHeightInches", 3}, {"bleedSizeInches", 0.25}},
       R"({"error":{"kind":"img","message":"The PDF document has 2 pages, no page 3"}})"},
      {"get_pdf_pages", {{"path", dir.file("card.svg")}},
       R"({"error":{"kind":"img","message":"The source is not a PDF document"}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nlohmann::json::parse(run_invoke({c.command, c.args.dump()}).out), nlohmann::json::parse(c.expected))
        << c.command << " " << c.args;
  }
  // Page 0 is no page: refused before anything is read.
  const auto zero = run_invoke({"get_image_dimensions", nlohmann::json{{"path", pages}, {"page", 0}}.dump()});
  EXPECT_NE(zero.out.find("page"), std::string::npos) << zero.out;
  EXPECT_NE(zero.exit_code, 0);
}

// The save prints the page named, as PNG (its pixels) and as PDF (the page laid
// over, with its own trim), and the dialog's file is all that is written.
TEST(RunnerPages, TheSaveUsesThePageNamed) {
  TempDir dir;
  const std::string pages = write_two_pages(dir);
  const nlohmann::json args{{"sourcePath", pages}, {"page", 2},           {"printWidthInches", 5},
                            {"printHeightInches", 3}, {"bleedSizeInches", 0.25}};

  const std::string png = dir.file("out/page2.png");
  const auto as_png = run_invoke({"--save", png, "download_image_with_bleed", args.dump()});
  ASSERT_EQ(as_png.exit_code, 0) << as_png.out << as_png.err;
  const auto identified = run_tool({"identify", "-format", "%w %h", png});
  EXPECT_EQ(identified.out, "1650 1050");  // 5.5 × 3.5 in at 300 dpi
  EXPECT_EQ(pixel_at(png, 825, 525), "#0000FF");

  const std::string pdf = dir.file("out/page2.pdf");
  const auto as_pdf = run_invoke({"--save", pdf, "download_image_with_bleed", args.dump()});
  ASSERT_EQ(as_pdf.exit_code, 0) << as_pdf.out << as_pdf.err;
  expect_qpdf_check_passes(pdf);
  expect_box_near(pdf, "TrimBox", {18, 18, 378, 234});
  expect_box_near(pdf, "BleedBox", {0, 0, 396, 252});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"one.pdf", "one.svg", "out", "pages.pdf", "two.pdf", "two.svg"}));
}

}  // namespace
}  // namespace orlavo::test
