#pragma once

#include <string_view>

#include "base/log.hpp"

namespace orlavo::bridge {

inline constexpr std::string_view kBridgeLogTarget = "quennet_lib";

// An information record of the command layer through the process-wide logger.
inline void log_command_step(std::string_view message) { orlavo::log_info(kBridgeLogTarget, message); }

}  // namespace orlavo::bridge
