/*
 * Each facility call fails at once: the answer callback is invoked before the method returns, with
 * a general failure naming the operation that needs a window.
 */
#include "headless_host.hpp"

#include <fmt/format.h>

#include "bridge/facility_calls.hpp"

namespace orlavo::invoke {

namespace {

orlavo::Failure needs_window(std::string_view operation) {
  return orlavo::general_failure(fmt::format("{} needs a window, and orlavo-invoke has none", operation));
}

}  // namespace

void WindowlessFacilities::run(std::string_view operation, const nlohmann::json&, bridge::FacilityAnswer answer) {
  answer(std::unexpected(needs_window(operation)));
}

// The call carries no operation name, so the bridge's constant supplies it for the message.
void WindowlessFacilities::open_address(const std::string&, bridge::FacilityAnswer answer) {
  answer(std::unexpected(needs_window(bridge::kOpenAddressOperation)));
}

void WindowlessFacilities::open_file(const std::string&, bridge::FacilityAnswer answer) {
  answer(std::unexpected(needs_window(bridge::kOpenFileOperation)));
}

}  // namespace orlavo::invoke
