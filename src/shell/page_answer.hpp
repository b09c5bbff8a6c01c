#pragma once
// How the answer of a call travels back to the page: status 200 and the header
// X-Orlavo-Answer saying what the body is (json, bytes, shared, error, rejected).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/answer.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

inline constexpr std::string_view kAnswerHeader = "X-Orlavo-Answer";

// Byte bodies larger than this go through the platform's shared-memory path.
inline constexpr std::size_t kSharedBytesThreshold = std::size_t{1} << 20;

// The response for any answer, the bytes of a Bytes answer in the body.
PageResponse page_response_for(bridge::Answer answer);

// The response that tells the page to take `length` bytes under `token`.
PageResponse shared_bytes_response(std::string_view token, std::size_t length);

}  // namespace orlavo::shell
