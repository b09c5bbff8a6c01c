// The size plans of both bleed modes: the shared table that the page checks
// too, worked examples by hand, and the engine building exactly what it plans.
#include <gtest/gtest.h>
#include <fmt/core.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <array>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/compose/size_plan.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Json = nlohmann::json;

// Parsed once, on the first call, into a static that lives to the end of the run, so the rows the
// tests hold by reference stay valid. A fixture that is absent or malformed makes the parse throw,
// which fails the calling test instead of leaving it with no rows.
const Json& table() {
  static const Json loaded = [] {
    std::ifstream in(std::string(ORLAVO_FIXTURES_DIR) + "/size_plans.json");
    return Json::parse(in);
  }();
  return loaded;
}

// As the command bridge reads a JSON number into a float argument.
float f32(const Json& value) {
  // The number is read as a double and narrowed here, so the planner gets the rounded float a real
  // call would pass and not the table's decimal.
  const double number = value.get<double>();
  // Converting a double beyond float's range is undefined behaviour, so such numbers become an
  // infinity of the same sign before the cast: 1e39 turns into +infinity, while 1e38 still fits
  // and is cast.
  if (std::abs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(number);
}

// The JSON library converts without a range check, so the fixture's pixel counts have to lie
// within 0 to 4294967295.
std::uint32_t u32(const Json& value) { return value.get<std::uint32_t>(); }

// The whole row goes into the trace, so a failed expectation in a loop shows which inputs it was
// about.
std::string describe(const Json& row) { return row.dump(); }

// The source size is in whole pixels; the print size and the bleed are in inches and go through
// f32, because the plan depends on the exact float it is given.
Result<OuterBleedPlan> outer_plan_of(const Json& row) {
  return plan_outer_bleed(u32(row["source"][0]), u32(row["source"][1]), f32(row["print"][0]), f32(row["print"][1]),
                          f32(row["bleed"]));
}

// Here the final size is in whole pixels too, so the bleed is the one argument that needs the
// float conversion.
Result<InnerBleedPlan> inner_plan_of(const Json& row) {
  return plan_inner_bleed(u32(row["source"][0]), u32(row["source"][1]), u32(row["final"][0]), u32(row["final"][1]),
                          f32(row["bleed"]));
}

// A row holds either a "failure" message or the full set of planned numbers, and the "failure" key
// decides which half of the loop body applies.
TEST(SizePlanTable, OuterPlansAreTheTables) {
  int planned = 0;
  int refused = 0;
  for (const Json& row : table().at("outer")) {
    SCOPED_TRACE(describe(row));
    const auto plan = outer_plan_of(row);
    if (row.contains("failure")) {
      ++refused;
      // The assertion has to come before error(), which may be read only when no plan is held. A
      // failed ASSERT also ends the test, so later rows are not looked at.
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ++planned;
    ASSERT_TRUE(plan) << plan.error().message;
    // The float widens to double without loss and is compared exactly, so the table has to hold
    // the float's own value. For 3000 pixels over 18 inches that is the float nearest to 166.67,
    // not the double.
    EXPECT_EQ(static_cast<double>(plan->image_dpi), row["image_dpi"].get<double>());
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
    EXPECT_EQ(plan->resized, row["resized"].get<bool>());
    // Pairs are compared as JSON arrays, by value, so a mismatch prints both sides together.
    EXPECT_EQ(Json::array({plan->box_width, plan->box_height}), row["box"]);
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    EXPECT_EQ(plan->bleed, u32(row["bleed_px"]));
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
  }
  // Both counts must be above 0: with an empty list, or one without refusals, the loop would pass
  // and check nothing.
  EXPECT_GT(planned, 0);
  EXPECT_GT(refused, 0);
}

TEST(SizePlanTable, InnerPlansAreTheTables) {
  int planned = 0;
  int refused = 0;
  for (const Json& row : table().at("inner")) {
    SCOPED_TRACE(describe(row));
    const auto plan = inner_plan_of(row);
    if (row.contains("failure")) {
      ++refused;
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ++planned;
    ASSERT_TRUE(plan) << plan.error().message;
    // The bleed asked for and the bands found are separate numbers, because the search can end on
    // a wider band. For 3000x2000 to 2970x1980, 0.125 inch is 37.5 pixels at 300 dpi, yet the
    // plan's side bands are 39.
    EXPECT_EQ(plan->requested_bleed, u32(row["requested_bleed"]));
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    EXPECT_EQ(Json::array({plan->bleed_x, plan->bleed_y}), row["bleed_px"]);
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
  }
  EXPECT_GT(planned, 0);
  EXPECT_GT(refused, 0);
}

// A call without print choices is planned by its mode's own rule: the
// print plan carries the two tables' numbers exactly, also where keeping
// proportions or rounding would plan otherwise, and refuses where they refuse.
TEST(SizePlanTable, CallsWithoutPrintChoicesPlanTheModesOwnTables) {
  // Counts the rows that come out differently once mode_rule_only is off. Without at least one,
  // the test could not tell whether the flag has an effect.
  int mended_elsewhere = 0;
  for (const Json& row : table().at("outer")) {
    SCOPED_TRACE(describe(row));
    const std::uint32_t w = u32(row["source"][0]);
    const std::uint32_t h = u32(row["source"][1]);
    // The print size goes through f32 here as well, so plan_print starts from the same floats as
    // the direct call in OuterPlansAreTheTables.
    const PrintRequest request = outer_mode_request(f32(row["print"][0]), f32(row["print"][1]), f32(row["bleed"]));
    const auto plan = plan_print(w, h, PrintMode::size, request);
    if (row.contains("failure")) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message;
    const std::uint32_t bleed = u32(row["bleed_px"]);
    // The outer bleed is equal on all sides, so the trim is the resized image moved in by the
    // bleed. With 166 dpi and a bleed of 41 it is {41, 41, 2988, 1992} inside 3070x2074, as 2988 +
    // 2 * 41 = 3070.
    const Rect trim{bleed, bleed, u32(row["image"][0]), u32(row["image"][1])};
    EXPECT_EQ(plan->rule, PlanRule::design);
    EXPECT_EQ(static_cast<double>(plan->image_dpi), row["image_dpi"].get<double>());
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    EXPECT_EQ(plan->trim, trim);
    // Under the mode's own rule the picture fills the trim exactly, with nothing cropped and no
    // gap.
    EXPECT_EQ(plan->picture, trim);
    // Marks belong to a bleed: a row whose bleed comes to 0 pixels is planned without them.
    EXPECT_EQ(plan->marks, bleed > 0);
    // The same request with only the flag changed, so a different outcome can come from nothing
    // else.
    PrintRequest keep = request;
    keep.mode_rule_only = false;
    const auto kept = plan_print(w, h, PrintMode::size, keep);
    // A refusal counts as a different outcome too, and it is tested first because the rule can be
    // read only from a plan that exists. The bool adds 0 or 1.
    mended_elsewhere += !kept || kept->rule != PlanRule::design;
  }
  for (const Json& row : table().at("inner")) {
    SCOPED_TRACE(describe(row));
    const std::uint32_t w = u32(row["source"][0]);
    const std::uint32_t h = u32(row["source"][1]);
    const PrintRequest request = inner_mode_request(u32(row["final"][0]), u32(row["final"][1]), f32(row["bleed"]));
    const auto plan = plan_print(w, h, PrintMode::pixels, request);
    if (row.contains("failure")) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      // For the inner mode only the refused rows are tried again: what counts is that plan_print
      // finds a plan with the flag off where the mode's own search found none.
      PrintRequest keep = request;
      keep.mode_rule_only = false;
      mended_elsewhere += plan_print(w, h, PrintMode::pixels, keep).has_value();
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->rule, PlanRule::design);
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    // The bands can differ by axis, so x and y of the trim come from separate numbers. The
    // parentheses around the Rect keep the macro from splitting it at the commas inside its
    // braces.
    EXPECT_EQ(plan->trim, (Rect{u32(row["bleed_px"][0]), u32(row["bleed_px"][1]), u32(row["image"][0]),
                                u32(row["image"][1])}));
  }
  // The tables hold requests that the print-shop rules would plan otherwise.
  EXPECT_GT(mended_elsewhere, 0);
}

// The first case by hand: 3000 / 18 = 166.67 and 2000 / 12 = 166.67, rounded down to 166. The
// image is 18 * 166 = 2988 by 12 * 166 = 1992, the bleed 0.25 * 166 = 41.5 becomes 41, and the
// output is 2988 + 82 = 3070 by 1992 + 82 = 2074. In the 1x1 inch case the source could give 2000
// dpi, but 300 is the ceiling.
TEST(SizePlan, OuterWorkedExamples) {
  const struct {
    std::uint32_t w, h;
    float print_w, print_h, bleed;
    std::uint32_t dpi, image_w, image_h, bleed_px, out_w, out_h;
  } cases[] = {
      // The resolution is rounded down before the box and the bleed are taken.
      {3000, 2000, 18, 12, 0.25f, 166, 2988, 1992, 41, 3070, 2074},
      // Proportions other than the source's: the source keeps its own.
      {3000, 2000, 1, 1, 0.25f, 300, 300, 200, 75, 450, 350},
      {2993, 2000, 16, 1, 0.25f, 187, 280, 187, 46, 372, 279},
      {4000, 3000, 10, 8, 0.5f, 300, 3000, 2250, 150, 3300, 2550},
      // A whole resolution of at most 300 keeps the source unresampled, wider than the box.
      {3000, 2000, 10, 10, 0.25f, 200, 3000, 2000, 50, 3100, 2100},
      {1920, 1080, 16, 9, 1, 120, 1920, 1080, 120, 2160, 1320},
      // Under one pixel per inch: resolution 0, one pixel, no bleed.
      {10, 10, 20, 20, 0.25f, 0, 1, 1, 0, 1, 1},
  };
  // The print size and bleed are float literals that go straight to the planner, so these cases
  // hold without the JSON fixture and its conversions.
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} at {}x{} bleed {}", c.w, c.h, c.print_w, c.print_h, c.bleed));
    const auto plan = plan_outer_bleed(c.w, c.h, c.print_w, c.print_h, c.bleed);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->dpi, c.dpi);
    EXPECT_EQ(plan->image_width, c.image_w);
    EXPECT_EQ(plan->image_height, c.image_h);
    EXPECT_EQ(plan->bleed, c.bleed_px);
    EXPECT_EQ(plan->output_width, c.out_w);
    EXPECT_EQ(plan->output_height, c.out_h);
  }
}

