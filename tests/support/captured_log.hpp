#pragma once
// Records the engine's log lines for a test; installed for its own lifetime.

#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace orlavo::test {

class CapturedLog final : public orlavo::LogSink {
 public:
  CapturedLog();
  ~CapturedLog() override;
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  void write(orlavo::LogLevel level, std::string_view target, std::string_view message) noexcept override;

  // Messages written with `target`, in order.
  std::vector<std::string> messages(std::string_view target = orlavo::kEngineLogTarget) const;
  // Only those of `level`.
  std::vector<std::string> messages_at(orlavo::LogLevel level,
                                       std::string_view target = orlavo::kEngineLogTarget) const;
  void clear();

 private:
  struct Record {
    orlavo::LogLevel level;
    std::string target;
    std::string message;
  };
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace orlavo::test
