/*
 * Sends GLib's structured log records to the program's logger. The writer picks the domain and the
 * message out of a record's fields, maps the level, and tells GLib that the record is dealt with.
 */
#include "shell/gtk/glib_log_routing.hpp"

#include <glib.h>

#include <cstring>
#include <string_view>

#include "base/log.hpp"

namespace orlavo::shell::gtk {

namespace {

constexpr std::string_view kDomainlessTarget = "glib";

orlavo::LogLevel logger_level(GLogLevelFlags level) {
  // The flags can carry further bits, such as the fatal one, so levels are tested by mask, the
  // gravest first.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    return orlavo::LogLevel::Error;
  }
  if (level & G_LOG_LEVEL_WARNING) {
    return orlavo::LogLevel::Warn;
  }
  if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    return orlavo::LogLevel::Info;
  }
  return orlavo::LogLevel::Debug;
}

std::string_view field_text(const GLogField& field) {
  if (!field.value) {
    return {};
  }
  const auto* text = static_cast<const char*>(field.value);
  // A negative length marks NUL-terminated text; otherwise it counts the bytes, which need no
  // terminator.
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_to_logger(GLogLevelFlags level, const GLogField* fields, gsize field_count, gpointer) {
  std::string_view domain;
  std::string_view message;
  for (gsize index = 0; index < field_count; ++index) {
    if (std::strcmp(fields[index].key, "GLIB_DOMAIN") == 0) {
      domain = field_text(fields[index]);
    } else if (std::strcmp(fields[index].key, "MESSAGE") == 0) {
      message = field_text(fields[index]);
    }
  }
  orlavo::log(logger_level(level), domain.empty() ? kDomainlessTarget : domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

// GLib takes a writer function only once per process.
void route_glib_log_records() { g_log_set_writer_func(write_to_logger, nullptr, nullptr); }

}  // namespace orlavo::shell::gtk