// Each of the first three calls spoils one argument and leaves the others valid, which ties each
// message to its own argument. A print size of 0 is refused, whereas the bleed's message allows 0.
TEST(SizePlan, OuterRefusals) {
  EXPECT_EQ(plan_outer_bleed(3000, 2000, -6, 4, 0.25f).error(),
            general_failure("The print width must be a number of inches above 0."));
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 6, 0, 0.25f).error(),
            general_failure("The print height must be a number of inches above 0."));
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 6, 4, -0.25f).error(),
            general_failure("The bleed must be a number of inches of 0 or more."));
  // A bleed of 2^31 - 1 pixels a side leaves no room for the picture in 2^32 - 1.
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 1, 1, 1e10f).error(), general_failure(kCanvasTooLarge));
  // The largest canvas that still fits. At 300 dpi, 0.001 inch is 0.3 pixels, and the image is
  // kept at one pixel. The bleed stops at 2^31 - 1 a side, so the width is 2 * 2147483647 + 1 =
  // 4294967295, the largest 32-bit number.
  const auto widest = plan_outer_bleed(30, 20, 0.001f, 0.001f, 1e30f);
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->output_width, 4294967295u);
}

// The search starts at the bleed asked for and widens it until the scaled height is whole. For
// 1920x1080 to 1440x810, a bleed of 75 leaves 1290 columns and a height of 725.625. The next
// widths fail too, until a bleed of 80 gives 1280x720, and the rows left over make bands of (810 -
// 720) / 2 = 45.
TEST(SizePlan, InnerWorkedExamples) {
  const struct {
    std::uint32_t w, h, final_w, final_h;
    float bleed;
    std::uint32_t image_w, image_h, bleed_x, bleed_y;
  } cases[] = {
      {3000, 2000, 2970, 1980, 0.25f, 2820, 1880, 75, 50},
      {3000, 2000, 2970, 1980, 0.125f, 2892, 1928, 39, 26},
      {1920, 1080, 1440, 810, 0.25f, 1280, 720, 80, 45},
      // Other proportions than the source's: the bands above and below take up the rest.
      {3000, 2000, 1200, 1800, 0.25f, 1050, 700, 75, 550},
      {3000, 2000, 2025, 1350, 0.25f, 1875, 1250, 75, 50},
      // No bleed asked for: the search starts at 0.
      {3000, 2000, 2970, 1980, 0, 2970, 1980, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} to {}x{} bleed {}", c.w, c.h, c.final_w, c.final_h, c.bleed));
    const auto plan = plan_inner_bleed(c.w, c.h, c.final_w, c.final_h, c.bleed);
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->image_width, c.image_w);
    EXPECT_EQ(plan->image_height, c.image_h);
    EXPECT_EQ(plan->bleed_x, c.bleed_x);
    EXPECT_EQ(plan->bleed_y, c.bleed_y);
    // The output is the size asked for to the pixel, because the bands take up what the image
    // leaves: 1280 + 2 * 80 = 1440.
    EXPECT_EQ(plan->output_width, c.final_w);
    EXPECT_EQ(plan->output_height, c.final_h);
    // Sizes in pixels carry no inches, so the resolution is a fixed 300 and not derived from the
    // source.
    EXPECT_EQ(plan->dpi, 300u);
  }
}

