/*
 * Turns a requested size or bounding box into a resized picture, either from an image in memory or
 * from a source read row by row. Box requests are first reduced to exact sides and then take the
 * exact-size path. Streamed requests ask the source for a ready image first, then offer it the
 * chance to draw at the target size, and filter its rows while they are read if the sizes still
 * differ. Results come back as one image or as row pointers passed to a callback, and failures
 * travel back as the Result's error.
 */
#include "bleed/resample/resample.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bleed/resample/lanczos_resample.hpp"

namespace orlavo::bleed {

namespace {

// The picture rows a streamed resize makes at once, on several threads.
constexpr std::uint32_t kRowsMadeAtOnce = kPictureRowsAtOnce;

constexpr double kMaxSide = 4294967295.0;  // 2^32 − 1

// Rounded half away from zero, at least 1; NaN counts as 0.
double whole_side(double value) {
  // The NaN test has to be explicit: std::max(NaN, 1.0) compares false and would hand the NaN
  // back. A side of 0.1 rounds to 0 and is raised to 1.
  const double rounded = std::round(value);
  return std::isnan(rounded) ? 1.0 : std::max(rounded, 1.0);
}

// Converting a double beyond the range of uint32_t is undefined behaviour, so the limit is tested
// before the cast. The value must already have been through whole_side, which rules out NaN and
// negatives.
std::uint32_t to_side(double value) {
  return value >= kMaxSide ? std::uint32_t{0xFFFFFFFF} : static_cast<std::uint32_t>(value);
}

}  // namespace

// The filter needs two non-empty images of one layout, so an empty source or target is answered
// before it is reached, and the target is created with the source's layout. Equal sizes give a
// copy with the samples untouched.
Result<RasterImage> exact_resize(const RasterImage& image, std::uint32_t width, std::uint32_t height) {
  if (image.empty()) {
    return RasterImage::create(width, height, image.layout());
  }
  if (width == image.width() && height == image.height()) {
    return image.clone();
  }
  auto resized = RasterImage::create(width, height, image.layout());
  if (!resized || resized->empty()) {
    return resized;
  }
  if (auto done = lanczos_resample(image, *resized); !done) {
    return std::unexpected(done.error());
  }
  return resized;
}

// The smaller of the two ratios keeps both sides within the box, and it may enlarge. For 4000x3000
// in 1000x1000 the ratios are 0.25 and 0.333, so 0.25 gives 1000x750. For 10000x10 in 100x100 the
// ratio 0.01 gives a height of 0.1, which becomes 1.
FittedSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height) {
  const double w = width;
  const double h = height;
  const double across = box_width / w;
  const double down = box_height / h;
  // The across ratio unless it is NaN (0 / 0) or the down ratio is smaller.
  const double ratio = std::isnan(across) || down < across ? down : across;
  double new_width = whole_side(w * ratio);
  double new_height = whole_side(h * ratio);
  if (new_width > kMaxSide) {
    new_width = kMaxSide;
    new_height = whole_side(h * (kMaxSide / w));
  } else if (new_height > kMaxSide) {
    new_height = kMaxSide;
    new_width = whole_side(w * (kMaxSide / h));
  }
  return {to_side(new_width), to_side(new_height)};
}

Result<RasterImage> fit_resize(const RasterImage& image, std::uint32_t box_width, std::uint32_t box_height) {
  // This test also keeps an empty image empty when the box matches it: for 0x0 in a 0x0 box,
  // fitted_size would give 1x1.
  if (box_width == image.width() && box_height == image.height()) {
    return image.clone();
  }
  const FittedSize size = fitted_size(image.width(), image.height(), box_width, box_height);
  return exact_resize(image, size.width, size.height);
}

