/*
 * Keeps one current block source per thread; each scope restores its predecessor, so nested scopes
 * must end in reverse order on their own thread.
 */
#include "bridge/byte_blocks.hpp"

namespace orlavo::bridge {

namespace {

thread_local ByteBlocks* current_blocks = nullptr;

}  // namespace

ScopedByteBlocks::ScopedByteBlocks(ByteBlocks* blocks) : previous_(current_blocks) { current_blocks = blocks; }

ScopedByteBlocks::~ScopedByteBlocks() { current_blocks = previous_; }

std::unique_ptr<ByteBlock> host_byte_block(std::size_t size) {
  return current_blocks ? current_blocks->allocate(size) : nullptr;
}

}  // namespace orlavo::bridge
