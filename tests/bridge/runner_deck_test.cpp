// A deck of pictures on sheets through the real runner: the saving command's
// `pictures` lays each picture in its own slot, in order, over as many pages
// as they need (read back with poppler's pdfinfo and pdftoppm), and a path
// that is no readable picture is refused by its name before anything is written.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/invoke_runner.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

using Colour = std::array<int, 3>;

// Output that is not JSON makes parse throw, which gtest reports as a failure of the running test.
nlohmann::json answer_of(const InvokeResult& result) { return nlohmann::json::parse(result.out); }

// One flat colour means that neither scaling nor cropping changes what a slot shows, so a single
// pixel identifies the picture. The path is returned so that calls can stand inside a list of
// pictures.
std::string write_solid_png(const std::string& path, Colour colour) {
  write_png(path, make_image(600, 600, bleed::PixelLayout::Rgb8,
                             [&](std::uint32_t, std::uint32_t, std::size_t channel) { return colour[channel]; }));
  return path;
}

// 130 x 130 mm with 3 mm bleed, single cut: one across and two down on A4.
nlohmann::json deck_args(const std::string& source, nlohmann::json pictures) {
  // With its bleed a print takes 136 mm: two make 272 mm, which fits A4's 297 mm height but not
  // its 210 mm width. Pictures and prints are both square, so the crop has nothing to cut.
  return {{"sourcePath", source}, {"unit", "mm"}, {"printWidth", 130}, {"printHeight", 130}, {"bleedUnit", "mm"},
          {"bleedSize", 3},       {"fit", "crop"}, {"sheet", "a4"},     {"pictures", std::move(pictures)}};
}

// Steps by the page's own channel count and takes the first three samples, so an alpha channel
// would be skipped. Position and channel count are not checked; the caller must stay inside the
// page.
Colour pixel_at(const DecodedPng& page, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * page.width + x) * page.channels;
  return {page.pixels[at], page.pixels[at + 1], page.pixels[at + 2]};
}

// Allows 12 levels of drift from rendering. The colours compared lie much further apart: red and
// green differ by 190 in the first channel alone.
void expect_near(const Colour& seen, const Colour& expected, const std::string& where) {
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(seen[c], expected[c], 12) << where << " channel " << c;
  }
}

