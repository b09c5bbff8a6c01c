/*
 * Checks how a log entry sent by the page becomes a log record: its level number is mapped or
 * refused, its location decides the target, and its message, file, line and values are carried
 * over.
 */
#include "bridge/policy/page_log.hpp"

#include <gtest/gtest.h>

namespace orlavo::bridge {
namespace {

TEST(PageLog, MapsTheFiveLevelNumbersAndNothingElse) {
  EXPECT_EQ(page_log_level(1), LogLevel::Trace);
  EXPECT_EQ(page_log_level(2), LogLevel::Debug);
  EXPECT_EQ(page_log_level(3), LogLevel::Info);
  EXPECT_EQ(page_log_level(4), LogLevel::Warn);
  EXPECT_EQ(page_log_level(5), LogLevel::Error);
  // 0 and 6 fix both ends of the range; a refusal is an empty result, not a default level.
  for (const std::uint64_t refused : {0ull, 6ull, 255ull, ~0ull}) {
    EXPECT_FALSE(page_log_level(refused)) << refused;
  }
}

TEST(PageLog, TheTargetNamesThePagesLocationWhenItSentOne) {
  const auto with_location = page_log_record({.level = LogLevel::Info,
                                              .message = "painted",
                                              .location = "http://x/app.js:10",
                                              .file = "app.js",
                                              .line = 10,
                                              .key_values = {{"a", "b"}}});
  EXPECT_EQ(with_location.target, "webview:http://x/app.js:10");
  EXPECT_EQ(with_location.message, "painted");
  EXPECT_EQ(with_location.file, "app.js");
  EXPECT_EQ(with_location.line, 10u);
  EXPECT_EQ(with_location.key_values.at("a"), "b");

  // Presence decides: a nullopt location gives the bare name, while a set one adds the colon
  // whatever it holds.
  EXPECT_EQ(page_log_record({LogLevel::Info, "m", std::nullopt, std::nullopt, std::nullopt, {}}).target, "webview");
  EXPECT_EQ(page_log_record({LogLevel::Info, "m", "", std::nullopt, std::nullopt, {}}).target, "webview:");
}

}  // namespace
}  // namespace orlavo::bridge
