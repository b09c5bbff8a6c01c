#pragma once
// The one line format of the log: "[YYYY-MM-DD][hh:mm:ss][target][LEVEL] message\n",
// the time always in UTC. Target and message are made printable first
// (log_text.hpp), so that a record is always exactly one line.

#include <chrono>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace orlavo {

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(orlavo::LogLevel level);

std::string format_log_line(std::chrono::system_clock::time_point when, orlavo::LogLevel level,
                            std::string_view target, std::string_view message);

}  // namespace orlavo