namespace {

// `failure`, unless reading the source to its end fails first.
Failure after_reading(RowSource& source, Failure failure) {
  auto read = discard_all_rows(source);
  return read ? failure : read.error();
}

Failure stopped_on_request() { return general_failure(kStoppedOnRequest); }

// Every row of `source` into `image` (of its size), ended early once `stop` is requested.
Result<void> read_rows_until_stopped(RowSource& source, RasterImage& image, const std::stop_token& stop) {
  // A token that can never be stopped needs no polling, so the rows are read in a single call.
  if (!stop.stop_possible()) {
    return read_all_rows(source, image);
  }
  // The stop request is looked at once per band, so up to 64 more rows may be read after it is
  // made. An image of 150 rows is read as 64, 64 and 22.
  constexpr std::uint32_t kBand = 64;
  std::vector<std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < image.height(); y += kBand) {
    if (stop.stop_requested()) {
      return std::unexpected(stopped_on_request());
    }
    rows.clear();
    for (std::uint32_t r = y; r < std::min(image.height(), y + kBand); ++r) {
      rows.push_back(image.row(r));
    }
    if (auto read = source.read_rows(rows); !read) {
      return read;
    }
  }
  // Reached only when every band was read; a stop or a failed read returns earlier and leaves the
  // source unfinished.
  return source.finish();
}

// A drawing is rendered at the size asked for, never resampled from pixels.
void draw_at_size(RowSource& source, std::uint32_t width, std::uint32_t height) {
  // Drawing at another size is possible only before the first row has been read, and a zero side
  // is left to the callers' empty cases.
  if (width != 0 && height != 0 && (width != source.width() || height != source.height()) &&
      source.rows_read() == 0) {
    source.render_at(width, height);
  }
}

Result<RasterImage> resize_rows(RowSource& source, std::uint32_t width, std::uint32_t height,
                                const RowsFinished& finished, const std::stop_token& stop) {
  // A source already in memory: the whole-image resize, on every thread.
  if (auto whole = source.take_image()) {
    // The stop token and the progress callback play no part on this path; exact_resize_rows
    // reports the finished image afterwards.
    if (width == whole->width() && height == whole->height()) {
      return std::move(*whole);
    }
    return exact_resize(*whole, width, height);
  }
  // Must come before the sizes are compared, because a source drawn at the requested size then
  // needs no filtering.
  draw_at_size(source, width, height);
  const bool same = width == source.width() && height == source.height();
  if (source.width() == 0 || source.height() == 0 || same) {
    // For an empty source the image takes the source's own size, so that reading it still brings
    // out a decoding failure; exact_resize then makes the requested size from it.
    auto image = RasterImage::create(same ? width : source.width(), same ? height : source.height(), source.layout());
    if (!image) {
      return std::unexpected(after_reading(source, image.error()));
    }
    if (auto read = read_rows_until_stopped(source, *image, stop); !read) {
      return std::unexpected(read.error());
    }
    if (same) {
      return image;
    }
    return exact_resize(*image, width, height);
  }
  auto resized = RasterImage::create(width, height, source.layout());
  if (!resized) {
    return std::unexpected(after_reading(source, resized.error()));
  }
  // Nothing is to be made when a requested side is zero, yet the rows are still read so that a
  // broken source is reported.
  if (resized->empty()) {
    if (auto read = discard_all_rows(source); !read) {
      return std::unexpected(read.error());
    }
    return resized;
  }
  if (auto done = lanczos_resample_rows(source, *resized, {.stop = stop}, finished); !done) {
    return std::unexpected(done.error());
  }
  return resized;
}

}  // namespace

Result<RasterImage> exact_resize_rows(RowSource& source, std::uint32_t width, std::uint32_t height,
                                      const RowsFinished& finished, std::stop_token stop) {
  auto resized = resize_rows(source, width, height, finished, stop);
  // Covers the paths that never call `finished` themselves. After a streamed resize the full
  // height may be reported a second time, so the callback must tolerate a repeated count.
  if (resized && finished) {
    finished(*resized, resized->height());
  }
  return resized;
}

Result<RasterImage> fit_resize_rows(RowSource& source, std::uint32_t box_width, std::uint32_t box_height) {
  if (box_width == source.width() && box_height == source.height()) {
    return exact_resize_rows(source, box_width, box_height);
  }
  const FittedSize size = fitted_size(source.width(), source.height(), box_width, box_height);
  return exact_resize_rows(source, size.width, size.height);
}

