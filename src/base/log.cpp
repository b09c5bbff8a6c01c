/*
 * Forwards records to one shared sink pointer, read afresh for each record; the release store and
 * acquire load let a logging thread see the sink fully built.
 */
#include "base/log.hpp"

#include <fmt/format.h>

#include <atomic>

namespace orlavo {

namespace {
std::atomic<LogSink*> g_sink{nullptr};
}

void install_log_sink(LogSink* sink) { g_sink.store(sink, std::memory_order_release); }

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (LogSink* sink = g_sink.load(std::memory_order_acquire)) {
    sink->write(level, target, message);
  }
}

std::string format_float(float value) { return fmt::format("{}", value); }

}  // namespace orlavo
