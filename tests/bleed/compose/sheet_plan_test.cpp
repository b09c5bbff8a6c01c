// Sheets laid out from sizes alone: the worked layouts, the two cut styles,
// turning, the cut lines and their marks, cutter marks and the backs.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bleed/compose/sheet_plan.hpp"

namespace orlavo::bleed {
namespace {

constexpr std::uint32_t kDpi = 300;

// A print of trim w x h mm with b mm of bleed on every side, at 300 dpi.
SheetPrint print_mm(double w, double h, double b) {
  const std::uint32_t bleed = sheet_pixels(b, kDpi);
  return {sheet_pixels(w, kDpi), sheet_pixels(h, kDpi), bleed, bleed, bleed, bleed, kDpi};
}

SheetRequest on(std::string_view sheet, CutStyle cut = CutStyle::single) {
  SheetRequest request;
  request.sheet = *parse_sheet_size(sheet);
  request.cut = cut;
  return request;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}
bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(SheetPlan, WorkedLayoutsFitTheMost) {
  struct Case {
    const char* name;
    SheetPrint print;
    const char* sheet;
    CutStyle cut;
    std::uint32_t columns, rows;
    bool turned;
  };
  const Case cases[] = {
      // 3 x 63 + 6 = 195 <= 200 wide, 3 x 88 + 6 = 270 <= 287 high.
      {"poker on A4", print_mm(63, 88, 3), "a4", CutStyle::single, 3, 3, false},
      // 2 x 85 + 6 = 176, 5 x 55 + 6 = 281.
      {"business cards on A4", print_mm(85, 55, 3), "a4", CutStyle::single, 2, 5, false},
      // A landscape print fits more turned: 88 x 63 upright gives 2 x 4 = 8, turned 3 x 3 = 9.
      {"landscape poker turned", print_mm(88, 63, 3), "a4", CutStyle::single, 3, 3, true},
      // Double cut: each keeps 3 mm, gutters 6 mm: 3 x 63 + 2 x 6 + 6 = 207 > 200, so 2 across;
      // down 3 x 88 + 2 x 6 + 6 = 282 <= 287. Turned: 88 across twice (2 x 88 + 6 + 6 = 188), 63 down
      // 4 times (4 x 63 + 3 x 6 + 6 = 276): 8 against 6.
      {"poker double cut", print_mm(63, 88, 3), "a4", CutStyle::double_cut, 2, 4, true},
      // Letter, 205.9 x 269.4 inside the margins: upright 3 across but 3 x 88 + 6 = 270 > 269.4, so
      // 2 down: 6; turned 2 x 88 + 6 = 182 across, 4 x 63 + 6 = 258 down: 8.
      {"poker on Letter", print_mm(63, 88, 3), "letter", CutStyle::single, 2, 4, true},
      // Without bleed the same cards touch the margin exactly: 3 x 66 = 198.
      {"no bleed", print_mm(66, 95, 0), "a4", CutStyle::single, 3, 3, false},
      {"SRA3 postcards", print_mm(148, 105, 2), "sra3", CutStyle::single, 2, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_sheet(c.print, on(c.sheet, c.cut));
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    EXPECT_EQ(plan->columns, c.columns);
    EXPECT_EQ(plan->rows, c.rows);
    EXPECT_EQ(plan->turned, c.turned);
    EXPECT_EQ(plan->slots.size(), c.columns * c.rows);
    // Everything shown lies inside the printable area, and no two prints overlap.
    const std::uint32_t margin = sheet_pixels(5, kDpi);
    const Rect usable{margin, margin, plan->width - 2 * margin, plan->height - 2 * margin};
    EXPECT_TRUE(inside(plan->block, usable));
    for (std::size_t i = 0; i < plan->slots.size(); ++i) {
      EXPECT_TRUE(inside(plan->slots[i].shown, plan->block));
      for (std::size_t j = i + 1; j < plan->slots.size(); ++j) {
        EXPECT_FALSE(overlap(plan->slots[i].shown, plan->slots[j].shown)) << i << " and " << j;
      }
    }
    // Centred: the space left and right differs by at most a pixel.
    const std::uint32_t right = plan->width - plan->block.x - plan->block.width;
    const std::uint32_t bottom = plan->height - plan->block.y - plan->block.height;
    EXPECT_LE(right - plan->block.x, 1u);
    EXPECT_LE(bottom - plan->block.y, 1u);
  }
}

TEST(SheetPlan, SingleCutSharesCutsAndKeepsBleedOutsideOnly) {
  const SheetPrint poker = print_mm(63, 88, 3);
  const auto plan = plan_sheet(poker, on("a4"));
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->width, 2480u);
  EXPECT_EQ(plan->height, 3508u);
  // 4 cuts across and down for 3 x 3, each trim's edges among them.
  ASSERT_EQ(plan->cuts_x.size(), 4u);
  ASSERT_EQ(plan->cuts_y.size(), 4u);
  for (std::size_t i = 0; i + 1 < plan->cuts_x.size(); ++i) {
    EXPECT_EQ(plan->cuts_x[i + 1] - plan->cuts_x[i], poker.trim_width);
  }
  const SheetSlot& middle = plan->slots[4];
  EXPECT_EQ(middle.shown, middle.trim);  // no bleed between prints
  const SheetSlot& corner = plan->slots[0];
  EXPECT_EQ(corner.shown.x, corner.trim.x - poker.bleed_left);
  EXPECT_EQ(corner.shown.y, corner.trim.y - poker.bleed_top);
  EXPECT_EQ(corner.shown.width, corner.trim.width + poker.bleed_left);
  EXPECT_EQ(plan->block.x, plan->cuts_x.front() - poker.bleed_left);
  EXPECT_EQ(plan->block.width, 3 * poker.trim_width + 2 * poker.bleed_left);
}

TEST(SheetPlan, DoubleCutGuttersAcrossAndDown) {
  const SheetPrint poker = print_mm(63, 88, 3);
  SheetRequest request = on("a3", CutStyle::double_cut);
  request.gutter_x_mm = 8;
  request.gutter_y_mm = 12;
  const auto plan = plan_sheet(poker, request);
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  ASSERT_FALSE(plan->turned);
  ASSERT_GE(plan->columns, 2u);
  ASSERT_GE(plan->rows, 2u);
  const Rect& a = plan->slots[0].trim;
  const Rect& right = plan->slots[1].trim;
  const Rect& below = plan->slots[plan->columns].trim;
  EXPECT_EQ(right.x - (a.x + a.width), sheet_pixels(8, kDpi));
  EXPECT_EQ(below.y - (a.y + a.height), sheet_pixels(12, kDpi));
  // Every print keeps all its bleed; two cuts per gap.
  EXPECT_EQ(plan->slots[0].shown, plan->slots[0].print);
  EXPECT_EQ(plan->cuts_x.size(), 2 * plan->columns);
  EXPECT_EQ(plan->cuts_y.size(), 2 * plan->rows);

  // The least gutter is twice the bleed; a smaller one is refused whichever way.
  for (const auto& [x, y] : {std::pair{5.5, 6.0}, std::pair{6.0, 2.0}}) {
    request.gutter_x_mm = x;
    request.gutter_y_mm = y;
    const auto refused = plan_sheet(poker, request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("at least twice the bleed"), std::string::npos);
  }
  // Without bleed, a double cut with no gutter has one cut where trims touch.
  const auto touching = plan_sheet(print_mm(63, 88, 0), on("a4", CutStyle::double_cut));
  ASSERT_TRUE(touching.has_value());
  EXPECT_EQ(touching->cuts_x.size(), touching->columns + 1);
}

TEST(SheetPlan, CutMarksRunOnEveryCutOutsideThePrints) {
  const auto plan = plan_sheet(print_mm(63, 88, 3), on("a4"));
  ASSERT_TRUE(plan.has_value());
  // One at each end of every cut line.
  EXPECT_EQ(plan->cut_marks.size(), 2 * (plan->cuts_x.size() + plan->cuts_y.size()));
  std::set<std::uint32_t> centres_x;
  std::set<std::uint32_t> centres_y;
  for (const Rect& mark : plan->cut_marks) {
    EXPECT_FALSE(overlap(mark, plan->block));
    if (mark.height > mark.width) {
      centres_x.insert(mark.x + mark.width / 2);  // the mark straddles the cut's pixel edge
      EXPECT_TRUE(mark.y == 0 || mark.y + mark.height == plan->height);
    } else {
      centres_y.insert(mark.y + mark.height / 2);
      EXPECT_TRUE(mark.x == 0 || mark.x + mark.width == plan->width);
    }
  }
  EXPECT_EQ(centres_x, std::set<std::uint32_t>(plan->cuts_x.begin(), plan->cuts_x.end()));
  EXPECT_EQ(centres_y, std::set<std::uint32_t>(plan->cuts_y.begin(), plan->cuts_y.end()));

  SheetRequest off = on("a4");
  off.cut_marks = false;
  EXPECT_TRUE(plan_sheet(print_mm(63, 88, 3), off)->cut_marks.empty());
}

TEST(SheetPlan, CutterMarksSitAtTheInsetAndPrintsKeepClear) {
  for (const double inset : {10.0, 15.0}) {
    SCOPED_TRACE(inset);
    for (const CutterMarks marks : {CutterMarks::three, CutterMarks::four}) {
      SheetRequest request = on("a4");
      request.cutter = marks;
      request.cutter_inset_mm = inset;
      const auto plan = plan_sheet(print_mm(63, 88, 3), request);
      ASSERT_TRUE(plan.has_value()) << plan.error().message;
      const std::uint32_t i = sheet_pixels(inset, kDpi);
      EXPECT_EQ(plan->cutter_marks.size(), marks == CutterMarks::three ? 5u : 7u);
      EXPECT_EQ(plan->cutter_marks.front(), (Rect{i, i, sheet_pixels(5, kDpi), sheet_pixels(5, kDpi)}));
      std::uint32_t left = plan->width, top = plan->height, right = 0, bottom = 0;
      for (const Rect& m : plan->cutter_marks) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
        for (const SheetSlot& slot : plan->slots) {
          EXPECT_FALSE(overlap(m, slot.shown));
        }
      }
      EXPECT_EQ(left, i);
      EXPECT_EQ(top, i);
      EXPECT_EQ(plan->width - right, i);
      EXPECT_EQ(plan->height - bottom, i);
      // The marks stand for the cut marks.
      EXPECT_TRUE(plan->cut_marks.empty());
    }
  }
}

TEST(SheetPlan, BacksSitBehindTheirFronts) {
  for (const bool landscape : {false, true}) {
    SCOPED_TRACE(landscape);
    // A print with uneven bleed shows that the back's bleed turns with it.
    SheetPrint print = landscape ? print_mm(88, 63, 3) : print_mm(63, 88, 3);
    print.bleed_left = 20;
    const auto plan = plan_sheet(print, on("a4"));
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->turned, landscape);
    for (const Flip flip : {Flip::long_edge, Flip::short_edge}) {
      const auto backs = plan_backs(*plan, flip, 0, 0);
      ASSERT_EQ(backs.size(), plan->slots.size());
      for (std::size_t k = 0; k < backs.size(); ++k) {
        const Rect& front = plan->slots[k].trim;
        const Placement& back = backs[k];
        // Turned over the flip edge, the back's trim lands on the front's.
        const std::int64_t x = flip == Flip::long_edge ? plan->width - back.trim_x - back.trim_width : back.trim_x;
        const std::int64_t y = flip == Flip::short_edge ? plan->height - back.trim_y - back.trim_height : back.trim_y;
        EXPECT_EQ(x, front.x);
        EXPECT_EQ(y, front.y);
        EXPECT_EQ(back.trim_width, front.width);
        EXPECT_EQ(back.trim_height, front.height);
        EXPECT_GE(back.trim_x, back.x);
        EXPECT_LE(back.trim_x + back.trim_width, back.x + back.width);
      }
      const Turn expected = flip == Flip::long_edge ? (landscape ? Turn::three_quarters : Turn::none)
                                                    : (landscape ? Turn::quarter : Turn::half);
      EXPECT_EQ(backs[0].turn, expected);
    }
    // An offset moves every back by its pixels, as the back is seen.
    const auto still = plan_backs(*plan, Flip::long_edge, 0, 0);
    const auto moved = plan_backs(*plan, Flip::long_edge, 1.5, -0.8);
    for (std::size_t k = 0; k < still.size(); ++k) {
      EXPECT_EQ(moved[k].trim_x - still[k].trim_x, sheet_pixels(1.5, kDpi));
      EXPECT_EQ(moved[k].trim_y - still[k].trim_y, -std::int64_t{sheet_pixels(0.8, kDpi)});
    }
  }
}

