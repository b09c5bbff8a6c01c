#include "base/work_crew.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace orlavo {
namespace {

// Every part of every run is done once, and only once, before run returns,
// however many threads the crew has and however many parts there are.
TEST(WorkCrew, EveryPartOfEveryRunIsDoneOnceBeforeTheRunReturns) {
  for (const unsigned threads : {0u, 1u, 2u, 7u}) {
    WorkCrew crew(threads);
    EXPECT_GE(crew.size(), 1u);
    EXPECT_LE(crew.size(), std::max(threads, 1u));
    for (const unsigned parts : {0u, 1u, 3u, 50u}) {
      for (int run = 0; run < 20; ++run) {
        std::vector<std::atomic<int>> done(parts);
        crew.run(parts, [&](unsigned part) { done[part].fetch_add(1); });
        for (unsigned part = 0; part < parts; ++part) {
          ASSERT_EQ(done[part].load(), 1) << threads << " threads, part " << part << " of " << parts;
        }
      }
    }
  }
}

// What a part throws comes out of run once every other part has ended, and
// the crew takes the next run as before.
TEST(WorkCrew, APartsExceptionComesOutOfTheRunAfterEveryOtherPartEnded) {
  for (const unsigned threads : {1u, 2u, 7u}) {
    WorkCrew crew(threads);
    std::atomic<int> ended{0};
    EXPECT_THROW(crew.run(16,
                          [&](unsigned part) {
                            if (part == 3) {
                              throw std::runtime_error("part 3");
                            }
                            ended.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), 15) << threads << " threads";
    std::atomic<int> again{0};
    crew.run(9, [&](unsigned) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 9);
  }
}

TEST(WorkCrew, BandsCoverTheRowsInOrderWithoutGapsOrOverlaps) {
  for (const std::uint32_t rows : {0u, 1u, 7u, 32u, 1000u}) {
    for (const unsigned parts : {1u, 3u, 8u}) {
      EXPECT_EQ(band_start(rows, parts, 0), 0u);
      EXPECT_EQ(band_start(rows, parts, parts), rows);
      for (unsigned part = 0; part < parts; ++part) {
        EXPECT_LE(band_start(rows, parts, part), band_start(rows, parts, part + 1));
      }
    }
  }
}

}  // namespace
}  // namespace orlavo
