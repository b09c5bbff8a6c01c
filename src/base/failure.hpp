#pragma once
// Failures of the engine are values: every operation returns Result<T>.

#include <expected>
#include <string>
#include <string_view>

namespace orlavo {

enum class FailureKind { Image, Io, UserCancelled, General };

struct Failure {
  FailureKind kind;
  std::string message;  // empty for UserCancelled

  bool operator==(const Failure&) const = default;
};

template <class T>
using Result = std::expected<T, Failure>;

// The short name the page sees: "img", "io", "userCancelled", "general".
std::string_view kind_name(FailureKind kind);

Failure image_failure(std::string message);
Failure general_failure(std::string message);
Failure user_cancelled();
// "<system text> (os error <code>)", e.g. "No such file or directory (os error 2)".
Failure io_failure(int os_error);
std::string os_error_text(int os_error);

inline const std::string kMemoryLimitExceeded = "Memory limit exceeded";

}  // namespace orlavo
