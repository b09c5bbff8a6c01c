#pragma once
// A fast deflate encoder for filtered PNG rows. Every block of up to 64 KiB
// gets its own Huffman codes. Runs of one byte are found at every position;
// other repeats by one hash lookup per position, probed ever more sparsely
// while nothing repeats, as in filtered photographs. Photographs come out a
// little smaller than with libdeflate's fastest level, at a fraction of the
// time; text and line art a little larger.
//
// Blocks never refer to earlier blocks, so sections of one stream can be
// compressed on separate threads and joined: every section but the last ends
// on a byte boundary with an empty stored block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orlavo::bleed {

// The most bytes a deflater writes for `size` input bytes given in `writes`
// calls of write(), finish included (and the room BitWriter may touch beyond).
std::size_t fast_deflate_bound(std::size_t size, std::size_t writes);

class FastDeflater {
 public:
  // Writes raw deflate data (no zlib header or checksum) to `out`, which has
  // room for fast_deflate_bound bytes. ok() is false when the memory for
  // the encoder's tables could not be had.
  explicit FastDeflater(std::uint8_t* out);
  ~FastDeflater();
  FastDeflater(const FastDeflater&) = delete;
  FastDeflater& operator=(const FastDeflater&) = delete;

  bool ok() const { return encoder_ != nullptr; }

  // Compresses `data` as one or more blocks, none of them final.
  void write(std::span<const std::uint8_t> data);
  // Ends the data on a byte boundary: with the final block when `last`,
  // otherwise with an empty stored block, after which another section can
  // follow directly.
  void finish(bool last);

  // Every byte before this one is complete; up to 7 more bits wait.
  std::uint8_t* position() const;
  // Continues at `to` (at or after position()), leaving the bytes between
  // free for framing such as chunk headers.
  void move_to(std::uint8_t* to);

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
};

}  // namespace orlavo::bleed
