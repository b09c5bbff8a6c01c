#pragma once
// One record of the process-wide log. Only level, target and message are
// printed; the page's source position and key-values travel with the record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/log.hpp"

namespace orlavo {

struct LogRecord {
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::map<std::string, std::string> key_values;
};

}  // namespace orlavo
