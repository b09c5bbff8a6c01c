#pragma once
// The shell facilities the page uses besides its commands (message, ask and
// confirm dialogs, the application menu, events, the opener), implemented by
// each host. The bridge has already checked the permission table and, for the
// opener, its scope; log records are handled by the bridge itself.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/failure.hpp"

namespace orlavo::bridge {

// A facility's success value as JSON (null when it has none), or its failure.
using FacilityOutcome = orlavo::Result<nlohmann::json>;
using FacilityAnswer = std::move_only_function<void(FacilityOutcome)>;

class WindowFacilities {
 public:
  virtual ~WindowFacilities() = default;

  // Runs one operation named by its bridge name ("plugin:menu|new", ...) with the
  // call's JSON arguments, and answers through `answer` exactly once, from any
  // thread. May be called from any thread.
  virtual void run(std::string_view operation, const nlohmann::json& arguments, FacilityAnswer answer) = 0;

  // Hands an address or an image file to the system's default handler. Both are
  // inside the opener's scope when called.
  virtual void open_address(const std::string& address, FacilityAnswer answer) = 0;
  virtual void open_file(const std::string& path, FacilityAnswer answer) = 0;

  // Sends the page the event `name` with its JSON payload, from any thread;
  // a host without a page drops it.
  virtual void send_event(std::string_view /*name*/, const nlohmann::json& /*payload*/) {}
};

// The operations the bridge passes to run(): granted by the permission table and
// used by the page. Every other granted operation is refused like an ungranted one.
std::span<const std::string_view> window_operations();
bool is_window_operation(std::string_view operation);

}  // namespace orlavo::bridge
