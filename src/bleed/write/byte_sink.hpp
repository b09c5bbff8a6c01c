#pragma once
// The sink of a file being saved: the bytes go to an AtomicFile, which
// commits or discards them. It writes at any place unless the destination is
// a pipe or a device written to directly. ByteSink itself, and BufferSink,
// are in codec/byte_sink.hpp.

#include <stop_token>

#include "bleed/codec/byte_sink.hpp"

namespace orlavo::bleed {

class AtomicFile;

// Once `stop` is requested every write fails with save_cancelled() (kind
// cancelled, kSaveCancelled).
class FileSink final : public ByteSink {
 public:
  explicit FileSink(AtomicFile& file, std::stop_token stop = {});
  bool can_write_at() const override { return seekable_; }

 protected:
  Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

 private:
  AtomicFile& file_;
  bool seekable_;
  std::stop_token stop_;
};

}  // namespace orlavo::bleed
