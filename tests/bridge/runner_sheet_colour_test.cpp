// Sheets saved by the window in print colour: the saving command's sheet is
// the sheet orlavo-batch's path makes (the deck converted once, written as
// its colour says), read back with qpdf, pdfimages and exiftool; a format that
// cannot carry the colour is refused with the engine's reason before anything
// is written; and the save's progress follows the print as it is built, a
// Cancel while it is built leaving no file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <set>
#include <stop_token>

#include "bleed/colour/output_condition.hpp"
#include "bleed/compose/print_colour.hpp"
#include "bleed/compose/sheet_job.hpp"
#include "bridge/file_dialogs.hpp"
#include "bridge/sheet_commands.hpp"
#include "bridge/invoke_runner.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

// Every dated file of these tests carries this moment.
constexpr const char* kDate = "SOURCE_DATE_EPOCH=1700000000";

nlohmann::json answer_of(const InvokeResult& result) { return nlohmann::json::parse(result.out); }

// Poker cards of the picture on A4: 9 to a sheet.
nlohmann::json poker_cards(const std::string& source) {
  return {{"sourcePath", source}, {"unit", "mm"},  {"printWidth", 63}, {"printHeight", 88},
          {"bleedUnit", "mm"},    {"bleedSize", 3}, {"fit", "crop"},    {"sheet", "a4"}};
}

bleed::PrintRequest poker_request() {
  bleed::PrintRequest request;
  request.mode_rule_only = false;
  request.fit = bleed::Fit::crop;
  request.unit = bleed::LengthUnit::millimetres;
  request.width = 63;
  request.height = 88;
  request.bleed = {3, bleed::LengthUnit::millimetres};
  return request;
}

// The sheet as orlavo-batch's path makes it, written to `destination`.
void write_as_the_engine_does(const std::string& source, const bleed::ColourRequest& asked,
                              const std::string& destination) {
  auto target = bleed::settle_save_target("", destination);
  ASSERT_TRUE(target.has_value()) << target.error().message;
  auto colour = bleed::settle_print_colour(asked, *target);
  ASSERT_TRUE(colour.has_value()) << colour.error().message;
  ASSERT_TRUE(colour->has_value());
  auto picture = bleed::build_sheet_picture(source, bleed::PrintMode::size, poker_request());
  ASSERT_TRUE(picture.has_value()) << picture.error().message;
  std::vector<bleed::SheetPicture> fronts;
  fronts.push_back(std::move(*picture));
  bleed::SheetRequest sheet;
  sheet.sheet = *bleed::find_sheet_size("a4");
  auto deck = bleed::lay_out_sheets(std::move(fronts), {}, true, sheet);
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  ASSERT_TRUE(bleed::use_print_colour(*deck, **colour).has_value());
  const auto written = bleed::save_sheets(*deck, destination, "photo.png");
  ASSERT_TRUE(written.has_value()) << written.error().message;
}

// The document's OutputIntents as qpdf's JSON shows them.
std::vector<nlohmann::json> output_intents(const std::string& pdf) {
  const ToolRun json = run_tool({"qpdf", "--json=2", "--json-key=qpdf", pdf});
  EXPECT_EQ(json.exit_code, 0) << json.out;
  const auto objects = nlohmann::json::parse(json.out)["qpdf"][1];
  // An entry is the dictionary, or a reference to its object.
  const auto resolved = [&](const nlohmann::json& entry) {
    return entry.is_string() ? objects.value("obj:" + entry.get<std::string>(), nlohmann::json::object())["value"]
                             : entry;
  };
  std::vector<nlohmann::json> intents;
  for (const auto& [key, object] : objects.items()) {
    const auto value = object.value("value", nlohmann::json());
    if (value.is_object() && value.value("/Type", "") == "/Catalog" && value.contains("/OutputIntents")) {
      for (const auto& entry : resolved(value["/OutputIntents"])) {
        intents.push_back(resolved(entry));
      }
    }
  }
  return intents;
}

