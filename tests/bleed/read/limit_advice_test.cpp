// How a refusal over a source limit says to raise it: orlavo-batch's options
// unless the program names its own settings (the window does).

#include <gtest/gtest.h>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {
namespace {

TEST(LimitAdvice, RefusalsNameTheOptionsUnlessTheProgramNamesItsSettings) {
  const DecodeLimits limits{.max_source_bytes = 1024, .max_pixels = 10};
  const auto pixels = [&] { return check_source_pixels(limits, 5, 3).error().message; };
  const auto memory = [&] { return source_memory_failure(limits, 4096).message; };
  EXPECT_EQ(pixels(), "Pixel limit exceeded: the source has 5 × 3 = 15 pixels, more than the pixel limit of 10 "
                      "(raise it with --max-pixels)");
  EXPECT_EQ(memory(), "Memory limit exceeded: reading this source needs 4096 bytes, more than the source memory "
                      "limit of 1024 bytes (raise it with --max-source-memory)");

  set_limit_advice({.pixels = "in Settings, Pixel limit", .memory = "in Settings, Memory limit"});
  EXPECT_TRUE(pixels().ends_with("(raise it in Settings, Pixel limit)")) << pixels();
  EXPECT_TRUE(memory().ends_with("(raise it in Settings, Memory limit)")) << memory();
  EXPECT_TRUE(check_source_pixels(limits, 5, 2).has_value());

  set_limit_advice({});
  EXPECT_TRUE(pixels().ends_with("(raise it with --max-pixels)")) << pixels();
}

}  // namespace
}  // namespace orlavo::bleed
