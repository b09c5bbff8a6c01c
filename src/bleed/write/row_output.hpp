#pragma once
// What the encoders that write the file a row at a time share: walking the
// rows as they are finished and releasing them once encoded, and gathering
// small writes into pieces before they go to the sink.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "base/failure.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/image/scratch_array.hpp"
#include "bleed/codec/byte_sink.hpp"

namespace orlavo::bleed {

// The most rows for_each_band hands over at once.
constexpr std::uint32_t kRowsPerBand = 16;

// Calls `band(first, end)` for the rows from first to end (at most
// kRowsPerBand at a time, fewer when the ring is smaller; top to bottom), each band once its rows are finished; the band's rows are
// released once it returns. The first failure ends the walk.
template <class Band>
Result<void> for_each_band(const ImageRows& rows, Band&& band) {
  const std::uint32_t step = std::max<std::uint32_t>(1, std::min(kRowsPerBand, rows.ring_rows()));
  for (std::uint32_t first = 0; first < rows.height(); first += step) {
    const std::uint32_t end = first + std::min(step, rows.height() - first);
    if (!rows.wait_for(end)) {
      return std::unexpected(image_failure("The image to encode was not finished"));
    }
    if (auto done = band(first, end); !done) {
      return done;
    }
    rows.release(end);
  }
  return {};
}

// Bytes appended to a sink through a piece of memory, so that a file made of
// many small writes reaches the sink in a few large ones. flush() sends the rest.
class SinkPieces {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

  explicit SinkPieces(ByteSink& sink) : sink_(sink), piece_(ScratchArray<std::uint8_t>::allocate(kPieceBytes)) {}
  bool allocated() const { return piece_.allocated(); }

  Result<void> put(std::span<const std::uint8_t> bytes) {
    if (used_ + bytes.size() > kPieceBytes) {
      if (auto flushed = flush(); !flushed) {
        return flushed;
      }
      if (bytes.size() >= kPieceBytes) {
        return sink_.write(bytes);
      }
    }
    if (!bytes.empty()) {
      std::memcpy(piece_.data() + used_, bytes.data(), bytes.size());
    }
    used_ += bytes.size();
    return {};
  }

  Result<void> flush() {
    const std::size_t used = std::exchange(used_, 0);
    return used == 0 ? Result<void>{} : sink_.write({piece_.data(), used});
  }

 private:
  ByteSink& sink_;
  ScratchArray<std::uint8_t> piece_;
  std::size_t used_ = 0;
};

}  // namespace orlavo::bleed
