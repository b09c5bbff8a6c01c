/*
 * Grows a byte buffer in which the size of storage_ is the capacity and size_ counts the bytes in
 * use. append calls extend, which calls reserve when room runs out. A failed allocation is told by
 * the return value and leaves the contents as they were.
 */
#include "bleed/image/byte_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orlavo::bleed {

bool ByteBuffer::reserve(std::size_t capacity) {
  if (capacity <= storage_.size()) {
    return true;
  }
  SampleBuffer larger = SampleBuffer::allocate_zeroed(capacity);
  if (larger.data() == nullptr) {
    return false;
  }
  if (size_ > 0) {
    std::memcpy(larger.data(), storage_.data(), size_);
  }
  storage_ = std::move(larger);
  return true;
}

// The pointer returned is good only until the next growth, which replaces the storage.
std::uint8_t* ByteBuffer::extend(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() - size_) {
    return nullptr;
  }
  const std::size_t needed = size_ + count;
  if (needed > storage_.size() || storage_.data() == nullptr) {
    // With 4096 bytes full, 10 more grow the storage to 8192, while 9000 more need 13096 and get
    // just that.
    const std::size_t doubled = storage_.size() > std::numeric_limits<std::size_t>::max() / 2
                                    ? needed
                                    : std::max(needed, storage_.size() * 2);
    if (!reserve(std::max<std::size_t>(doubled, 4096))) {
      return nullptr;
    }
  }
  std::uint8_t* start = storage_.data() + size_;
  size_ = needed;
  return start;
}

bool ByteBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return true;
  }
  std::uint8_t* start = extend(bytes.size());
  if (start == nullptr) {
    return false;
  }
  std::memcpy(start, bytes.data(), bytes.size());
  return true;
}

void ByteBuffer::truncate(std::size_t size) { size_ = std::min(size, size_); }

}  // namespace orlavo::bleed
