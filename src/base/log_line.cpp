/*
 * Formats a time, level, target and message as one line of log text, keeping no state between
 * calls.
 */
#include "base/log_line.hpp"

#include <fmt/format.h>

#include <ctime>

#include "base/log_text.hpp"

namespace orlavo {

std::string_view level_name(orlavo::LogLevel level) {
  switch (level) {
    case orlavo::LogLevel::Error: return "ERROR";
    case orlavo::LogLevel::Warn: return "WARN";
    case orlavo::LogLevel::Info: return "INFO";
    case orlavo::LogLevel::Debug: return "DEBUG";
    case orlavo::LogLevel::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_log_line(std::chrono::system_clock::time_point when, orlavo::LogLevel level,
                            std::string_view target, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r writes into the local struct rather than gmtime's shared one, so several threads can
  // format at once.
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000-01.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, printable_log_text(target), level_name(level),
                     printable_log_text(message));
}

}  // namespace orlavo
