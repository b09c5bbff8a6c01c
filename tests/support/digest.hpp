#pragma once
// A file's bytes pinned by a digest: FNV-1a, 64 bits.

#include <cstdint>
#include <vector>

namespace orlavo::test {

inline std::uint64_t fnv1a_digest(const std::vector<unsigned char>& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char byte : bytes) {
    hash = (hash ^ byte) * 1099511628211ull;
  }
  return hash;
}

}  // namespace orlavo::test
