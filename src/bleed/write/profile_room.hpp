#pragma once
// Each format holds an ICC profile only up to a size of its own; a larger one
// is left out of the file, never a reason to fail the save.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orlavo::bleed {

// `profile` when it has at most `room` bytes; else nothing, with a warning in
// the log naming the format. Empty stays empty.
std::span<const std::uint8_t> icc_profile_within(std::span<const std::uint8_t> profile, std::size_t room,
                                                 std::string_view format);

// A warning that the format could not take the profile (`why`), for encoders
// that learn it only while writing.
void warn_icc_profile_left_out(std::string_view format, std::string_view why);

}  // namespace orlavo::bleed
