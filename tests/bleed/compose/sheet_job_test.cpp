// Prints laid on sheets and drawn: which picture goes where, turned how, at
// the sheet's resolution, on white paper with black marks.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stop_token>

#include "bleed/compose/sheet_job.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Colour = std::array<std::uint8_t, 3>;

// A w x h print at `dpi` with `bleed` pixels a side: the bleed grey, the
// trim `colour` with a red pixel at the trim's top-left.
SheetPicture print(std::uint32_t w, std::uint32_t h, std::uint32_t bleed, std::uint32_t dpi, Colour colour) {
  auto image = RasterImage::create(w + 2 * bleed, h + 2 * bleed, PixelLayout::Rgb8);
  EXPECT_TRUE(image.has_value());
  for (std::uint32_t y = 0; y < image->height(); ++y) {
    for (std::uint32_t x = 0; x < image->width(); ++x) {
      const bool in_trim = x >= bleed && y >= bleed && x < bleed + w && y < bleed + h;
      const bool corner = x == bleed && y == bleed;
      const Colour c = corner ? Colour{255, 0, 0} : in_trim ? colour : Colour{128, 128, 128};
      std::copy(c.begin(), c.end(), image->row(y) + 3 * x);
    }
  }
  return {std::move(*image), {bleed, bleed, w, h}, dpi};
}

Colour at(const RasterImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// A sheet of 100 x 60 mm at 100 dpi (394 x 236 pixels), margin 2 mm.
SheetRequest small_sheet() {
  SheetRequest request;
  request.sheet = {"custom", "custom", 100, 60};
  request.margin_mm = 2;
  return request;
}

TEST(SheetJob, DeckInOrderOverAsManySheetsAsNeeded) {
  constexpr Colour blue{0, 0, 200};
  constexpr Colour green{0, 200, 0};
  std::vector<SheetPicture> fronts;
  for (int i = 0; i < 5; ++i) {
    fronts.push_back(print(80, 100, 4, 100, i % 2 == 0 ? blue : green));
  }
  // 4 across (4 x 80 + 8 <= 378), 2 down (2 x 100 + 8 <= 220): 8 a sheet, the 5 on one.
  auto deck = lay_out_sheets(std::move(fronts), {}, false, small_sheet());
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  ASSERT_EQ(deck->plan.per_sheet(), 8u);
  ASSERT_EQ(deck->pages.size(), 1u);
  ASSERT_EQ(deck->pages[0].drawings.size(), 5u);
  auto page = render_sheet_page(*deck, 0);
  ASSERT_TRUE(page.has_value());
  for (std::size_t i = 0; i < 8; ++i) {
    const Rect& trim = deck->plan.slots[i].trim;
    const Colour inside = at(*page, trim.x + 10, trim.y + 10);
    const Colour paper{255, 255, 255};
    EXPECT_EQ(inside, i >= 5 ? paper : i % 2 == 0 ? blue : green) << i;
    if (i < 5) {
      EXPECT_EQ(at(*page, trim.x, trim.y), (Colour{255, 0, 0})) << i;
    }
  }
  // Cut marks black at the sheet's edge on the first cut; paper white beside them.
  const std::uint32_t cut = deck->plan.cuts_x.front();
  EXPECT_EQ(at(*page, cut, 0), (Colour{0, 0, 0}));
  EXPECT_EQ(at(*page, cut + 3, 0), (Colour{255, 255, 255}));

  // Ten cards need two sheets.
  std::vector<SheetPicture> ten;
  for (int i = 0; i < 10; ++i) {
    ten.push_back(print(80, 100, 4, 100, blue));
  }
  auto two = lay_out_sheets(std::move(ten), {}, false, small_sheet());
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->pages.size(), 2u);
  EXPECT_EQ(two->pages[1].drawings.size(), 2u);
  EXPECT_EQ(two->pages[1].drawings[1].picture, 9u);
}

TEST(SheetJob, RepeatFillsTheSheetAndBacksFollowEachPage) {
  std::vector<SheetPicture> front;
  front.push_back(print(80, 100, 4, 100, {0, 0, 200}));
  std::vector<SheetPicture> back;
  back.push_back(print(80, 100, 4, 100, {50, 50, 50}));
  auto deck = lay_out_sheets(std::move(front), std::move(back), true, small_sheet());
  ASSERT_TRUE(deck.has_value());
  ASSERT_EQ(deck->pages.size(), 2u);
  EXPECT_FALSE(deck->pages[0].back);
  EXPECT_TRUE(deck->pages[1].back);
  EXPECT_EQ(deck->pages[0].drawings.size(), 8u);
  EXPECT_EQ(deck->pages[1].drawings.size(), 8u);
  for (const SheetDrawing& d : deck->pages[1].drawings) {
    EXPECT_EQ(d.picture, 1u);
  }
  auto back_page = render_sheet_page(*deck, 1);
  ASSERT_TRUE(back_page.has_value());
  // Behind the first front (top-left), turned over the long edge: the top-right slot; no marks.
  const Rect& first = deck->plan.slots[0].trim;
  const std::uint32_t mirrored = deck->plan.width - first.x - first.width;
  EXPECT_EQ(at(*back_page, mirrored, first.y), (Colour{255, 0, 0}));
  EXPECT_EQ(at(*back_page, deck->plan.cuts_x.front(), 0), (Colour{255, 255, 255}));

  std::vector<SheetPicture> fronts;
  fronts.push_back(print(80, 100, 4, 100, {0, 0, 200}));
  fronts.push_back(print(80, 100, 4, 100, {0, 0, 200}));
  fronts.push_back(print(80, 100, 4, 100, {0, 0, 200}));
  std::vector<SheetPicture> two_backs;
  two_backs.push_back(print(80, 100, 4, 100, {50, 50, 50}));
  two_backs.push_back(print(80, 100, 4, 100, {50, 50, 50}));
  const auto refused = lay_out_sheets(std::move(fronts), std::move(two_backs), false, small_sheet());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "There are 2 backs for 3 fronts: give one back for all, or one for each");
}