namespace {

// Rows handed out a batch at a time; the streamed resize on `crew`.
Result<void> resize_batches_each(RowSource& source, std::uint32_t width, std::uint32_t height, OuterBands bands,
                                 const PictureRows& rows, WorkCrew* crew, const std::stop_token& stop) {
  // One list of pointers is refilled for each batch, so the span given to `rows` is good only
  // during that call.
  std::vector<const std::uint8_t*> batch;
  batch.reserve(kRowsMadeAtOnce);
  const auto hand_out = [&](const RasterImage& image) -> Result<void> {
    for (std::uint32_t y = 0; y < image.height(); y += kRowsMadeAtOnce) {
      if (stop.stop_requested()) {
        return std::unexpected(stopped_on_request());
      }
      batch.clear();
      for (std::uint32_t r = y; r < std::min(image.height(), y + kRowsMadeAtOnce); ++r) {
        batch.push_back(image.row(r));
      }
      rows(batch, y);
    }
    return {};
  };
  // An image already in memory is handed out in whole rows; `bands` and `crew` matter only to the
  // streamed filter at the end.
  if (auto whole = source.take_image()) {
    if (width == whole->width() && height == whole->height()) {
      return hand_out(*whole);
    }
    auto resized = exact_resize(*whole, width, height);
    if (!resized) {
      return std::unexpected(resized.error());
    }
    return hand_out(*resized);
  }
  draw_at_size(source, width, height);
  const bool same = width == source.width() && height == source.height();
  // The streamed filter cannot take a zero side, so these cases are built as a whole image first.
  if (source.width() == 0 || source.height() == 0 || width == 0 || height == 0) {
    auto whole = resize_rows(source, width, height, {}, stop);
    if (!whole) {
      return std::unexpected(whole.error());
    }
    return hand_out(*whole);
  }
  if (same) {
    // The rows as they are, decoded ahead on a second thread while the caller uses the rows before.
    return read_rows_ahead(source, kRowsMadeAtOnce, rows, stop);
  }
  // A few rows, made at once on several threads, handed out together.
  auto ring = RasterImage::create(width, std::min(height, kRowsMadeAtOnce), source.layout());
  if (!ring) {
    return std::unexpected(after_reading(source, ring.error()));
  }
  // The ring is reused from batch to batch, so `rows` must be done with the pixels before it
  // returns.
  return lanczos_resample_batches_into(
      source, *ring, height,
      [&](const RasterImage& target, std::uint32_t from, std::uint32_t to) {
        batch.clear();
        for (std::uint32_t y = from; y < to; ++y) {
          // A picture row lives at its number modulo the ring height: with a ring of 8 rows, row
          // 19 is in ring row 3. The callback still gets the picture's own row number through
          // `from`.
          batch.push_back(target.row(y % target.height()));
        }
        rows(batch, from);
      },
      bands, ResampleOptions{.stop = stop, .crew = crew});
}

// Each row of a batch handed to `row` in turn.
PictureRows one_by_one(const PictureRow& row) {
  // `row` is captured by reference, so the returned function must not outlive it. The callers
  // below use it within a single call, while their own `row` parameter is alive.
  return [&row](std::span<const std::uint8_t* const> rows, std::uint32_t first) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      row(rows[k], first + static_cast<std::uint32_t>(k));
    }
  };
}

}  // namespace

Result<void> resize_rows_each(RowSource& source, std::uint32_t width, std::uint32_t height, const PictureRow& row,
                              std::stop_token stop) {
  return resize_batches_each(source, width, height, OuterBands{}, one_by_one(row), nullptr, stop);
}

// Pixels outside `bands` may hold anything when the rows are filtered from the stream, so `row`
// must not read them.
Result<void> resize_bands_each(RowSource& source, std::uint32_t width, std::uint32_t height, OuterBands bands,
                               const PictureRow& row, std::stop_token stop) {
  return resize_batches_each(source, width, height, bands, one_by_one(row), nullptr, stop);
}

// Passing the caller's crew lets several resizes share its threads; with a null crew they are
// started for this resize and end with it.
Result<void> resize_row_batches(RowSource& source, std::uint32_t width, std::uint32_t height, const PictureRows& rows,
                                WorkCrew* crew, std::stop_token stop) {
  return resize_batches_each(source, width, height, OuterBands{}, rows, crew, stop);
}

}  // namespace orlavo::bleed