TEST(RunnerSheetColour, PrintColourSheetsAreTheEnginesSheets) {
  TempDir dir;
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  // A printer's own profile, under a name of its own.
  const auto swop = bleed::shipped_condition("swop");
  ASSERT_TRUE(swop.has_value());
  const std::vector<unsigned char> press_profile(swop->profile.begin(), swop->profile.end());
  const std::string press = dir.file("My Press.icc");
  write_file_bytes(press, press_profile);

  struct Case {
    const char* name;
    nlohmann::json keys;  // the page's colour keys
    bleed::ColourRequest asked;
    const char* file;
    const char* image_colour;  // pdfimages's, for a PDF
  };
  const Case cases[] = {
      {"PDF/X-1a", {{"printOutput", "pdfx1a"}}, {.pdfx = bleed::PdfX::x1a}, "x1a.pdf", "cmyk"},
      {"PDF/X-4 of the picture's colours, GRACoL perceptual",
       {{"printOutput", "pdfx4"}, {"outputCondition", "gracol"}, {"intent", "perceptual"}},
       {.pdfx = bleed::PdfX::x4, .condition = "gracol", .intent = bleed::RenderingIntent::perceptual},
       "x4.pdf", "icc"},
      {"CMYK TIFF through the printer's own profile",
       {{"printOutput", "cmyk"}, {"outputCondition", press}},
       {.cmyk = true, .condition = press},
       "press.tif", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json args = poker_cards(source);
    args.update(c.keys);
    const std::string saved = dir.file(std::string("window-") + c.file);
    const auto result = run_invoke({"--save", saved, "download_image_with_bleed", args.dump()}, "", {kDate});
    ASSERT_EQ(answer_of(result)["ok"]["file_path"], saved) << result.out;
    const std::string engine = dir.file(std::string("engine-") + c.file);
    write_as_the_engine_does(source, c.asked, engine);
    EXPECT_TRUE(read_file_bytes(saved) == read_file_bytes(engine)) << "the window's sheet differs from the engine's";

    if (c.image_colour == nullptr) {
      // exiftool reads the TIFF as CMYK holding the printer's profile.
      const ToolRun colour = run_tool({"exiftool", "-s3", "-PhotometricInterpretation", saved});
      EXPECT_EQ(colour.out, "CMYK\n");
      const ToolRun profile = run_tool({"exiftool", "-icc_profile", "-b", saved});
      EXPECT_TRUE(std::vector<unsigned char>(profile.out.begin(), profile.out.end()) == press_profile);
      continue;
    }
    expect_qpdf_check_passes(saved);
    const auto intents = output_intents(saved);
    ASSERT_EQ(intents.size(), 1u);
    EXPECT_EQ(intents[0].value("/S", ""), "/GTS_PDFX");
    // One image object, in the colour asked, drawn in all nine slots.
    const auto images = pdf_image_list(saved);
    ASSERT_EQ(images.size(), 9u);
    std::set<std::string> objects;
    for (const auto& row : images) {
      EXPECT_EQ(row.at(5), c.image_colour);
      objects.insert(row.at(10));
    }
    EXPECT_EQ(objects.size(), 1u);
  }
}

TEST(RunnerSheetColour, WhatTheEngineRefusesIsRefusedWithItsReason) {
  TempDir dir;
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  struct Refusal {
    const char* name;
    nlohmann::json keys;
    const char* file;
    std::string kind;
    std::string message;
  };
  const Refusal refusals[] = {
      {"PDF/X to a PNG", {{"printOutput", "pdfx1a"}}, "cards.png", "img",
       "PDF/X is a PDF: a Png file cannot carry it (name the output .pdf)"},
      {"CMYK to a PNG", {{"printOutput", "cmyk"}}, "cards.png", "img",
       "A Png file cannot hold CMYK: TIFF, JPEG or PDF can"},
      {"a display profile as the condition", {{"printOutput", "cmyk"}, {"outputCondition", "/usr/share/color/icc/sRGB.icc"}},
       "cards.pdf", "img", "The profile sRGB.icc is a display profile, not a printer's output profile"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    nlohmann::json args = poker_cards(source);
    args.update(r.keys);
    const auto result = run_invoke({"--save", dir.file(r.file), "download_image_with_bleed", args.dump()});
    const auto error = answer_of(result)["error"];
    EXPECT_EQ(error["kind"], r.kind) << result.out;
    EXPECT_EQ(error["message"], r.message) << result.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.png"});
  }
  // The plan the page shows is the same in print colour.
  nlohmann::json plan = poker_cards(source);
  plan["printMode"] = "size";
  const auto rgb = answer_of(run_invoke({"load_sheet_plan", plan.dump()}));
  plan["printOutput"] = "pdfx1a";
  const auto x1a = answer_of(run_invoke({"load_sheet_plan", plan.dump()}));
  ASSERT_TRUE(rgb["ok"].is_object());
  EXPECT_EQ(x1a, rgb);
}

// The save dialog answers the destination it is given.
class GivenDestination final : public bridge::FileDialogs {
 public:
  explicit GivenDestination(std::string destination) : destination_(std::move(destination)) {}
  std::optional<std::string> choose_file_to_open(const bridge::OpenDialog&) override { return std::nullopt; }
  std::optional<std::string> choose_file_to_save(const bridge::SaveDialog&) override { return destination_; }

 private:
  std::string destination_;
};

// The save's bar moves with the print's rows from 0 to the end, once; a
// Cancel while the print is built ends the save with nothing written.
TEST(RunnerSheetColour, TheSavesProgressFollowsThePrintAndCancelStopsIt) {
  TempDir dir;
  const std::string source = write_photo_png(dir.file("photo.png"), 3000, 2000);
  bridge::BleedArguments request{.source_path = source, .mode = bleed::PrintMode::size, .request = poker_request(),
                                 .output = {}};
  request.output.colour.pdfx = bleed::PdfX::x1a;
  bridge::SheetArguments sheet;
  sheet.request.sheet = *bleed::find_sheet_size("a4");

  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled half way" : "to the end");
    const std::string destination = dir.file(cancel ? "cancelled.pdf" : "saved.pdf");
    GivenDestination dialogs(destination);
    std::stop_source stop;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> told;
    bleed::BleedJob::SaveProgress progress{.on_rows =
                                               [&](std::uint32_t done, std::uint32_t total) {
                                                 told.emplace_back(done, total);
                                                 if (cancel && total != 0 && done >= total / 2) {
                                                   stop.request_stop();
                                                 }
                                               },
                                           .stop = stop.get_token()};
    const bridge::Answer answer = bridge::save_sheet_with_dialog(request, sheet, dialogs, std::move(progress));
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(0u, 0u));
    // Every count above the one before, of one total.
    for (std::size_t i = 2; i < told.size(); ++i) {
      EXPECT_GT(told[i].first, told[i - 1].first);
      EXPECT_EQ(told[i].second, told[1].second);
    }
    if (cancel) {
      EXPECT_NE(answer.json.find("\"kind\":\"cancelled\""), std::string::npos) << answer.json;
      EXPECT_LT(told.back().first, told.back().second);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"photo.png", "saved.pdf"}));
      continue;
    }
    EXPECT_NE(answer.json.find("\"file_path\""), std::string::npos) << answer.json;
    // Rows told between the beginning and the end, the end told once.
    ASSERT_GE(told.size(), 10u);
    EXPECT_EQ(told.back().first, told.back().second);
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const auto& t) { return t.first == t.second && t.first != 0; }),
              1);
  }
}

}  // namespace
}  // namespace orlavo::test