// In the first case a height is whole only at a multiple of 1000 columns, more than the 500
// available. In the second, the 75 pixels asked for leave 750 columns, which need 2250 rows where
// 2000 are allowed. In the third, 300 pixels a side would use up 600 of 300 columns.
TEST(SizePlan, InnerFindsNoBleed) {
  const auto no_bleed = general_failure("Could not calculate appropriate image bleed!");
  EXPECT_EQ(plan_inner_bleed(1000, 999, 500, 500, 0.25f).error(), no_bleed);   // never a whole height
  EXPECT_EQ(plan_inner_bleed(1000, 3000, 900, 2000, 0.25f).error(), no_bleed);  // taller than asked
  EXPECT_EQ(plan_inner_bleed(1000, 1000, 300, 300, 1).error(), no_bleed);       // no columns left
  EXPECT_EQ(plan_inner_bleed(30, 20, 600, 400, 1e9f).error(), no_bleed);        // beyond every candidate
}

// ---------------------------------------------------------------------------
// The print-shop plans: units, products, fit, pictures with their bleed.

Length length_of(const Json& value) {
  // A length is a [number, unit name] pair. The number stays a double, unlike the mode tables'
  // floats, and the name has to be one that parse_length_unit accepts, since its result is
  // dereferenced directly.
  return {value[0].get<double>(), *parse_length_unit(value[1].get<std::string>())};
}

