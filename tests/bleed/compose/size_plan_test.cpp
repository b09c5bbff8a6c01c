// The size plans of both bleed modes: the shared table that the page checks
// too, worked examples by hand, and the engine building exactly what it plans.
#include <gtest/gtest.h>
#include <fmt/core.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/inner_bleed.hpp"
#include "bleed/compose/outer_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Json = nlohmann::json;

const Json& table() {
  static const Json loaded = [] {
    std::ifstream in(std::string(ORLAVO_FIXTURES_DIR) + "/size_plans.json");
    return Json::parse(in);
  }();
  return loaded;
}

// As the command bridge reads a JSON number into a float argument.
float f32(const Json& value) {
  const double number = value.get<double>();
  if (std::abs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(number);
}

std::uint32_t u32(const Json& value) { return value.get<std::uint32_t>(); }

std::string describe(const Json& row) { return row.dump(); }

Result<OuterBleedPlan> outer_plan_of(const Json& row) {
  return plan_outer_bleed(u32(row["source"][0]), u32(row["source"][1]), f32(row["print"][0]), f32(row["print"][1]),
                          f32(row["bleed"]));
}

Result<InnerBleedPlan> inner_plan_of(const Json& row) {
  return plan_inner_bleed(u32(row["source"][0]), u32(row["source"][1]), u32(row["final"][0]), u32(row["final"][1]),
                          f32(row["bleed"]));
}

TEST(SizePlanTable, OuterPlansAreTheTables) {
  int planned = 0;
  int refused = 0;
  for (const Json& row : table().at("outer")) {
    SCOPED_TRACE(describe(row));
    const auto plan = outer_plan_of(row);
    if (row.contains("failure")) {
      ++refused;
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ++planned;
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(static_cast<double>(plan->image_dpi), row["image_dpi"].get<double>());
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
    EXPECT_EQ(plan->resized, row["resized"].get<bool>());
    EXPECT_EQ(Json::array({plan->box_width, plan->box_height}), row["box"]);
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    EXPECT_EQ(plan->bleed, u32(row["bleed_px"]));
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
  }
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
    EXPECT_EQ(plan->requested_bleed, u32(row["requested_bleed"]));
    EXPECT_EQ(Json::array({plan->image_width, plan->image_height}), row["image"]);
    EXPECT_EQ(Json::array({plan->bleed_x, plan->bleed_y}), row["bleed_px"]);
    EXPECT_EQ(Json::array({plan->output_width, plan->output_height}), row["output"]);
    EXPECT_EQ(plan->dpi, u32(row["dpi"]));
  }
  EXPECT_GT(planned, 0);
  EXPECT_GT(refused, 0);
}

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

TEST(SizePlan, OuterRefusals) {
  EXPECT_EQ(plan_outer_bleed(3000, 2000, -6, 4, 0.25f).error(),
            general_failure("The print width must be a number of inches above 0."));
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 6, 0, 0.25f).error(),
            general_failure("The print height must be a number of inches above 0."));
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 6, 4, -0.25f).error(),
            general_failure("The bleed must be a number of inches of 0 or more."));
  // A bleed of 2^31 - 1 pixels a side leaves no room for the picture in 2^32 - 1.
  EXPECT_EQ(plan_outer_bleed(3000, 2000, 1, 1, 1e10f).error(), general_failure(kCanvasTooLarge));
  const auto widest = plan_outer_bleed(30, 20, 0.001f, 0.001f, 1e30f);
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->output_width, 4294967295u);
}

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
    EXPECT_EQ(plan->output_width, c.final_w);
    EXPECT_EQ(plan->output_height, c.final_h);
    EXPECT_EQ(plan->dpi, 300u);
  }
}

TEST(SizePlan, InnerFindsNoBleed) {
  const auto no_bleed = general_failure("Could not calculate appropriate image bleed!");
  EXPECT_EQ(plan_inner_bleed(1000, 999, 500, 500, 0.25f).error(), no_bleed);   // never a whole height
  EXPECT_EQ(plan_inner_bleed(1000, 3000, 900, 2000, 0.25f).error(), no_bleed);  // taller than asked
  EXPECT_EQ(plan_inner_bleed(1000, 1000, 300, 300, 1).error(), no_bleed);       // no columns left
  EXPECT_EQ(plan_inner_bleed(30, 20, 600, 400, 1e9f).error(), no_bleed);        // beyond every candidate
}

// The engine builds what the plan says, for every row of the table whose
// source and output are small enough to build quickly.
class EngineFollowsThePlan : public ::testing::Test {
 protected:
  std::string source(std::uint32_t w, std::uint32_t h) {
    const auto key = std::pair{w, h};
    if (!sources_.contains(key)) {
      sources_[key] = test::write_photo_png(dir_.file(fmt::format("{}x{}.png", w, h)), w, h);
    }
    return sources_[key];
  }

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
    ++built;
    const auto prepared = build_outer_bleed_image(source(u32(row["source"][0]), u32(row["source"][1])),
                                                  f32(row["print"][0]), f32(row["print"][1]), f32(row["bleed"]));
    if (row.contains("failure")) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(Json::array({prepared->image.width(), prepared->image.height()}), row["output"]);
    EXPECT_EQ(prepared->dpi, u32(row["dpi"]));
    EXPECT_EQ(prepared->bleed_x, u32(row["bleed_px"]));
    EXPECT_EQ(prepared->bleed_y, u32(row["bleed_px"]));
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
    const auto prepared = build_inner_bleed_image(source(u32(row["source"][0]), u32(row["source"][1])),
                                                  u32(row["final"][0]), u32(row["final"][1]), f32(row["bleed"]));
    if (row.contains("failure")) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error(), general_failure(row["failure"].get<std::string>()));
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(Json::array({prepared->image.width(), prepared->image.height()}), row["output"]);
    EXPECT_EQ(prepared->dpi, 300u);
    EXPECT_EQ(Json::array({prepared->bleed_x, prepared->bleed_y}), row["bleed_px"]);
  }
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace orlavo::bleed
