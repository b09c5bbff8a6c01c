#pragma once
// The process-wide logger: formats each record as one line and writes that line
// whole to every output, in the order the host gave them. The window writes to
// standard output, the log file and standard output again; the headless runner
// to standard error only. A failed write is ignored: logging never fails the
// work that asked for it.

#include <mutex>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/log_record.hpp"

namespace orlavo {

class Logger final : public orlavo::LogSink {
 public:
  // File descriptors, not owned; one may appear more than once.
  explicit Logger(std::vector<int> outputs);

  void write(const LogRecord& record) noexcept;
  void write(LogLevel level, std::string_view target, std::string_view message) noexcept override;

 private:
  // One mutex for all outputs, so every output sees the lines in the same order.
  std::mutex mutex_;
  std::vector<int> outputs_;
};

// Makes `logger` the process's logger: the engine's records, the bridge's and the
// page's all go through it from now on. The host installs it once, at start-up,
// and keeps it alive until the process ends; nullptr drops records again.
void install_process_logger(Logger* logger);

// Hands a record with its source position and key-values to the process's
// logger; dropped when none is installed.
void log_record(const LogRecord& record);

}  // namespace orlavo