TEST(RunnerDeck, ThreePicturesTwoASheetMakeTwoPagesEachSlotItsPicture) {
  TempDir dir;
  const Colour red{220, 30, 30}, green{30, 180, 60}, blue{30, 60, 210}, paper{255, 255, 255};
  const std::string first = write_solid_png(dir.file("red.png"), red);
  const nlohmann::json pictures{first, write_solid_png(dir.file("green.png"), green),
                                write_solid_png(dir.file("blue.png"), blue)};
  const nlohmann::json args = deck_args(first, pictures);

  // The plan is asked for with the same layout arguments as the save, so its slots tell where to
  // look on the saved pages.
  nlohmann::json plan_args = args;
  plan_args["printMode"] = "size";
  const auto planned = run_invoke({"load_sheet_plan", plan_args.dump()});
  const nlohmann::json plan = answer_of(planned)["ok"];
  ASSERT_TRUE(plan.is_object()) << planned.out;
  // The expected pages below rest on this: three pictures at two a sheet fill one page and half of
  // the next.
  ASSERT_EQ(plan["per_sheet"], 2) << planned.out;

  const std::string destination = dir.file("deck.pdf");
  const auto saved = run_invoke({"--save", destination, "download_image_with_bleed", args.dump()});
  ASSERT_EQ(answer_of(saved)["ok"]["file_path"], destination) << saved.out;
  expect_qpdf_check_passes(destination);
  const ToolRun info = run_tool({"pdfinfo", destination});
  // The newlines on both sides pin the whole line, so a count such as 20 would not match.
  EXPECT_NE(info.out.find("\nPages:           2\n"), std::string::npos) << info.out;

  // Each slot's trim centre on the rendered pages: the pictures in order, the last slot paper.
  constexpr std::uint32_t kDpi = 40;
  // Turns the plan's pixels into those of the rendered page. If the plan were at 300 dpi, a centre
  // at 1500 would land on 1500 × 40 / 300 = 200.
  const double scale = double{kDpi} / plan["dpi"].get<double>();
  const std::vector<std::vector<Colour>> expected{{red, green}, {blue, paper}};
  for (std::size_t page = 0; page < expected.size(); ++page) {
    const std::string stem = dir.file("page" + std::to_string(page + 1));
    const std::string number = std::to_string(page + 1);
    // First and last page are the same number, and -singlefile keeps pdftoppm from adding a page
    // number to the name, so the file is the stem plus .png.
    const ToolRun render = run_tool(
        {"pdftoppm", "-r", std::to_string(kDpi), "-png", "-singlefile", "-f", number, "-l", number, destination, stem});
    ASSERT_EQ(render.exit_code, 0) << render.out;
    const auto shown = decode_png_with_libpng(read_file_bytes(stem + ".png"));
    ASSERT_TRUE(shown);
    for (std::size_t slot = 0; slot < expected[page].size(); ++slot) {
      // The plan describes one sheet, and its slots serve for both pages.
      const nlohmann::json& trim = plan["slots"][slot]["trim"];
      // The centre is far from every edge of the trim, so dropping the fraction cannot move the
      // sample into the bleed or a neighbouring slot.
      const auto x = static_cast<std::uint32_t>((trim["x"].get<double>() + trim["width"].get<double>() / 2) * scale);
      const auto y = static_cast<std::uint32_t>((trim["y"].get<double>() + trim["height"].get<double>() / 2) * scale);
      expect_near(pixel_at(*shown, x, y), expected[page][slot],
                  "page " + number + " slot " + std::to_string(slot + 1));
    }
  }
}

TEST(RunnerDeck, APathThatIsNoPictureIsRefusedByItsNameAndNothingIsWritten) {
  TempDir dir;
  // The source and first entry is a good picture, so a refusal that names a file can only come
  // from the second entry.
  const std::string first = write_solid_png(dir.file("red.png"), {200, 0, 0});
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // runner looks at it.
  std::ofstream(dir.file("notes.txt")) << "not a picture\n";
  struct Refusal {
    const char* name;
    nlohmann::json pictures;
    std::string answer_start;
  };
  // Two kinds of refusal: entries that are paths but give no picture fail in the command as an
  // "img" error, even when the file is absent, while a value of the wrong shape is rejected as an
  // argument. The expected texts stop where the varying detail begins.
  const Refusal refusals[] = {
      {"a text file among the pictures", {first, dir.file("notes.txt")},
       R"({"error":{"kind":"img","message":"The picture notes.txt cannot be read: )"},
      {"a picture that is not there", {first, dir.file("gone.png")},
       R"({"error":{"kind":"img","message":"The picture gone.png cannot be read: )"},
      {"an empty list", nlohmann::json::array(),
       R"({"rejected":"invalid args `pictures` for command `download_image_with_bleed`: expected a list of the pictures' paths, found )"},
      {"a path that is not a text", {first, 7},
       R"({"rejected":"invalid args `pictures` for command `download_image_with_bleed`: expected a list of the pictures' paths, found )"},
      {"one path, not a list", first,
       R"({"rejected":"invalid args `pictures` for command `download_image_with_bleed`: expected a list of the pictures' paths, found )"},
  };
  // All cases share this destination, and each one checks that it is still absent, so a file left
  // by one case cannot go unnoticed.
  const std::string destination = dir.file("deck.pdf");
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto result = run_invoke({"--save", destination, "download_image_with_bleed",
                                    deck_args(first, r.pictures).dump()});
    EXPECT_TRUE(result.out.starts_with(r.answer_start)) << result.out;
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
}

}  // namespace
}  // namespace orlavo::test
