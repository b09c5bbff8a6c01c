#pragma once
// The sink of a file being saved: the bytes go to an AtomicFile, which
// commits or discards them. It writes at any place unless the destination is
// a pipe or a device written to directly.

#include "bleed/codec/byte_sink.hpp"

namespace orlavo::bleed {

class AtomicFile;

class FileSink final : public ByteSink {
 public:
  explicit FileSink(AtomicFile& file);
  bool can_write_at() const override { return seekable_; }

 protected:
  Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

 private:
  AtomicFile& file_;
  bool seekable_;
};

}  // namespace orlavo::bleed
