#pragma once
// The engine's window onto the process-wide logger. The host installs a sink
// once; until then records are dropped. Emitting is safe from any thread.

#include <string>
#include <string_view>

namespace orlavo {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view kEngineLogTarget = "quennet_lib::bleed::image";

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(LogLevel level, std::string_view target, std::string_view message) noexcept = 0;
};

// The sink must outlive every later log call; pass nullptr to drop records again.
void install_log_sink(LogSink* sink);
void log(LogLevel level, std::string_view target, std::string_view message);

inline void log_info(std::string_view target, std::string_view message) {
  log(LogLevel::Info, target, message);
}

// Shortest text that reads back to the same float; no decimal point when whole.
std::string format_float(float value);

}  // namespace orlavo