// The request of a row of the table "prints", and its mode.
std::pair<PrintMode, PrintRequest> print_request_of(const Json& row) {
  // Fields that a row does not set keep PrintRequest's defaults. The mode decides which size
  // fields are filled: final_width and final_height for pixels; width, height and unit for a
  // physical size.
  PrintRequest r;
  r.bleed = length_of(row["bleed"]);
  r.fit = *parse_fit(row["fit"].get<std::string>());
  r.marks = row["marks"].get<bool>();
  // An optional key: without it existing_bleed stays unset, which differs from an existing bleed
  // of length 0.
  if (row.contains("has_bleed")) {
    r.existing_bleed = length_of(row["has_bleed"]);
  }
  if (row["mode"] == "pixels") {
    r.final_width = u32(row["final"][0]);
    r.final_height = u32(row["final"][1]);
    return {PrintMode::pixels, r};
  }
  r.width = row["size"][0].get<double>();
  r.height = row["size"][1].get<double>();
  r.unit = *parse_length_unit(row["unit"].get<std::string>());
  return {PrintMode::size, r};
}

Result<PrintPlan> print_plan_of(const Json& row) {
  const auto [mode, request] = print_request_of(row);
  return plan_print(u32(row["source"][0]), u32(row["source"][1]), mode, request);
}

// Gives the numbers in the order the table uses: x, y, width, height.
// TheRecordIsThePlansTrimAndTheOutputsSettings reads the trim by the same positions.
Json rect(const Rect& r) { return Json::array({r.x, r.y, r.width, r.height}); }

TEST(SizePlanTable, PrintPlansAreTheTables) {
  // Counts the rows for each expected rule, with refusals under a key of their own, so the end of
  // the test can require that every kind was met.
  std::map<std::string, int> rules;
  for (const Json& row : table().at("prints")) {
    SCOPED_TRACE(describe(row));
    if (row.contains("product")) {
      const Product* product = find_product(row["product"].get<std::string>());
      ASSERT_NE(product, nullptr);
      // A product row also states its size, which must be the product's own size turned to the
      // source's orientation. A change to a product that is not carried into the table fails here.
      const auto [pw, ph] = oriented_size(product->width, product->height, u32(row["source"][0]), u32(row["source"][1]));
      EXPECT_EQ(Json::array({pw, ph}), row["size"]);
      EXPECT_EQ(unit_name(product->unit), row["unit"].get<std::string>());
    }
    const auto plan = print_plan_of(row);
    if (row.contains("failure")) {
      ++rules["failure"];
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().message;
    const Json& want = row["plan"];
    // The count uses the table's rule, so it tells what the fixture covers even when the next
    // expectation fails.
    ++rules[want["rule"].get<std::string>()];
    EXPECT_EQ(rule_name(plan->rule), want["rule"].get<std::string>());
    EXPECT_EQ(plan->dpi, u32(want["dpi"]));
    EXPECT_EQ(static_cast<double>(plan->image_dpi), want["image_dpi"].get<double>());
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), want["output"]);
    EXPECT_EQ(rect(plan->trim), want["trim"]);
    EXPECT_EQ(rect(plan->picture), want["picture"]);
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), want["image"]);
    EXPECT_EQ(Json::array({plan->cut_x, plan->cut_y}), want["cut"]);
    EXPECT_EQ(plan->marks, want["marks"].get<bool>());
  }
  // Indexing the map with a rule that no row had inserts a 0, so the gap shows up as a failed
  // expectation that names the rule.
  for (const char* rule : {"design", "keep", "crop", "extend", "rounded", "existing", "failure"}) {
    EXPECT_GT(rules[rule], 0) << rule;
  }
}

