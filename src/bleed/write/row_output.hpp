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

// Calls `row(y)` for every row, top to bottom, each once it is finished
// (a band at a time, as for_each_band). The first failure ends the walk.
template <class Row>
Result<void> for_each_row(const ImageRows& rows, Row&& row) {
  return for_each_band(rows, [&](std::uint32_t first, std::uint32_t end) -> Result<void> {
    for (std::uint32_t y = first; y < end; ++y) {
      if (auto done = row(y); !done) {
        return done;
      }
    }
    return {};
  });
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

// The end of an encoder that wrote every row through `out`: the rest sent to
// the sink, then the rows given back as read.
inline Result<void> finish_writing(SinkPieces& out, ReadingRows& reading) {
  if (auto flushed = out.flush(); !flushed) {
    return flushed;
  }
  reading.done();
  return {};
}

}  // namespace orlavo::bleed
