#pragma once
// Lanczos3 resampling, separable, float accumulation, for every pixel layout.

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/resample/lanczos_resample.hpp"

namespace orlavo::bleed {

// A resampled copy of exactly width × height, proportions not kept. An image
// without pixels gives an all-zero image of the requested size; equal sizes give
// a copy. Kind general "Memory limit exceeded" when the result would be too large.
Result<RasterImage> exact_resize(const RasterImage& image, std::uint32_t width, std::uint32_t height);

// The largest resampled copy that keeps the image's proportions and fits the box.
Result<RasterImage> fit_resize(const RasterImage& image, std::uint32_t box_width, std::uint32_t box_height);

struct FittedSize {
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const FittedSize&) const = default;
};

// The size fit_resize resamples a width × height image to: scaled by the smaller
// of the two box ratios, each side rounded half away from zero and at least 1.
FittedSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height);

// exact_resize and fit_resize of a source read row by row, decoded on a
// second thread while the rows in reach are filtered: the same pixels, without
// the whole source in memory. The source is read to its end; a decoding
// failure comes first, as it does when the source is decoded whole.
// `finished`, when given, is told on this thread as rows of the result become
// final (at the latest, all of them at the end), so later steps can start on
// them; the image it is handed is the one returned. Once `stop` is
// requested the work ends between rows with kind general kStoppedOnRequest.
Result<RasterImage> exact_resize_rows(RowSource& source, std::uint32_t width, std::uint32_t height,
                                      const RowsFinished& finished = {}, std::stop_token stop = {});
Result<RasterImage> fit_resize_rows(RowSource& source, std::uint32_t box_width, std::uint32_t box_height);

// The rows of exact_resize_rows's result handed out one at a time, top to
// bottom, without the result ever held whole: `row` is told each row (valid
// only during the call) and its number. A source already in memory is resized
// whole first; a source of the same size is read a row at a time. The source
// is read to its end and a decoding failure comes first, as for
// exact_resize_rows; rows may have been handed out before a failure. Once
// `stop` is requested the work ends between rows with kind general
// kStoppedOnRequest.
using PictureRow = std::function<void(const std::uint8_t* row, std::uint32_t y)>;
Result<void> resize_rows_each(RowSource& source, std::uint32_t width, std::uint32_t height, const PictureRow& row,
                              std::stop_token stop = {});

// resize_rows_each a batch of rows at a time: `rows` is told rows [first,
// first + rows.size()) together (valid only during the call), each batch of at
// most kPictureRowsAtOnce rows. A streamed resize makes its rows on `crew`
// when given (the same pixels on any crew), so the caller can share the rest
// of each batch's work on it.
inline constexpr std::uint32_t kPictureRowsAtOnce = 32;
using PictureRows = std::function<void(std::span<const std::uint8_t* const> rows, std::uint32_t first)>;
Result<void> resize_row_batches(RowSource& source, std::uint32_t width, std::uint32_t height, const PictureRows& rows,
                                WorkCrew* crew = nullptr, std::stop_token stop = {});

// resize_rows_each for a reader of the picture's outer bands alone: the first
// and last bands.down rows whole, every other row only its first and last
// bands.across pixels (the pixels between are unspecified). Those pixels are
// resize_rows_each's, at a fraction of the work on a large picture.
Result<void> resize_bands_each(RowSource& source, std::uint32_t width, std::uint32_t height, OuterBands bands,
                               const PictureRow& row, std::stop_token stop = {});

}  // namespace orlavo::bleed
