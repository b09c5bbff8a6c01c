// A save tells how far it is and stops when asked: the steps it reports only
// grow, a fill prepared from the picture first and then the canvas rows, and
// end at their total; a save stopped part-way leaves the destination exactly
// as it was, with no file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "bleed/compose/print_job.hpp"
#include "bleed/formats/load_source.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

struct Told {
  std::uint32_t done;
  std::uint32_t total;
};

// What on_rows was told, from whichever thread.
class ProgressLog {
 public:
  BleedJob::SaveProgress progress(std::stop_token stop = {}) {
    return {[this](std::uint32_t done, std::uint32_t total) { tell(done, total); }, std::move(stop)};
  }
  void tell(std::uint32_t done, std::uint32_t total) {
    const std::lock_guard lock(mutex_);
    told_.push_back({done, total});
    if (when_ && done >= when_at_) {
      when_();
    }
  }
  // Calls `what` once told at least `rows` rows.
  void when(std::uint32_t rows, std::function<void()> what) {
    when_at_ = rows;
    when_ = std::move(what);
  }
  std::vector<Told> told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Told> told_;
  std::uint32_t when_at_ = 0;
  std::function<void()> when_;
};

// The ways a save runs: the ring of rows (a plain print to PNG or JPEG, the
// inner upscale, a source of the print's size), the whole canvas composed
// (a fill that is not streamed), and a format that encodes the whole canvas.
struct SaveCase {
  const char* name;
  const char* extension;
  bool inner;
  std::uint32_t inner_width;
  std::uint32_t inner_height;
  const char* fill;
};

const SaveCase kCases[] = {
    {"outer png", "png", false, 0, 0, "stretch"},
    {"outer jpeg", "jpg", false, 0, 0, "stretch"},
    {"outer mirror", "png", false, 0, 0, "mirror"},
    {"outer webp", "webp", false, 0, 0, "stretch"},
    {"inner upscale", "png", true, 2400, 1600, "stretch"},
    {"inner same size", "png", true, 1200, 800, "stretch"},
};

Result<SaveResult> save(const SaveCase& c, const std::string& source, const std::string& destination,
                        BleedJob::SaveProgress progress) {
  const BleedFill fill = *parse_bleed_fill(c.fill);
  if (c.inner) {
    return save_print_image(source, destination, PrintMode::pixels,
                            inner_mode_request(c.inner_width, c.inner_height, 0, fill), {}, std::move(progress));
  }
  return save_print_image(source, destination, PrintMode::size, outer_mode_request(4, 3, 0.25f, fill), {},
                          std::move(progress));
}

// One bar from 0 to the end, once: a fill prepared from the picture (the edge
// colour's reading of the edges, the content fill's reading and passes) moves
// it before the first canvas row; a stretch or a mirror has no such part.
TEST(SaveProgress, StepsGrowInSmallStepsFromTheFillsPreparationToTheLastRow) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 1200, 800);
  std::vector<SaveCase> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({"outer content", "png", false, 0, 0, "content"});
  cases.push_back({"outer content jpeg", "jpg", false, 0, 0, "content"});
  cases.push_back({"outer edge colour", "png", false, 0, 0, "edge"});
  cases.push_back({"inner upscale edge colour", "png", true, 2400, 1600, "edge"});
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string destination = dir.file(std::string("out.") + c.extension);
    ProgressLog log;
    const auto saved = save(c, source, destination, log.progress());
    ASSERT_TRUE(saved) << saved.error().message;
    auto file = load_source(destination);
    ASSERT_TRUE(file);
    std::vector<Told> told = log.told();
    // First, before any work: the save has begun, as none of no rows.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front().done, 0u);
    EXPECT_EQ(told.front().total, 0u);
    told.erase(told.begin());
    ASSERT_FALSE(told.empty());
    const std::uint32_t total = told.back().total;
    EXPECT_EQ(told.back().done, total);
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].total, total);
      if (i > 0) {
        EXPECT_GT(told[i].done, told[i - 1].done) << "step " << i;
      }
    }
    // The steps before the canvas's rows are the fill's preparation.
    const std::uint32_t preparation = total - file->height();
    const auto during = static_cast<std::size_t>(
        std::count_if(told.begin(), told.end(), [&](const Told& t) { return t.done < preparation; }));
    if (!FillPlan::needs_picture(*parse_bleed_fill(c.fill))) {
      EXPECT_EQ(total, file->height());
    } else {
      EXPECT_GT(preparation, 0u);
      EXPECT_GE(during, 5u) << "the bar moves while the fill is prepared";
    }
    // About 1 % steps and the last: neither every row nor only the end.
    EXPECT_LE(told.size(), 102u);
    EXPECT_GE(told.size(), 10u);
  }
}

TEST(SaveProgress, AStopPartWayLeavesTheDestinationAsItWas) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 1200, 800);
  const std::vector<std::uint8_t> before{'o', 'l', 'd'};
  for (const SaveCase& c : kCases) {
    const std::string name = std::string("out.") + c.extension;
    const std::string destination = dir.file(name);
    for (const bool existing : {true, false}) {
      std::filesystem::remove(destination);
      if (existing) {
        test::write_file_bytes(destination, before);
      }
      std::stop_source stop;
      ProgressLog log;
      log.when(100, [&] { stop.request_stop(); });
      const auto saved = save(c, source, destination, log.progress(stop.get_token()));
      ASSERT_FALSE(saved) << c.name;
      EXPECT_EQ(saved.error(), (Failure{FailureKind::Cancelled, "Save cancelled"})) << c.name;
      const std::vector<Told> told = log.told();
      ASSERT_FALSE(told.empty()) << c.name;
      EXPECT_LT(told.back().done, told.back().total) << c.name;
      // No temporary file either: only the source, and the old file untouched.
      if (existing) {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{name, "photo.png"})) << c.name;
        EXPECT_EQ(test::read_file_bytes(destination), before) << c.name;
      } else {
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"photo.png"})) << c.name;
      }
    }
  }
}

// Cancel pressed as soon as the page hears the save has begun, while the
// content fill is worked out from the picture: no row is written, no file.
TEST(SaveProgress, AStopAsTheSaveBeginsEndsItAfterTheFillIsPreparedWithNoRow) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 600, 400);
  for (const char* fill : {"content", "stretch"}) {
    std::stop_source stop;
    ProgressLog log;
    log.when(0, [&] { stop.request_stop(); });
    const auto saved = save({"outer", "png", false, 0, 0, fill}, source, dir.file("out.png"), log.progress(stop.get_token()));
    ASSERT_FALSE(saved) << fill;
    EXPECT_EQ(saved.error(), save_cancelled()) << fill;
    const std::vector<Told> told = log.told();
    ASSERT_EQ(told.size(), 1u) << fill;
    EXPECT_EQ(told[0].done, 0u);
    EXPECT_EQ(told[0].total, 0u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"photo.png"})) << fill;
  }
}

TEST(SaveProgress, AStopBeforeTheStartTouchesNothing) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("photo.png"), 600, 400);
  std::stop_source stop;
  stop.request_stop();
  ProgressLog log;
  const auto saved = save(kCases[0], source, dir.file("new/out.png"), log.progress(stop.get_token()));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), (Failure{FailureKind::Cancelled, "Save cancelled"}));
  EXPECT_TRUE(log.told().empty());
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"photo.png"}));
}

}  // namespace
}  // namespace orlavo::bleed
