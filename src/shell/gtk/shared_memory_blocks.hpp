#pragma once
// Byte blocks in shared memory: each a memfd mapped into the window, so a
// command writes its answer straight into memory whose descriptor then goes to
// the page's web process as it is, without a copy.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bridge/byte_blocks.hpp"

namespace orlavo::shell::gtk {

class SharedMemoryBlock final : public bridge::ByteBlock {
 public:
  // A memfd of `size` bytes, mapped; nullptr when the system gives none.
  static std::unique_ptr<SharedMemoryBlock> create(std::size_t size);
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;
  ~SharedMemoryBlock() override;

  std::span<std::uint8_t> bytes() override { return {data_, size_}; }
  // The memfd; the block keeps it, a receiver gets a duplicate.
  int descriptor() const { return descriptor_; }

 private:
  SharedMemoryBlock(int descriptor, std::uint8_t* data, std::size_t size)
      : descriptor_(descriptor), data_(data), size_(size) {}

  int descriptor_;
  std::uint8_t* data_;
  std::size_t size_;
};

// Gives no block until enabled: without the web extension that maps them in
// the page, answers stay on the heap.
class SharedMemoryBlocks final : public bridge::ByteBlocks {
 public:
  void enable() { enabled_ = true; }
  std::unique_ptr<bridge::ByteBlock> allocate(std::size_t size) override;

 private:
  std::atomic<bool> enabled_ = false;
};

}  // namespace orlavo::shell::gtk
