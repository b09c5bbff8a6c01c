#pragma once
// The loaders read files by path, so a fuzz input is written to a file of this
// process first; its extension picks the decoder.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orlavo::fuzz {

// Writes `bytes` to "<private folder>/input.<extension>" and returns the path.
// The folder lies in /dev/shm where it can, and goes when the process ends.
std::string write_input_file(std::span<const std::uint8_t> bytes, std::string_view extension);

}  // namespace orlavo::fuzz
