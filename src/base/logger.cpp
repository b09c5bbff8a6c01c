#include "base/logger.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

#include "base/log_line.hpp"

namespace orlavo {

namespace {

std::atomic<Logger*> g_process_logger{nullptr};

// One write() per output; a short write (a full pipe, a signal) continues with
// the rest so the line still arrives whole.
void write_whole(int descriptor, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(descriptor, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

Logger::Logger(std::vector<int> outputs) : outputs_(std::move(outputs)) {}

void Logger::write(LogLevel level, std::string_view target, std::string_view message) noexcept {
  try {
    const std::string line = format_log_line(std::chrono::system_clock::now(), level, target, message);
    std::lock_guard lock(mutex_);
    for (const int descriptor : outputs_) {
      write_whole(descriptor, line);
    }
  } catch (...) {
    // Out of memory while formatting: the record is dropped.
  }
}

void Logger::write(const LogRecord& record) noexcept { write(record.level, record.target, record.message); }

void install_process_logger(Logger* logger) {
  g_process_logger.store(logger, std::memory_order_release);
  orlavo::install_log_sink(logger);
}

void log_record(const LogRecord& record) {
  if (Logger* logger = g_process_logger.load(std::memory_order_acquire)) {
    logger->write(record);
  }
}

}  // namespace orlavo
