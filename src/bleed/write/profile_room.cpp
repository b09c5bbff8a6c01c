/*
 * Decides whether an ICC profile fits the room a format has for it, and logs a warning with the
 * reason when it is dropped.
 */
#include "bleed/write/profile_room.hpp"

#include <fmt/core.h>

#include "base/log.hpp"

namespace orlavo::bleed {

std::span<const std::uint8_t> icc_profile_within(std::span<const std::uint8_t> profile, std::size_t room,
                                                 std::string_view format) {
  // The limit itself still fits: with room for 100 bytes, 100 pass and 101 do not.
  if (profile.size() <= room) {
    return profile;
  }
  warn_icc_profile_left_out(format, fmt::format("the profile has {} bytes, {} holds at most {}", profile.size(),
                                                format, room));
  return {};
}

void warn_icc_profile_left_out(std::string_view format, std::string_view why) {
  log(LogLevel::Warn, kEngineLogTarget,
      fmt::format("The source's ICC profile is left out of the {} file: {}", format, why));
}

}  // namespace orlavo::bleed
