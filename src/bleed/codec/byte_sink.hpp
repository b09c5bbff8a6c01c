#pragma once
// Where an encoder's bytes go as it makes them: the file being written
// (FileSink, in write/), or memory. Bytes are appended at the end, or, where the sink
// can seek, written at any place (an encoder that writes rows at their place
// in the file, or a library that comes back to patch its header).

#include <cstdint>
#include <span>

#include "base/failure.hpp"
#include "bleed/image/byte_buffer.hpp"

namespace orlavo::bleed {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends the bytes after the furthest byte written; a failure (kind img,
  // the system's text) is final.
  Result<void> write(std::span<const std::uint8_t> bytes) { return write_at(end_, bytes); }
  // Writes the bytes at `offset` from the sink's start; a gap left before them
  // reads as zeros. Only where can_write_at(), or at position().
  Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Whether write_at may go elsewhere than position(): false for a pipe or a device.
  virtual bool can_write_at() const = 0;
  // Where the bytes written so far end.
  std::uint64_t position() const { return end_; }

 protected:
  virtual Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;

 private:
  std::uint64_t end_ = 0;
};

// The bytes in a buffer in memory, after what it held already.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(ByteBuffer& buffer) : buffer_(buffer), start_(buffer.size()) {}
  bool can_write_at() const override { return true; }

 protected:
  Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

 private:
  ByteBuffer& buffer_;
  std::size_t start_;
};

// Runs `write` on `sink` where it can write at any place; otherwise on memory,
// whose bytes then go to the sink in one piece. For encoders that seek.
template <class Write>
Result<void> write_seeking(ByteSink& sink, Write&& write) {
  if (sink.can_write_at()) {
    return write(sink);
  }
  ByteBuffer bytes;
  BufferSink memory(bytes);
  if (auto written = write(static_cast<ByteSink&>(memory)); !written) {
    return written;
  }
  return sink.write(bytes.bytes());
}

}  // namespace orlavo::bleed
