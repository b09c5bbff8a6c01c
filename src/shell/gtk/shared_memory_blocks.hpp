#pragma once
// Byte blocks in shared memory: each a memfd that a command writes its answer
// into, band by band, and whose descriptor then goes to the page's web process
// as it is. Written with pwrite rather than through a mapping: on this kind of
// machine a page fault costs more than the kernel's copy of the page
// (bench: 96 MB through a mapping 550-770 ms, in 1 MiB writes 22-55 ms).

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

  // Mapped on first use only: commands write through write(), which the
  // kernel copies into the memfd without a page fault per page.
  std::span<std::uint8_t> bytes() override;
  bool write(std::size_t offset, std::span<const std::uint8_t> data) override;
  // The memfd; the block keeps it, a receiver gets a duplicate.
  int descriptor() const { return descriptor_; }

 private:
  SharedMemoryBlock(int descriptor, std::size_t size) : descriptor_(descriptor), size_(size) {}

  int descriptor_;
  std::uint8_t* data_ = nullptr;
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