// The old modes' requests as the new plans take them: where the old result is
// what keep proportions means, or the bleed search finds a size, it stands.
TEST(PrintPlan, TheOldResultStandsWhereItIsRight) {
  for (const Json& row : table().at("outer")) {
    if (row.contains("failure")) continue;
    SCOPED_TRACE(describe(row));
    const std::uint32_t w = u32(row["source"][0]);
    const std::uint32_t h = u32(row["source"][1]);
    // The numbers stay doubles here, and mode_rule_only is not set by hand: the request goes to
    // the planner as an ordinary one with a unit.
    PrintRequest r{.width = row["print"][0].get<double>(), .height = row["print"][1].get<double>(),
                   .bleed = {row["bleed"].get<double>(), LengthUnit::inches}};
    const auto plan = plan_print_size(w, h, r);
    if (!plan) {
      // The old plan's bleed of 2^31 - 1 pixels is refused once the mended plan rounds it to nearest.
      EXPECT_EQ(plan.error(), general_failure(kCanvasTooLarge));
      continue;
    }
    // Tells whether the old image fits the old box on both axes. For 3000x2000 at 10x10 inches the
    // box is 2000x2000 at 200 dpi and the image 3000 wide, so it does not.
    const bool inside = u32(row["image"][0]) <= u32(row["box"][0]) && u32(row["image"][1]) <= u32(row["box"][1]);
    if (plan->rule == PlanRule::design) {
      EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
      EXPECT_EQ(plan->dpi, u32(row["dpi"]));
    } else {
      // Mended only where the old print was larger than asked or below the resolution it could have.
      EXPECT_TRUE(!inside || plan->dpi > u32(row["dpi"]));
      // Mending must not cost resolution. 3000x2000 at 10x10 inches goes from 200 dpi up to 300,
      // where the unresampled 3000 columns fill exactly 10 inches.
      EXPECT_GE(plan->dpi, u32(row["dpi"]));
    }
  }
  for (const Json& row : table().at("inner")) {
    if (row.contains("failure")) continue;
    SCOPED_TRACE(describe(row));
    PrintRequest r{.final_width = u32(row["final"][0]), .final_height = u32(row["final"][1]),
                   .bleed = {row["bleed"].get<double>(), LengthUnit::inches}};
    const auto plan = plan_print_pixels(u32(row["source"][0]), u32(row["source"][1]), r);
    // Unlike the outer rows, a row that the old search could plan may not be refused here, and its
    // rule has to stay the design one.
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rule, PlanRule::design);
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
  }
}

