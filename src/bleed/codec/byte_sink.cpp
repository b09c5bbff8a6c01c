/*
 * Writes land at an offset through put_bytes, and the recorded end moves only after that succeeds,
 * so a refused or failed write leaves position() unchanged.
 */
#include "bleed/codec/byte_sink.hpp"

#include <algorithm>
#include <cstring>

namespace orlavo::bleed {

Result<void> ByteSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset != end_ && !can_write_at()) {
    return std::unexpected(image_failure("The destination cannot be written out of order"));
  }
  if (auto put = put_bytes(offset, bytes); !put) {
    return put;
  }
  // A write inside the existing bytes, such as a patched header, must not pull the end back.
  end_ = std::max(end_, offset + bytes.size());
  return {};
}

Result<void> BufferSink::put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const std::uint64_t at = start_ + offset;
  const std::uint64_t end = at + bytes.size();
  if (end > buffer_.size()) {
    const std::size_t old_size = buffer_.size();
    if (buffer_.extend(static_cast<std::size_t>(end - old_size)) == nullptr) {
      return std::unexpected(image_failure("Not enough memory for the encoded image"));
    }
    // Only a start past the old end leaves a gap: with 10 bytes held and at = 14, bytes 10 to 13
    // are zeroed.
    if (at > old_size) {
      std::memset(buffer_.data() + old_size, 0, static_cast<std::size_t>(at - old_size));
    }
  }
  if (!bytes.empty()) {
    std::memcpy(buffer_.data() + at, bytes.data(), bytes.size());
  }
  return {};
}

}  // namespace orlavo::bleed
