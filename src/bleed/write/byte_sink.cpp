#include "bleed/write/byte_sink.hpp"

#include "bleed/write/atomic_file.hpp"

namespace orlavo::bleed {

Result<void> BufferSink::put_bytes(std::span<const std::uint8_t> bytes) {
  if (!buffer_.append(bytes)) {
    return std::unexpected(image_failure("Not enough memory for the encoded image"));
  }
  return {};
}

Result<void> FileSink::put_bytes(std::span<const std::uint8_t> bytes) {
  if (stop_.stop_requested()) {
    return std::unexpected(general_failure(kSaveCancelled));
  }
  if (auto written = file_.write(bytes); !written) {
    return std::unexpected(image_failure(os_error_text(written.error())));
  }
  return {};
}

}  // namespace orlavo::bleed
