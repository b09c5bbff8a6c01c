// Sheets through the real runner: the plan load_sheet_plan answers (what the
// page shows and draws) is the plan of the sheet the saving command writes,
// and the sheet keys are refused by name.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "bleed/compose/sheet_job.hpp"
#include "bridge/invoke_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

nlohmann::json answer_of(const InvokeResult& result) { return nlohmann::json::parse(result.out); }

nlohmann::json rect_json(const bleed::Rect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

struct Case {
  const char* name;
  bleed::PrintMode mode;
  nlohmann::json args;  // the saving command's, a sheet among them
  std::uint32_t per_sheet;
};

bleed::PrintRequest request_of(const Case& c) {
  bleed::PrintRequest request;
  request.mode_rule_only = false;
  request.fit = bleed::Fit::crop;
  if (c.mode == bleed::PrintMode::size) {
    request.unit = bleed::LengthUnit::millimetres;
    request.width = c.args["printWidth"].get<double>();
    request.height = c.args["printHeight"].get<double>();
    request.bleed = {c.args["bleedSize"].get<double>(), bleed::LengthUnit::millimetres};
  } else {
    request.final_width = c.args["finalWidthPx"].get<std::uint32_t>();
    request.final_height = c.args["finalHeightPx"].get<std::uint32_t>();
    request.bleed = {c.args["bleedSizeInches"].get<double>(), bleed::LengthUnit::inches};
  }
  return request;
}

bleed::SheetRequest sheet_of(const nlohmann::json& args) {
  bleed::SheetRequest sheet;
  sheet.sheet = *bleed::find_sheet_size(args["sheet"].get<std::string>());
  if (args.contains("cut")) {
    sheet.cut = *bleed::parse_cut_style(args["cut"].get<std::string>());
  }
  if (args.contains("cutter")) {
    sheet.cutter = *bleed::parse_cutter_marks(args["cutter"].get<std::string>());
  }
  sheet.cut_marks = !args.contains("cropMarks") || args["cropMarks"].get<bool>();
  return sheet;
}

// The page's plan and the saved sheet's, for a 3000 x 2000 photo: the
// counts a print shop expects, every slot and mark where the save puts it.
TEST(RunnerSheet, ThePlanShownIsThePlanSaved) {
  TempDir dir;
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  const auto outer = [&](double w, double h, double bleed_mm, nlohmann::json sheet) {
    nlohmann::json args{{"sourcePath", source}, {"unit", "mm"},        {"printWidth", w}, {"printHeight", h},
                        {"bleedUnit", "mm"},    {"bleedSize", bleed_mm}, {"fit", "crop"}};
    args.update(sheet);
    return args;
  };
  const Case cases[] = {
      {"poker cards on A4", bleed::PrintMode::size, outer(63, 88, 3, {{"sheet", "a4"}}), 9},
      {"business cards on A4", bleed::PrintMode::size, outer(85, 55, 3, {{"sheet", "a4"}}), 10},
      {"business cards on A4, double cut: turned, 3 x 3", bleed::PrintMode::size,
       outer(85, 55, 3, {{"sheet", "a4"}, {"cut", "double"}}), 9},
      {"poker cards with 3 cutter marks", bleed::PrintMode::size,
       outer(63, 88, 3, {{"sheet", "a4"}, {"cutter", "3-mark"}}), 4},
      {"poker cards without cut marks on letter: turned, 2 x 4", bleed::PrintMode::size,
       outer(63, 88, 3, {{"sheet", "letter"}, {"cropMarks", false}}), 8},
      {"pixels panel: 4 x 6 in on SRA3", bleed::PrintMode::pixels,
       {{"sourcePath", source}, {"finalWidthPx", 1800}, {"finalHeightPx", 1200}, {"bleedSizeInches", 0.125},
        {"fit", "crop"}, {"sheet", "sra3"}},
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json plan_args = c.args;
    plan_args["printMode"] = c.mode == bleed::PrintMode::size ? "size" : "pixels";
    const auto planned = run_invoke({"load_sheet_plan", plan_args.dump()});
    ASSERT_EQ(planned.exit_code, 0) << planned.out;
    const nlohmann::json shown = answer_of(planned)["ok"];
    ASSERT_TRUE(shown.is_object()) << planned.out;
    EXPECT_EQ(shown["per_sheet"], c.per_sheet);

    // The sheet as the save makes it, in this process, by the same path.
    auto picture = bleed::build_sheet_picture(source, c.mode, request_of(c));
    ASSERT_TRUE(picture.has_value()) << picture.error().message;
    std::vector<bleed::SheetPicture> fronts;
    fronts.push_back(std::move(*picture));
    const auto deck = bleed::lay_out_sheets(std::move(fronts), {}, true, sheet_of(c.args));
    ASSERT_TRUE(deck.has_value()) << deck.error().message;
    const bleed::SheetPlan& saved = deck->plan;
    EXPECT_EQ(shown["width"], saved.width);
    EXPECT_EQ(shown["height"], saved.height);
    EXPECT_EQ(shown["dpi"], saved.dpi);
    EXPECT_EQ(shown["turned"], saved.turned);
    EXPECT_EQ(shown["columns"], saved.columns);
    EXPECT_EQ(shown["rows"], saved.rows);
    ASSERT_EQ(shown["slots"].size(), saved.slots.size());
    for (std::size_t i = 0; i < saved.slots.size(); ++i) {
      EXPECT_EQ(shown["slots"][i]["trim"], rect_json(saved.slots[i].trim)) << "slot " << i;
      EXPECT_EQ(shown["slots"][i]["print"], rect_json(saved.slots[i].print)) << "slot " << i;
      EXPECT_EQ(shown["slots"][i]["shown"], rect_json(saved.slots[i].shown)) << "slot " << i;
    }
    nlohmann::json marks = nlohmann::json::array();
    for (const bleed::Rect& r : saved.cut_marks) marks.push_back(rect_json(r));
    EXPECT_EQ(shown["cut_marks"], marks);
    nlohmann::json cutter = nlohmann::json::array();
    for (const bleed::Rect& r : saved.cutter_marks) cutter.push_back(rect_json(r));
    EXPECT_EQ(shown["cutter_marks"], cutter);

    // And the saving command writes that sheet where the dialog said.
    const std::string destination = dir.file(std::string(c.name) + ".pdf");
    const auto result = run_invoke({"--save", destination, c.mode == bleed::PrintMode::size
                                                               ? "download_image_with_bleed"
                                                               : "download_image_with_inner_bleed_added",
                                    c.args.dump()});
    EXPECT_EQ(answer_of(result)["ok"]["file_path"], destination) << result.out;
    std::ifstream file(destination, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(head.starts_with("%PDF-")) << destination;
  }
}

// A back for every print: the saved PDF has the front page and its back.
TEST(RunnerSheet, ABackPictureAddsTheBackPage) {
  TempDir dir;
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  const std::string back = write_photo_png(dir.file("back.png"), 2000, 3000);
  const std::string destination = dir.file("cards.png");
  const nlohmann::json args{{"sourcePath", source}, {"unit", "mm"}, {"printWidth", 63}, {"printHeight", 88},
                            {"bleedUnit", "mm"},    {"bleedSize", 3}, {"fit", "crop"},  {"sheet", "a4"},
                            {"back", back},         {"flip", "short"}};
  const auto result = run_invoke({"--save", destination, "download_image_with_bleed", args.dump()});
  // A raster file a page: the answer names the first.
  EXPECT_EQ(answer_of(result)["ok"]["file_path"], dir.file("cards-1.png")) << result.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"back.png", "cards-1.png", "cards-2.png", "photo.png"}));
}