// The tighter side decides. 5x7 inches at 300 dpi is 1500x2100 pixels, and a 3:2 source fills the
// width: 1500x1000. 4x6 is 1200x1800, and a 1:2 source fills the height: 900x1800.
TEST(PrintPlan, KeepProportionsIsTheWholePrintInsideTheSizeAsked) {
  struct Case {
    std::uint32_t w, h;
    double pw, ph;
    std::uint32_t dpi, image_w, image_h;
  };
  for (const Case& c : {Case{3000, 2000, 5, 7, 300, 1500, 1000}, Case{1000, 2000, 4, 6, 300, 900, 1800},
                        Case{3000, 2000, 5, 3.333, 300, 1499, 999}, Case{3000, 2000, 10, 10, 300, 3000, 2000}}) {
    SCOPED_TRACE(fmt::format("{}x{} at {}x{}", c.w, c.h, c.pw, c.ph));
    const auto plan = plan_print_size(c.w, c.h, {.width = c.pw, .height = c.ph, .bleed = {0.25, LengthUnit::inches}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->dpi, c.dpi);
    // The bleed is 0.25 * 300 = 75 pixels on each side, so the trim starts at 75, 75.
    EXPECT_EQ(plan->trim, (Rect{75, 75, c.image_w, c.image_h}));
    // A size in inches need not be whole in pixels, hence the half pixel of tolerance: 3.333
    // inches at 300 dpi is 999.9 rows, and the trim has 999.
    EXPECT_LE(plan->trim.width, c.pw * plan->dpi + 0.5);
    EXPECT_LE(plan->trim.height, c.ph * plan->dpi + 0.5);
  }
}

// Products in the picture's orientation: the trim is the product at the
// file's resolution within half a pixel, the bleed within half a pixel.
TEST(PrintPlan, ProductsCropAndExtendToTheProductSize) {
  for (const Product& product : products()) {
    // A landscape and a portrait source of the same shape, and one of another shape, so each
    // product is turned both ways.
    for (const auto& [w, h] : {std::pair{3000u, 2000u}, std::pair{2000u, 3000u}, std::pair{2480u, 3508u}}) {
      for (const Fit fit : {Fit::crop, Fit::extend}) {
        for (const Length bleed : {Length{3, LengthUnit::millimetres}, Length{0.125, LengthUnit::inches}}) {
          SCOPED_TRACE(fmt::format("{} from {}x{}, {}", product.name, w, h, fit_name(fit)));
          const auto [pw, ph] = oriented_size(product.width, product.height, w, h);
          const auto plan = plan_print_size(w, h, {.width = pw, .height = ph, .unit = product.unit, .bleed = bleed, .fit = fit});
          ASSERT_TRUE(plan);
          // Sizes are divided by this to get inches before they are multiplied by the plan's
          // resolution.
          const double per_unit = product.unit == LengthUnit::millimetres ? 25.4 : 1.0;
          EXPECT_NEAR(plan->trim.width, pw / per_unit * plan->dpi, 0.5);
          EXPECT_NEAR(plan->trim.height, ph / per_unit * plan->dpi, 0.5);
          const double bleed_px = (bleed.unit == LengthUnit::millimetres ? bleed.value / 25.4 : bleed.value) * plan->dpi;
          // The four sides are checked one by one, because rounding the trim and the output to
          // whole pixels can leave opposite sides a pixel apart.
          for (const std::uint32_t side : {plan->bleed_left(), plan->bleed_top(), plan->bleed_right(), plan->bleed_bottom()}) {
            EXPECT_NEAR(side, bleed_px, 0.5);
          }
          // With extend the picture may be narrower than the trim, but it must not reach past the
          // trim's right edge.
          EXPECT_LE(plan->picture.x + plan->picture.width, plan->trim.x + plan->trim.width);
          // The source is not widened to fill a product; the resolution has to give way instead.
          EXPECT_LE(plan->image_width, w);
        }
      }
    }
  }
}

TEST(PrintPlan, PixelsCropAndExtendGiveTheSizeAskedWithAtLeastTheBleed) {
  // A4 at 300 dpi, and a square asked for another shape: the search finds nothing.
  for (const auto& [w, h, fw, fh] : {std::array{2480u, 3508u, 2480u, 3508u}, std::array{1200u, 1200u, 2970u, 1980u},
                                    std::array{1800u, 1200u, 1800u, 1200u}}) {
    for (const Length bleed : {Length{0.125, LengthUnit::inches}, Length{3, LengthUnit::millimetres},
                               Length{0.25, LengthUnit::inches}}) {
      for (const Fit fit : {Fit::crop, Fit::extend, Fit::keep}) {
        SCOPED_TRACE(fmt::format("{}x{} to {}x{}, {} {}, {}", w, h, fw, fh, bleed.value, unit_name(bleed.unit), fit_name(fit)));
        const auto plan = plan_print_pixels(w, h, {.final_width = fw, .final_height = fh, .bleed = bleed, .fit = fit});
        ASSERT_TRUE(plan) << plan.error().message;
        // Keep only has to yield a plan for these sizes, also where the old search finds none. The
        // size and the bleed are required of crop and extend alone.
        if (fit == Fit::keep) continue;
        EXPECT_EQ(plan->output_width, fw);
        EXPECT_EQ(plan->output_height, fh);
        const double asked = inches_of(bleed) * 300.0;
        for (const std::uint32_t side : {plan->bleed_left(), plan->bleed_top(), plan->bleed_right(), plan->bleed_bottom()}) {
          // A side may fall short by less than a pixel or exactly one: 0.125 inch is 37.5 pixels,
          // so 37 passes, as 38 >= 37.5, and 36 does not.
          EXPECT_GE(side + 1.0, asked);
        }
      }
    }
  }
}

// 3 mm at 300 dpi is 35.4 pixels, so the trim starts at 35. The trim is 148 mm = 1748 by 210 mm =
// 2480 pixels, and 1819 - 35 - 1748 leaves 36 on the right, one more than on the left. Nothing is
// resized or added: the picture is the whole file.
TEST(PrintPlan, ExistingBleedIsTheTrimInsideThePicture) {
  // A5 with 3 mm a side at 300 dpi: 1819 x 2551.
  const auto plan = plan_print_size(1819, 2551, {.width = 148, .height = 210, .unit = LengthUnit::millimetres,
                                                  .existing_bleed = Length{3, LengthUnit::millimetres}});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->rule, PlanRule::existing);
  EXPECT_EQ(plan->dpi, 300u);
  EXPECT_EQ(plan->output_width, 1819u);
  EXPECT_EQ(plan->output_height, 2551u);
  EXPECT_EQ(plan->picture, (Rect{0, 0, 1819, 2551}));
  EXPECT_EQ(plan->trim, (Rect{35, 35, 1748, 2480}));
  EXPECT_TRUE(plan->marks);
}

