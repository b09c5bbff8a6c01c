#include "shell/gtk/shared_memory_blocks.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace orlavo::shell::gtk {

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::create(std::size_t size) {
  if (size == 0) {
    return nullptr;
  }
  const int descriptor = memfd_create("orlavo-bytes", MFD_CLOEXEC);
  if (descriptor < 0) {
    return nullptr;
  }
  if (ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    close(descriptor);
    return nullptr;
  }
  // Faulted in at once: one call instead of a page fault for every page the
  // command then writes.
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, descriptor, 0);
  if (data == MAP_FAILED) {
    close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(descriptor, static_cast<std::uint8_t*>(data), size));
}

SharedMemoryBlock::~SharedMemoryBlock() {
  munmap(data_, size_);
  close(descriptor_);
}

std::unique_ptr<bridge::ByteBlock> SharedMemoryBlocks::allocate(std::size_t size) {
  return enabled_ ? SharedMemoryBlock::create(size) : nullptr;
}

}  // namespace orlavo::shell::gtk
