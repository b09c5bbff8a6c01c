#pragma once
// Zero-filled, move-only storage for pixel samples. Large buffers come straight
// from the kernel with transparent huge pages requested, which makes the first
// touch of a 100-megapixel buffer an order of magnitude cheaper than 4 KiB pages.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orlavo::bleed {

class SampleBuffer {
 public:
  SampleBuffer() = default;
  // Returns an empty buffer (data() == nullptr) when the memory cannot be had.
  static SampleBuffer allocate_zeroed(std::size_t size);

  SampleBuffer(SampleBuffer&& other) noexcept;
  SampleBuffer& operator=(SampleBuffer&& other) noexcept;
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;
  ~SampleBuffer();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace orlavo::bleed