TEST(PrintPlan, LengthsAndNames) {
  // The division is done in double and narrowed to float afterwards, and the comparison is exact,
  // so dividing in float could give a different last bit.
  EXPECT_EQ(inches_of({3, LengthUnit::millimetres}), static_cast<float>(3 / 25.4));
  EXPECT_EQ(inches_of({25.4, LengthUnit::millimetres}), 1.0f);
  const auto three_mm = parse_length("3mm");
  ASSERT_TRUE(three_mm);
  EXPECT_EQ(three_mm->unit, LengthUnit::millimetres);
  EXPECT_EQ(three_mm->value, 3.0);
  EXPECT_EQ(parse_length("0.125in")->unit, LengthUnit::inches);
  EXPECT_EQ(parse_length("0.25")->unit, LengthUnit::inches);
  // Refused are a text without a number, a space before the unit, an unknown unit, and the words
  // for numbers that are not finite.
  for (const char* bad : {"", "mm", "3 mm", "3cm", "x", "nan", "inf"}) {
    EXPECT_FALSE(parse_length(bad)) << bad;
  }
  EXPECT_FALSE(parse_fit("fill"));
  EXPECT_EQ(oriented_size(4, 6, 3000, 2000), (std::pair{6.0, 4.0}));
  EXPECT_EQ(oriented_size(6, 4, 2000, 3000), (std::pair{4.0, 6.0}));
  // A square source has no orientation, so the product stays as it is listed.
  EXPECT_EQ(oriented_size(4, 6, 1000, 1000), (std::pair{4.0, 6.0}));
  EXPECT_NE(find_product("a4"), nullptr);
  // Product names are matched by case.
  EXPECT_EQ(find_product("A4"), nullptr);
}


// The engine builds what the plan says, for every row of the table whose
// source and output are small enough to build quickly.
class EngineFollowsThePlan : public ::testing::Test {
 protected:
  // Each size is written once and its path is reused, since many rows can share a source.
  // GoogleTest makes a new fixture object for each test, so the files and this map last for one
  // test only.
  std::string source(std::uint32_t w, std::uint32_t h) {
    const auto key = std::pair{w, h};
    if (!sources_.contains(key)) {
      sources_[key] = test::write_photo_png(dir_.file(fmt::format("{}x{}.png", w, h)), w, h);
    }
    return sources_[key];
  }

  // The areas are computed in double, because two 32-bit sides multiplied as integers could
  // overflow. A row without an "output" of its own, such as a refused one, is judged by its source
  // alone. A source of 1000x1000 is still small enough.
  static bool small(const Json& row) {
    const auto area = [](const Json& size) { return size[0].get<double>() * size[1].get<double>(); };
    return area(row["source"]) <= 1e6 && (!row.contains("output") || area(row["output"]) <= 4e6);
  }

  test::TempDir dir_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> sources_;
};

