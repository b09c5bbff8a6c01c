#pragma once
// Where an encoder's bytes go as it makes them: the file being written (an
// AtomicFile), or memory.

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "base/failure.hpp"
#include "bleed/image/byte_buffer.hpp"

namespace orlavo::bleed {

class AtomicFile;

// A save stopped on request before its file was complete.
inline const std::string kSaveCancelled = "Save cancelled";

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

// The bytes written to an AtomicFile, which commits or discards them. Once
// `stop` is requested every write fails with kSaveCancelled (kind general).
class FileSink final : public ByteSink {
 public:
  explicit FileSink(AtomicFile& file, std::stop_token stop = {}) : file_(file), stop_(std::move(stop)) {}

 protected:
  Result<void> put_bytes(std::span<const std::uint8_t> bytes) override;

 private:
  AtomicFile& file_;
  std::stop_token stop_;
};

}  // namespace orlavo::bleed
