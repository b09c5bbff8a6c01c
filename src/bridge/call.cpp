/*
 * Lets a responder deliver at most once by emptying `deliver_` before the call, so a repeated
 * `answer` does nothing.
 */
#include "bridge/call.hpp"

namespace orlavo::bridge {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // Destroyed at the block's end, it answers a call still pending here.
    Responder dropped(std::move(*this));
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (deliver_) {
    try {
      answer(failure_answer(orlavo::general_failure("The call was dropped without an answer.")));
    } catch (...) {
      // Nothing left to tell the page with.
    }
  }
}

void Responder::answer(Answer answer) {
  if (!deliver_) {
    return;  // already answered
  }
  auto deliver = std::exchange(deliver_, nullptr);
  deliver(std::move(answer));
}

}  // namespace orlavo::bridge