TEST(SheetJob, PrintsAtAnotherResolutionAreBroughtToTheSheetsAndCentred) {
  std::vector<SheetPicture> fronts;
  fronts.push_back(print(80, 100, 4, 100, {0, 0, 200}));
  // Half the resolution: 40 x 50 pixels stand for the same 80 x 100 at 100 dpi;
  // one a little narrower (a kept proportion) sits in the middle of its slot.
  fronts.push_back(print(40, 50, 2, 50, {0, 200, 0}));
  fronts.push_back(print(70, 100, 4, 100, {200, 200, 0}));
  auto deck = lay_out_sheets(std::move(fronts), {}, false, small_sheet());
  ASSERT_TRUE(deck.has_value());
  EXPECT_EQ(deck->pictures[1].image.width(), 88u);
  EXPECT_EQ(deck->pictures[1].trim, (Rect{4, 4, 80, 100}));
  EXPECT_EQ(deck->pictures[1].dpi, 100u);
  const SheetDrawing& narrow = deck->pages[0].drawings[2];
  const Rect& slot = deck->plan.slots[2].trim;
  EXPECT_EQ(narrow.x + 4, std::int64_t{slot.x} + 5);
  EXPECT_EQ(narrow.y + 4, std::int64_t{slot.y});
}

TEST(SheetJob, TurnedPrintsKeepTheirTopToTheRight) {
  // 100 x 80 prints fit 3 x 2 upright on 100 x 60 mm less 2 mm (3 x 100 + 8 <= 378,
  // 2 x 80 + 8 <= 220) and 4 x 2 turned (4 x 80 + 8, 2 x 100 + 8).
  std::vector<SheetPicture> fronts;
  fronts.push_back(print(100, 80, 4, 100, {0, 0, 200}));
  auto deck = lay_out_sheets(std::move(fronts), {}, true, small_sheet());
  ASSERT_TRUE(deck.has_value());
  ASSERT_TRUE(deck->plan.turned);
  auto page = render_sheet_page(*deck, 0);
  ASSERT_TRUE(page.has_value());
  const Rect& trim = deck->plan.slots[0].trim;
  ASSERT_EQ(trim.width, 80u);
  // A quarter clockwise: the picture's top-left pixel is the trim's top-right.
  EXPECT_EQ(at(*page, trim.x + trim.width - 1, trim.y), (Colour{255, 0, 0}));
  EXPECT_EQ(at(*page, trim.x, trim.y), (Colour{0, 0, 200}));
}

// The window's save of a sheet follows the print's rows, and its Cancel,
// given while the print is made or before the sheet is written, writes
// nothing and leaves a file it was to replace as it was.
TEST(SheetJob, ProgressAndCancelOfASheetsSave) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 600, 400);
  PrintRequest request;
  request.mode_rule_only = false;
  request.width = 3;
  request.height = 2;
  request.bleed = {0.125, LengthUnit::inches};
  std::stop_source cancel;
  cancel.request_stop();

  const auto stopped = build_sheet_picture(source, PrintMode::size, request, {.on_rows = {}, .stop = cancel.get_token()});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), save_cancelled());

  std::uint32_t last_done = 0;
  std::uint32_t last_total = 0;
  auto picture = build_sheet_picture(source, PrintMode::size, request,
                                     {.on_rows = [&](std::uint32_t done, std::uint32_t total) {
                                        EXPECT_GE(done, last_done);
                                        last_done = done;
                                        last_total = total;
                                      },
                                      .stop = {}});
  ASSERT_TRUE(picture.has_value()) << picture.error().message;
  EXPECT_EQ(last_total, picture->image.height());
  EXPECT_EQ(last_done, last_total);

  SheetRequest sheet;
  sheet.sheet = *find_sheet_size("a4");
  std::vector<SheetPicture> fronts;
  fronts.push_back(std::move(*picture));
  const auto deck = lay_out_sheets(std::move(fronts), {}, true, sheet);
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  {
    std::ofstream(dir.file("kept.pdf")) << "the file before";
  }
  for (const char* name : {"kept.pdf", "new.png", "new.pdf"}) {
    const auto saved = save_sheets(*deck, dir.file(name), "", cancel.get_token());
    ASSERT_FALSE(saved.has_value()) << name;
    EXPECT_EQ(saved.error(), save_cancelled()) << name;
  }
  std::ifstream kept(dir.file("kept.pdf"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the file before");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"kept.pdf", "photo.png"}));
}

}  // namespace
}  // namespace orlavo::bleed
