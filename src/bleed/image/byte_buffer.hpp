#pragma once
// A growable run of bytes for encoded files. Large storage comes from
// SampleBuffer (straight from the kernel, huge pages requested), which makes
// the first touch of a multi-megabyte output far cheaper than a std::vector's.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

  // Room for at least `capacity` bytes in all; false when memory cannot be had.
  [[nodiscard]] bool reserve(std::size_t capacity);
  // Appends `count` bytes of unspecified value and returns where they start, or
  // nullptr when memory cannot be had. Valid until the buffer grows again.
  [[nodiscard]] std::uint8_t* extend(std::size_t count);
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
  // Drops bytes from the end; never grows.
  void truncate(std::size_t size);

  std::uint8_t* data() { return storage_.data(); }
  const std::uint8_t* data() const { return storage_.data(); }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {storage_.data(), size_}; }

 private:
  SampleBuffer storage_;
  std::size_t size_ = 0;
};

}  // namespace orlavo::bleed
