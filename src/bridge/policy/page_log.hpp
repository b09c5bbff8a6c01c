#pragma once
// Records that the page sends through "plugin:log|log": its level numbers and
// the "webview" targets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/log_record.hpp"

namespace orlavo::bridge {

inline constexpr std::string_view kPageLogTarget = "webview";

// 1 TRACE, 2 DEBUG, 3 INFO, 4 WARN, 5 ERROR; nothing for any other number.
std::optional<LogLevel> page_log_level(std::uint64_t level_number);

struct PageLogMessage {
  LogLevel level = LogLevel::Info;
  std::string message;
  std::optional<std::string> location;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::map<std::string, std::string> key_values;
};

// Target "webview:" + location, or "webview" without a location.
LogRecord page_log_record(PageLogMessage message);

}  // namespace orlavo::bridge
