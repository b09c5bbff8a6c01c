/*
 * Builds the engine's failure values and turns their kinds into the short names shown to the page,
 * with system error codes rendered as text.
 */
#include "base/failure.hpp"

#include <fmt/core.h>

#include <cstring>

namespace orlavo {

std::string_view kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::Image: return "img";
    case FailureKind::Io: return "io";
    case FailureKind::UserCancelled: return "userCancelled";
    case FailureKind::General: return "general";
    case FailureKind::Cancelled: return "cancelled";
    case FailureKind::Superseded: return "superseded";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new kind lacks a name.
  return "general";
}

Failure image_failure(std::string message) { return {FailureKind::Image, std::move(message)}; }
Failure general_failure(std::string message) { return {FailureKind::General, std::move(message)}; }
Failure user_cancelled() { return {FailureKind::UserCancelled, {}}; }
Failure not_enough_memory() { return general_failure(kNotEnoughMemory); }
Failure save_cancelled() { return {FailureKind::Cancelled, kSaveCancelled}; }
Failure superseded_failure(std::string message) { return {FailureKind::Superseded, std::move(message)}; }

std::string os_error_text(int os_error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(os_error, buffer, sizeof buffer);
  // The text may point into the local buffer, so it is copied into the returned string before the
  // buffer goes out of scope.
  return fmt::format("{} (os error {})", text, os_error);
}

Failure io_failure(int os_error) { return {FailureKind::Io, os_error_text(os_error)}; }

}  // namespace orlavo
