/*
 * Writes integers low byte first whatever the host's byte order, by appending or by overwriting.
 */
#pragma once
// Little-endian integers written into byte-built test files (BMP, ICO).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlavo::test {

inline void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

inline void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  // Low half first, so 0x12345678 goes out as 78 56 34 12.
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

inline void set32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) {
    // at() throws past the end; the buffer never grows here.
    out.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
  }
}

}  // namespace orlavo::test