TEST(RunnerSheet, RefusalsNameWhatIsWrong) {
  TempDir dir;
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  const nlohmann::json base{{"printMode", "size"}, {"sourcePath", source}, {"printWidthInches", 2.5},
                            {"printHeightInches", 3.5}, {"bleedSizeInches", 0.125}, {"sheet", "a4"}};
  const auto with = [&](nlohmann::json extra) {
    nlohmann::json args = base;
    args.update(extra);
    return args;
  };
  struct Refusal {
    const char* name;
    nlohmann::json args;
    std::string answer;  // the whole answer line
  };
  const Refusal refusals[] = {
      {"an unknown sheet", with({{"sheet", "b5"}}),
       R"x({"rejected":"invalid args `sheet` for command `load_sheet_plan`: expected a sheet's name (\"a4\", \"a3\", \"letter\", )x"
       R"x(\"legal\", \"tabloid\", \"sra3\", \"12x18\" or \"13x19\"), found the string \"b5\""})x"},
      {"a cut style", with({{"cut", "triple"}}),
       R"({"rejected":"invalid args `cut` for command `load_sheet_plan`: expected \"single\" or \"double\", found the string \"triple\""})"},
      {"a flip", with({{"flip", 1}}),
       R"({"rejected":"invalid args `flip` for command `load_sheet_plan`: expected \"long\" or \"short\", found the number 1"})"},
      {"no print mode", [&] { nlohmann::json a = base; a.erase("printMode"); return a; }(),
       R"({"rejected":"invalid args `printMode` for command `load_sheet_plan`: command load_sheet_plan missing required key printMode"})"},
      {"no sheet", [&] { nlohmann::json a = base; a.erase("sheet"); return a; }(),
       R"({"rejected":"invalid args `sheet` for command `load_sheet_plan`: expected a sheet's name, found nothing"})"},
      {"a print larger than the sheet", with({{"printWidthInches", 13}, {"printHeightInches", 19}}),
       R"({"error":{"kind":"general","message":"The print (336.5 × 226.4 mm with its bleed) does not fit on the sheet )"
       R"x((210.0 × 297.0 mm less 5.1 mm margins)"}})x"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const auto result = run_invoke({"load_sheet_plan", r.args.dump()});
    EXPECT_EQ(result.out, r.answer + "\n");
  }
  // The save refuses a sheet key before its dialog.
  nlohmann::json save = with({{"cut", "triple"}});
  save.erase("printMode");
  const auto refused = run_invoke({"--save", dir.file("x.pdf"), "download_image_with_bleed", save.dump()});
  EXPECT_EQ(refused.out,
            R"({"rejected":"invalid args `cut` for command `download_image_with_bleed`: expected \"single\" or \"double\", found the string \"triple\""})"
            "\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.png"});
}

}  // namespace
}  // namespace orlavo::test
