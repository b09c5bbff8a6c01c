#pragma once
// Calls of shell facilities ("plugin:F|O"): the permission check, then the
// page's log records, the opener within its scopes, or the window's facilities.
// Whatever the table grants but this program does not offer is refused with
// the same text as an ungranted operation.

#include <string_view>

#include "bridge/call.hpp"
#include "bridge/window_facilities.hpp"

namespace orlavo::bridge {

inline constexpr std::string_view kLogOperation = "plugin:log|log";
inline constexpr std::string_view kOpenAddressOperation = "plugin:opener|open_url";
inline constexpr std::string_view kOpenFileOperation = "plugin:opener|open_path";

bool is_facility_call(std::string_view name);

void run_facility_call(Call call, WindowFacilities& facilities);

}  // namespace orlavo::bridge
