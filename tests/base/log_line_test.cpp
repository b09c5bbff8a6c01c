/*
 * Pins the exact text format_log_line builds from a time, level, target and message: date, time,
 * target and level in brackets, then a space, the message and one newline. The cases compare whole
 * lines, so a change in order, spacing, padding or escaping fails here. The last one feeds in text
 * that could split or corrupt a line, through the message and through the target.
 */
#include "base/log_line.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/log_record.hpp"

namespace orlavo {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// 2024-02-29 23:59:07 UTC: a leap day just before midnight, so a local clock
// ahead of UTC would show another date and hour.
const auto kLeapDayEvening = sys_days{std::chrono::year{2024} / 2 / 29} + 23h + 59min + 7s + 999ms;

TEST(LogLine, FormatsDateTimeTargetAndLevelInUtc) {
  const char* saved = std::getenv("TZ");
  // At UTC+14 the local clock reads 13:59:07 on 1 March, so a formatter using local time would get
  // both the date and the hour wrong.
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
  tzset();
  const std::string line = format_log_line(kLeapDayEvening, LogLevel::Info, "quennet_lib", "Starting get_image_dimensions");
  saved ? setenv("TZ", saved, 1) : unsetenv("TZ");
  tzset();

  // The 999 ms are cut off, not rounded: rounding would print 23:59:08.
  EXPECT_EQ(line, "[2024-02-29][23:59:07][quennet_lib][INFO] Starting get_image_dimensions\n");
}

TEST(LogLine, ZeroPadsEveryField) {
  const auto early = sys_days{std::chrono::year{2009} / 1 / 2} + 3h + 4min + 5s;
  EXPECT_EQ(format_log_line(early, LogLevel::Warn, "t", "m"), "[2009-01-02][03:04:05][t][WARN] m\n");
}

TEST(LogLine, NamesEveryLevelInCapitals) {
  const std::pair<LogLevel, std::string> levels[] = {{LogLevel::Error, "ERROR"},
                                                     {LogLevel::Warn, "WARN"},
                                                     {LogLevel::Info, "INFO"},
                                                     {LogLevel::Debug, "DEBUG"},
                                                     {LogLevel::Trace, "TRACE"}};
  for (const auto& [level, name] : levels) {
    EXPECT_EQ(format_log_line(kLeapDayEvening, level, "webview", "x"), "[2024-02-29][23:59:07][webview][" + name + "] x\n");
  }
}

TEST(LogLine, KeepsTheMessageVerbatim) {
  // Braces and a percent sign would be altered or rejected if the message were ever used as a
  // format string.
  const std::string message = "braces {} and a percent % and ünïcödé";
  EXPECT_EQ(format_log_line(kLeapDayEvening, LogLevel::Trace, "webview:page.js", message),
            "[2024-02-29][23:59:07][webview:page.js][TRACE] " + message + "\n");
}

// Control characters become visible escapes while a tab stays. Bytes that form no valid UTF-8 are
// replaced one by one with U+FFFD (EF BF BD), so the cut-off E2 82 gives two marks and the
// surrogate ED A0 80 three.
TEST(LogLine, AnyTextStaysOneLineOfUtf8) {
  const struct {
    // A std::string can hold a NUL; that case passes its length, 3 + 1 + 4 = 8, because a bare
    // literal would end at "nul".
    std::string message;
    std::string written;
  } cases[] = {
      {"two\nlines", "two\\nlines"},
      {"fake\r\n[2024-01-01][00:00:00][orlavo][ERROR] forged", "fake\\r\\n[2024-01-01][00:00:00][orlavo][ERROR] forged"},
      {"colour \x1b[31mred\x1b[0m", "colour \\x1b[31mred\\x1b[0m"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"tab\tkept", "tab\tkept"},
      {"latin-1 caf\xe9.png", "latin-1 caf\xEF\xBF\xBD.png"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond \xF4\x90\x80\x80", "beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four bytes \xF0\x9F\x96\xA8 kept", "four bytes \xF0\x9F\x96\xA8 kept"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(kLeapDayEvening, LogLevel::Info, "webview", c.message),
              "[2024-02-29][23:59:07][webview][INFO] " + c.written + "\n")
        << c.message;
  }
  // The target is escaped too, or a newline in it would split the line.
  EXPECT_EQ(format_log_line(kLeapDayEvening, LogLevel::Info, "webview:\nx", "m"),
            "[2024-02-29][23:59:07][webview:\\nx][INFO] m\n");
}

}  // namespace
}  // namespace orlavo
