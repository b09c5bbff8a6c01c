#include "bleed/write/byte_sink.hpp"

#include <algorithm>
#include <cstring>

#include "bleed/write/atomic_file.hpp"

namespace orlavo::bleed {

Result<void> ByteSink::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset != end_ && !can_write_at()) {
    return std::unexpected(image_failure("The destination cannot be written out of order"));
  }
  if (auto put = put_bytes(offset, bytes); !put) {
    return put;
  }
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
    if (at > old_size) {
      std::memset(buffer_.data() + old_size, 0, static_cast<std::size_t>(at - old_size));
    }
  }
  if (!bytes.empty()) {
    std::memcpy(buffer_.data() + at, bytes.data(), bytes.size());
  }
  return {};
}

FileSink::FileSink(AtomicFile& file) : file_(file), seekable_(file.can_write_at()) {}

Result<void> FileSink::put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  auto written = seekable_ ? file_.write_at(offset, bytes) : file_.write(bytes);
  if (!written) {
    return std::unexpected(image_failure(os_error_text(written.error())));
  }
  return {};
}

}  // namespace orlavo::bleed
