#pragma once
// One call from the page as the host hands it to the dispatcher.

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "bridge/answer.hpp"

namespace orlavo::bridge {

// The arguments as JSON text (normally an object), or a raw byte payload.
struct JsonArguments {
  std::string text = "{}";
};
struct PayloadArguments {
  std::vector<std::uint8_t> bytes;
};
using CallArguments = std::variant<JsonArguments, PayloadArguments>;

// Delivers the call's answer exactly once. It may run on any thread (a worker,
// the save lane, or the caller's own thread when the call is refused at once);
// a host whose answers must reach its own thread marshals them there itself.
class Responder {
 public:
  using Deliver = std::move_only_function<void(Answer)>;

  Responder() = default;
  explicit Responder(Deliver deliver) : deliver_(std::move(deliver)) {}
  Responder(Responder&& other) noexcept : deliver_(std::exchange(other.deliver_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A call dropped without an answer (which is a bug) still gets one, so the
  // page never waits forever.
  ~Responder();

  void answer(Answer answer);
  bool answered() const { return !deliver_; }

 private:
  Deliver deliver_;
};

struct Call {
  std::string name;
  CallArguments arguments;
  std::string window_label;
  std::string origin;
  Responder responder;
};

}  // namespace orlavo::bridge
