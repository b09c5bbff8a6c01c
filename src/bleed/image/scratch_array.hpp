#pragma once
// A zero-filled working array that reports a failed allocation instead of
// throwing, so the engine can turn it into a "Memory limit exceeded" failure.

#include <cstddef>
#include <limits>
#include <type_traits>

#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

template <class T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ScratchArray() = default;

  // Empty when count is 0; check allocated() otherwise.
  static ScratchArray allocate(std::size_t count) {
    ScratchArray array;
    if (count == 0 || count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      return array;
    }
    array.buffer_ = SampleBuffer::allocate_zeroed(count * sizeof(T));
    array.count_ = array.buffer_.data() != nullptr ? count : 0;
    return array;
  }

  bool allocated() const { return buffer_.data() != nullptr; }
  std::size_t size() const { return count_; }
  T* data() { return reinterpret_cast<T*>(buffer_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(buffer_.data()); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

 private:
  SampleBuffer buffer_;
  std::size_t count_ = 0;
};

}  // namespace orlavo::bleed
