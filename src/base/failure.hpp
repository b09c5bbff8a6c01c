#pragma once
// Failures of the engine are values: every operation returns Result<T>.

#include <expected>
#include <string>
#include <string_view>

namespace orlavo {

enum class FailureKind {
  Image,
  Io,
  UserCancelled,  // the user cancelled a dialog: no message
  General,
  Cancelled,      // a save stopped by the user's Cancel: kSaveCancelled
  Superseded,     // work given up for a newer request of the same kind
};

struct Failure {
  FailureKind kind;
  std::string message;  // empty for UserCancelled

  bool operator==(const Failure&) const = default;
};

template <class T>
using Result = std::expected<T, Failure>;

// The short name the page sees: "img", "io", "userCancelled", "general",
// "cancelled", "superseded".
std::string_view kind_name(FailureKind kind);

Failure image_failure(std::string message);
Failure general_failure(std::string message);
Failure user_cancelled();
// "<system text> (os error <code>)", e.g. "No such file or directory (os error 2)".
Failure io_failure(int os_error);
std::string os_error_text(int os_error);

// A size or a decoding limit that the work would pass.
inline const std::string kMemoryLimitExceeded = "Memory limit exceeded";
// Memory that the system would not give.
inline const std::string kNotEnoughMemory = "Not enough memory";
// The message of a save stopped by its Cancel.
inline const std::string kSaveCancelled = "Save cancelled";

// Kind general, kNotEnoughMemory.
Failure not_enough_memory();
// Kind Cancelled, kSaveCancelled.
Failure save_cancelled();
// Kind Superseded with the message of the work given up.
Failure superseded_failure(std::string message);

}  // namespace orlavo