TEST(SheetPlan, Refusals) {
  EXPECT_FALSE(plan_sheet(print_mm(300, 400, 3), on("a4")).has_value());  // does not fit
  EXPECT_FALSE(plan_sheet(SheetPrint{}, on("a4")).has_value());           // no size
  SheetRequest negative = on("a4");
  negative.margin_mm = -1;
  EXPECT_FALSE(plan_sheet(print_mm(63, 88, 3), negative).has_value());
  const auto big_margin = [] {
    SheetRequest r = on("a4");
    r.margin_mm = 110;
    return r;
  }();
  EXPECT_FALSE(plan_sheet(print_mm(63, 88, 3), big_margin).has_value());
  // A print of a pixel on a 13 x 19 in sheet would be millions of slots.
  const auto tiny = plan_sheet(SheetPrint{1, 1, 0, 0, 0, 0, kDpi}, on("13x19"));
  ASSERT_FALSE(tiny.has_value());
  EXPECT_NE(tiny.error().message.find("at most 10000"), std::string::npos);
}

TEST(SheetPlan, SheetNames) {
  struct Case {
    const char* text;
    double width, height;
  };
  for (const Case& c : {Case{"a4", 210, 297}, Case{"A3", 297, 420}, Case{"sra3", 320, 450},
                        Case{"letter", 215.9, 279.4}, Case{"tabloid", 279.4, 431.8}, Case{"13x19", 330.2, 482.6},
                        Case{"320x450", 320, 450}, Case{"8.5x14in", 215.9, 355.6}, Case{"100x150mm", 100, 150}}) {
    SCOPED_TRACE(c.text);
    const auto size = parse_sheet_size(c.text);
    ASSERT_TRUE(size.has_value());
    EXPECT_NEAR(size->width_mm, c.width, 1e-9);
    EXPECT_NEAR(size->height_mm, c.height, 1e-9);
  }
  for (const char* bad : {"", "a5x", "0x10", "-5x10", "10x", "x10", "10x10cm", "inf x 2"}) {
    EXPECT_FALSE(parse_sheet_size(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace orlavo::bleed
