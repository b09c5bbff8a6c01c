/*
 * Provides byte blocks backed by anonymous memory files, which can be filled through a mapping or
 * by writes to the descriptor. Each block owns its descriptor and its mapping, and releases both
 * when destroyed.
 */
#include "shell/gtk/shared_memory_blocks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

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
  return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(descriptor, size));
}

std::span<std::uint8_t> SharedMemoryBlock::bytes() {
  // Mapped on first use and then kept. After a failure the pointer stays null, so the caller gets
  // an empty span and a later call tries again.
  if (data_ == nullptr) {
    void* data = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
    if (data == MAP_FAILED) {
      return {};
    }
    data_ = static_cast<std::uint8_t*>(data);
  }
  return {data_, size_};
}

bool SharedMemoryBlock::write(std::size_t offset, std::span<const std::uint8_t> data) {
  // Subtracting avoids an overflow in offset + size. With a block of 100 and offset 90, 20 bytes
  // are refused because only 10 remain.
  if (offset > size_ || data.size() > size_ - offset) {
    return false;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written =
        pwrite(descriptor_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A write of 0 bytes counts as failure; otherwise the loop would never end.
    if (written <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

SharedMemoryBlock::~SharedMemoryBlock() {
  if (data_ != nullptr) {
    munmap(data_, size_);
  }
  close(descriptor_);
}

std::unique_ptr<bridge::ByteBlock> SharedMemoryBlocks::allocate(std::size_t size) {
  return enabled_ ? SharedMemoryBlock::create(size) : nullptr;
}

}  // namespace orlavo::shell::gtk
