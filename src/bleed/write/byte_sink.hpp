#pragma once
// Where an encoder's bytes go as it makes them: the file being written (an
// AtomicFile), or memory.

#include <cstdint>
#include <span>

#include "base/failure.hpp"
#include "bleed/image/byte_buffer.hpp"

namespace orlavo::bleed {

class AtomicFile;

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends the bytes; a failure (kind img, the system's text) is final.
  Result<void> write(std::span<const std::uint8_t> bytes) {
    if (auto put = put_bytes(bytes); !put) {
      return put;
    }
    position_ += bytes.size();
    return {};
  }
  // Bytes written so far.
  std::uint64_t position() const { return position_; }

 protected:
  virtual Result<void> put_bytes(std::span<const std::uint8_t> bytes) = 0;

 private:
  std::uint64_t position_ = 0;
};

// The bytes appended to a buffer in memory.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(ByteBuffer& buffer) : buffer_(buffer) {}

 protected:
  Result<void> put_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  ByteBuffer& buffer_;
};

// The bytes written to an AtomicFile, which commits or discards them.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(AtomicFile& file) : file_(file) {}

 protected:
  Result<void> put_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  AtomicFile& file_;
};

}  // namespace orlavo::bleed
