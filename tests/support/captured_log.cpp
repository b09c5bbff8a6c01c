/*
 * Keeps a copy of each log line written to the object, which installs itself as the log sink when
 * built; writers and the filtering readers take the same mutex, and readers get copies.
 */
#include "support/captured_log.hpp"

namespace orlavo::test {

CapturedLog::CapturedLog() { orlavo::install_log_sink(this); }
CapturedLog::~CapturedLog() { orlavo::install_log_sink(nullptr); }

void CapturedLog::write(orlavo::LogLevel level, std::string_view target, std::string_view message) noexcept {
  std::lock_guard lock(mutex_);
  // The views are copied into owned strings because a record is read after this call, when the
  // caller's text may be gone.
  records_.push_back({level, std::string(target), std::string(message)});
}

std::vector<std::string> CapturedLog::messages(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) {
    if (record.target == target) {
      out.push_back(record.message);
    }
  }
  return out;
}

std::vector<std::string> CapturedLog::messages_at(orlavo::LogLevel level, std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& record : records_) {
    if (record.level == level && record.target == target) {
      out.push_back(record.message);
    }
  }
  return out;
}

void CapturedLog::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace orlavo::test
