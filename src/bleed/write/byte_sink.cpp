/*
 * Forwards each block to the AtomicFile after checking for a stop request, turning its error
 * numbers into I/O failures.
 */
#include "bleed/write/byte_sink.hpp"

#include <utility>

#include "bleed/write/atomic_file.hpp"

namespace orlavo::bleed {

FileSink::FileSink(AtomicFile& file, std::stop_token stop)
    : file_(file), seekable_(file.can_write_at()), stop_(std::move(stop)) {}

Result<void> FileSink::put_bytes(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (stop_.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  // A direct pipe or device ignores `offset`: bytes land in call order.
  auto written = seekable_ ? file_.write_at(offset, bytes) : file_.write(bytes);
  if (!written) {
    return std::unexpected(io_failure(written.error()));
  }
  return {};
}

}  // namespace orlavo::bleed
