/*
 * Turns a message of the page into a record for the program's log, moving its texts over rather
 * than copying them.
 */
#include "bridge/policy/page_log.hpp"

namespace orlavo::bridge {

std::optional<LogLevel> page_log_level(std::uint64_t level_number) {
  switch (level_number) {
    case 1: return LogLevel::Trace;
    case 2: return LogLevel::Debug;
    case 3: return LogLevel::Info;
    case 4: return LogLevel::Warn;
    case 5: return LogLevel::Error;
    // Takes 0 as well, which read_level relies on to refuse negative numbers.
    default: return std::nullopt;
  }
}

LogRecord page_log_record(PageLogMessage message) {
  std::string target(kPageLogTarget);
  // Presence counts, not content: an empty location still adds the colon, giving "webview:".
  if (message.location) {
    target += ':';
    target += *message.location;
  }
  return LogRecord{.level = message.level,
                   .target = std::move(target),
                   .message = std::move(message.message),
                   .file = std::move(message.file),
                   .line = message.line,
                   .key_values = std::move(message.key_values)};
}

}  // namespace orlavo::bridge