TEST_F(EngineFollowsThePlan, OuterBleed) {
  int built = 0;
  for (const Json& row : table().at("outer")) {
    if (!small(row)) {
      continue;
    }
    SCOPED_TRACE(describe(row));
    // Refused rows are counted as built too; the final check only makes sure that the size limit
    // did not skip the whole table.
    ++built;
    const auto prepared =
        build_print_image(source(u32(row["source"][0]), u32(row["source"][1])), PrintMode::size,
                          outer_mode_request(f32(row["print"][0]), f32(row["print"][1]), f32(row["bleed"])));
    if (row.contains("failure")) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    // Has to come after the failure check. A plan with resolution 0 is valid as a plan, like 10x10
    // pixels at 20x20 inches, but the engine refuses to make a print of it.
    if (u32(row["dpi"]) == 0) {  // planned, but not printed
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), general_failure(std::string(kTooFewPixelsForThePrint)));
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(Json::array({prepared->image.width(), prepared->image.height()}), row["output"]);
    EXPECT_EQ(prepared->record.dpi, u32(row["dpi"]));
    // The record keeps a bleed for each axis, and in the outer mode both are the one planned
    // number.
    EXPECT_EQ(prepared->record.bleed_x, u32(row["bleed_px"]));
    EXPECT_EQ(prepared->record.bleed_y, u32(row["bleed_px"]));
  }
  EXPECT_GT(built, 0);
}

TEST_F(EngineFollowsThePlan, InnerBleed) {
  int built = 0;
  for (const Json& row : table().at("inner")) {
    if (!small(row)) {
      continue;
    }
    SCOPED_TRACE(describe(row));
    ++built;
    const auto prepared =
        build_print_image(source(u32(row["source"][0]), u32(row["source"][1])), PrintMode::pixels,
                          inner_mode_request(u32(row["final"][0]), u32(row["final"][1]), f32(row["bleed"])));
    if (row.contains("failure")) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(Json::array({prepared->image.width(), prepared->image.height()}), row["output"]);
    // The literal 300 checks the engine against the mode's fixed resolution, without going through
    // the row.
    EXPECT_EQ(prepared->record.dpi, 300u);
    EXPECT_EQ(Json::array({prepared->record.bleed_x, prepared->record.bleed_y}), row["bleed_px"]);
  }
  EXPECT_GT(built, 0);
}

// What the file records is the plan's: its resolution, the trim's bleed on
// each side (uneven where the plan's is), and the output's JPEG settings.
TEST_F(EngineFollowsThePlan, TheRecordIsThePlansTrimAndTheOutputsSettings) {
  int uneven = 0;
  for (const Json& row : table().at("prints")) {
    // Refused rows have no "plan" and so no trim to compare with.
    if (!row.contains("plan") || !small(row)) {
      continue;
    }
    const Json& plan = row["plan"];
    const std::uint32_t width = u32(plan["output"][0]);
    const std::uint32_t height = u32(plan["output"][1]);
    const Json& trim = plan["trim"];
    // The far side's bleed is what is left after the near bleed and the trim: 1819 - 35 - 1748 =
    // 36 for an A5 page with 3 mm a side.
    const std::uint32_t right = width - u32(trim[0]) - u32(trim[2]);
    const std::uint32_t bottom = height - u32(trim[1]) - u32(trim[3]);
    // Even rows are skipped, because a record that copied the left and top bleed to the other
    // sides would pass them unnoticed.
    if (right == u32(trim[0]) && bottom == u32(trim[1])) {
      continue;
    }
    SCOPED_TRACE(describe(row));
    ++uneven;
    const auto [mode, request] = print_request_of(row);
    const auto prepared =
        build_print_image(source(u32(row["source"][0]), u32(row["source"][1])), mode, request, kBestForPrint);
    ASSERT_TRUE(prepared) << prepared.error().message;
    const PrintRecord& record = prepared->record;
    EXPECT_EQ(Json::array({prepared->image.width(), prepared->image.height()}), plan["output"]);
    EXPECT_EQ(record.dpi, u32(plan["dpi"]));
    // right() and bottom() are compared with the remainders worked out above, not with the near
    // sides.
    EXPECT_EQ(Json::array({record.bleed_x, record.bleed_y, record.right(), record.bottom()}),
              Json::array({u32(trim[0]), u32(trim[1]), right, bottom}));
    EXPECT_EQ(record.jpeg_quality, kBestForPrint.jpeg_quality);
    EXPECT_EQ(record.jpeg_subsampling, kBestForPrint.jpeg_subsampling);
  }
  // At least one uneven row has to be small enough to build, or nothing above was checked.
  EXPECT_GT(uneven, 0);
}

}  // namespace
}  // namespace orlavo::bleed
