#pragma once
// Where a large byte answer is written. A host that can hand memory to the page
// without copying it (the window: shared memory) provides the blocks; a
// command asks for one of the answer's exact size and writes the bytes
// straight into it. Without such a host the answer's bytes live on the heap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orlavo::bridge {

// Writable memory of a fixed size, given back when the block is destroyed.
class ByteBlock {
 public:
  virtual ~ByteBlock() = default;
  virtual std::span<std::uint8_t> bytes() = 0;
  // `data` written at `offset` (within the block); false when the memory
  // cannot take it. Blocks whose pages are expensive to touch one by one
  // (shared memory) write it without mapping them.
  virtual bool write(std::size_t offset, std::span<const std::uint8_t> data) {
    const std::span<std::uint8_t> memory = bytes();
    if (offset > memory.size() || data.size() > memory.size() - offset) {
      return false;
    }
    std::copy(data.begin(), data.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
};

class ByteBlocks {
 public:
  virtual ~ByteBlocks() = default;
  // Any thread. A block of exactly `size` bytes, or nullptr when none can be
  // had (the caller then uses the heap).
  virtual std::unique_ptr<ByteBlock> allocate(std::size_t size) = 0;
};

// The host's blocks for the commands that run on this thread while it lives;
// the dispatcher sets them around each command.
class ScopedByteBlocks {
 public:
  explicit ScopedByteBlocks(ByteBlocks* blocks);
  ScopedByteBlocks(const ScopedByteBlocks&) = delete;
  ScopedByteBlocks& operator=(const ScopedByteBlocks&) = delete;
  ~ScopedByteBlocks();

 private:
  ByteBlocks* previous_;
};

// A block of `size` bytes from the host's blocks in force on this thread;
// nullptr when there are none or they have no block to give.
std::unique_ptr<ByteBlock> host_byte_block(std::size_t size);

}  // namespace orlavo::bridge
