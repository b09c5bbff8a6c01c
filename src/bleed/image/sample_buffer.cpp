/*
 * Takes zeroed memory from mmap for 1 MiB and more and from calloc below that. mapped_ records
 * which one it was, so it moves together with data_ and size_, and release() relies on it to give
 * the memory back the matching way.
 */
#include "bleed/image/sample_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace orlavo::bleed {

namespace {
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
}

SampleBuffer SampleBuffer::allocate_zeroed(std::size_t size) {
  SampleBuffer buffer;
  if (size == 0) {
    return buffer;
  }
  if (size >= kMapThreshold) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      return buffer;
    }
    // Only a hint, so its result is ignored: without huge pages the mapping works all the same.
    madvise(p, size, MADV_HUGEPAGE);
    buffer.data_ = static_cast<std::uint8_t*>(p);
    buffer.mapped_ = true;
  } else {
    buffer.data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (buffer.data_ == nullptr) {
      return buffer;
    }
  }
  // Set last, so a failed allocation returns size 0.
  buffer.size_ = size;
  return buffer;
}

SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
  // Without this check a self-move would free the memory it is about to keep.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

SampleBuffer::~SampleBuffer() { release(); }

void SampleBuffer::release() {
  if (data_ == nullptr) {
    return;
  }
  if (mapped_) {
    munmap(data_, size_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

}  // namespace orlavo::bleed
