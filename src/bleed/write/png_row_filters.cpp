#include "bleed/write/png_row_filters.hpp"

#include <cstring>
#include <limits>

#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::size_t kFilterCount = 5;

// The usual estimate of how well a filtered row compresses: the sum of its
// bytes read as signed numbers, without sign. For a byte v that is the
// smaller of v and 256 - v. Sums of 256 bytes fit 16 bits, which lets the
// compiler add many bytes per instruction.
std::uint64_t signed_magnitude(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n;) {
    const std::size_t end = n - i > 256 ? i + 256 : n;
    std::uint16_t partial = 0;
    for (; i < end; ++i) {
      const std::uint8_t v = bytes[i];
      const std::uint8_t negated = static_cast<std::uint8_t>(-v);
      partial = static_cast<std::uint16_t>(partial + (v < negated ? v : negated));
    }
    sum += partial;
  }
  return sum;
}

}  // namespace

// The loops below read only the unfiltered rows, so each compiles to vector code.
void filter_png_row(PngRowFilter filter, const std::uint8_t* __restrict row, const std::uint8_t* __restrict prior,
                    std::size_t n, std::size_t bpp, std::uint8_t* __restrict out) {
  // The first bpp bytes have no left neighbour: a and c read as 0 there.
  const std::size_t head = bpp < n ? bpp : n;
  switch (filter) {
    case PngRowFilter::None: std::memcpy(out, row, n); return;
    case PngRowFilter::Sub:
      std::memcpy(out, row, head);
      for (std::size_t i = head; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
      return;
    case PngRowFilter::Up:
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      return;
    case PngRowFilter::Average:
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
      for (std::size_t i = head; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
      }
      return;
    case PngRowFilter::Paeth:
      for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
      for (std::size_t i = head; i < n; ++i) {
        // Predictor: whichever of a (left), b (up), c (up-left) is nearest to a + b - c.
        const std::int16_t a = row[i - bpp];
        const std::int16_t b = prior[i];
        const std::int16_t c = prior[i - bpp];
        std::int16_t pa = static_cast<std::int16_t>(b - c);
        std::int16_t pb = static_cast<std::int16_t>(a - c);
        std::int16_t pc = static_cast<std::int16_t>(pa + pb);
        pa = pa < 0 ? static_cast<std::int16_t>(-pa) : pa;
        pb = pb < 0 ? static_cast<std::int16_t>(-pb) : pb;
        pc = pc < 0 ? static_cast<std::int16_t>(-pc) : pc;
        const std::int16_t b_or_c = pb <= pc ? b : c;
        const std::int16_t predictor = pa <= pb && pa <= pc ? a : b_or_c;
        out[i] = static_cast<std::uint8_t>(row[i] - predictor);
      }
      return;
  }
}

namespace {

template <class RowAt>
bool filter_rows(const RowAt& row_at, std::size_t row_bytes, std::size_t bpp, std::uint32_t first_row,
                 std::uint32_t end_row, std::uint8_t* out) {
  // One row per filter to try, and a row of zeros above the first row.
  SampleBuffer scratch = SampleBuffer::allocate_zeroed(row_bytes * (kFilterCount + 1));
  if (scratch.data() == nullptr) {
    return false;
  }
  const std::uint8_t* zero_row = scratch.data() + row_bytes * kFilterCount;
  for (std::uint32_t y = first_row; y < end_row; ++y) {
    const std::uint8_t* row = row_at(y);
    const std::uint8_t* prior = y == 0 ? zero_row : row_at(y - 1);
    std::size_t best = 0;
    std::uint64_t best_magnitude = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t f = 0; f < kFilterCount; ++f) {
      std::uint8_t* candidate = scratch.data() + f * row_bytes;
      filter_png_row(static_cast<PngRowFilter>(f), row, prior, row_bytes, bpp, candidate);
      const std::uint64_t magnitude = signed_magnitude(candidate, row_bytes);
      if (magnitude < best_magnitude) {
        best = f;
        best_magnitude = magnitude;
      }
    }
    std::uint8_t* filtered = out + std::size_t{y - first_row} * (row_bytes + 1);
    filtered[0] = static_cast<std::uint8_t>(best);
    std::memcpy(filtered + 1, scratch.data() + best * row_bytes, row_bytes);
  }
  return true;
}

}  // namespace

bool filter_png_rows(const std::uint8_t* samples, std::size_t row_bytes, std::size_t bpp, std::uint32_t first_row,
                     std::uint32_t end_row, std::uint8_t* out) {
  return filter_rows([&](std::uint32_t y) { return samples + std::size_t{y} * row_bytes; }, row_bytes, bpp,
                     first_row, end_row, out);
}

bool filter_png_rows(const ImageRows& rows, std::size_t bpp, std::uint32_t first_row, std::uint32_t end_row,
                     std::uint8_t* out) {
  return filter_rows([&](std::uint32_t y) { return rows.row(y); }, std::size_t{rows.width()} * bpp, bpp, first_row,
                     end_row, out);
}

}  // namespace orlavo::bleed
