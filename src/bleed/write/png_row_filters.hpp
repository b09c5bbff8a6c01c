#pragma once
// PNG row filtering (filter method 0) with a choice per row: each row is
// tried with None, Sub, Up, Average and Paeth, and the one whose bytes, read
// as signed numbers, sum to the smallest magnitude is kept.

#include <cstddef>
#include <cstdint>

#include "bleed/image/image_rows.hpp"

namespace orlavo::bleed {

enum class PngRowFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters rows [first_row, end_row) of `samples` (rows of row_bytes bytes,
// bytes_per_pixel bytes per pixel). Writes each as its filter byte followed by
// the filtered row, stride row_bytes + 1, starting at `out`. Row first_row - 1
// of `samples` is read as the row above unless first_row is 0. False when the
// memory for trying the filters cannot be had.
[[nodiscard]] bool filter_png_rows(const std::uint8_t* samples, std::size_t row_bytes, std::size_t bytes_per_pixel,
                                   std::uint32_t first_row, std::uint32_t end_row, std::uint8_t* out);

// The same for rows [first_row, end_row) of `rows`, whose row above
// first_row must still be held.
[[nodiscard]] bool filter_png_rows(const ImageRows& rows, std::size_t bytes_per_pixel, std::uint32_t first_row,
                                   std::uint32_t end_row, std::uint8_t* out);

// One row with one filter (n bytes; `prior` is the row above, zeros for the first).
void filter_png_row(PngRowFilter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
                    std::size_t bytes_per_pixel, std::uint8_t* out);

}  // namespace orlavo::bleed
