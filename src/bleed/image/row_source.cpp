/*
 * Enforces the rules of reading an image by rows, and wraps an image in memory as such a source.
 * read_rows() and finish() look at failure_, rows_read_ and finished_ before they call the
 * format's read_next_rows() and read_end(), and keep() stores whatever goes wrong. The two loops
 * at the end pull a whole source through these calls in bands and close with finish().
 */
#include "bleed/image/row_source.hpp"

#include <cstring>
#include <vector>

namespace orlavo::bleed {

namespace {

class ImageRows final : public RowSource {
 public:
  explicit ImageRows(RasterImage image) : image_(std::move(image)) {}

  std::uint32_t width() const override { return image_.width(); }
  std::uint32_t height() const override { return image_.height(); }
  PixelLayout layout() const override { return image_.layout(); }
  std::span<const std::uint8_t> icc_profile() const override { return image_.icc_profile(); }
  std::optional<RasterImage> take_image() override {
    // taken_ is checked too because an image of height 0 still has rows_read() at 0 after it was
    // handed over.
    if (rows_read() != 0 || taken_) {
      return std::nullopt;
    }
    taken_ = true;
    // Must come before the move, as it takes the height from image_.
    mark_all_rows_read();
    return std::move(image_);
  }

 protected:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    for (std::uint8_t* row : rows) {
      std::memcpy(row, image_.row(next_++), image_.row_bytes());
    }
    return {};
  }

 private:
  RasterImage image_;
  std::uint32_t next_ = 0;
  bool taken_ = false;
};

}  // namespace

Result<void> RowSource::keep(Result<void> result) {
  if (!result) {
    failure_ = result.error();
  }
  return result;
}

Result<void> RowSource::read_rows(std::span<std::uint8_t* const> rows) {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  // Compared with the rows left: at 96 of 100 read, 4 more pass and 5 fail. That failure is kept
  // too, so a smaller request afterwards also fails.
  if (rows.size() > height() - rows_read_) {
    return keep(std::unexpected(general_failure("Rows were asked for past the end of the image")));
  }
  if (rows.empty()) {
    return {};
  }
  auto read = keep(read_next_rows(rows));
  if (read) {
    rows_read_ += static_cast<std::uint32_t>(rows.size());
  }
  return read;
}

Result<void> RowSource::finish() {
  if (failure_) {
    return std::unexpected(*failure_);
  }
  if (finished_) {
    return {};
  }
  if (rows_read_ != height()) {
    return keep(std::unexpected(general_failure("The end of the image was checked before its last row")));
  }
  auto end = keep(read_end());
  // Set on success only; a failed end is answered from failure_ instead.
  finished_ = end.has_value();
  return end;
}

std::unique_ptr<RowSource> rows_of(RasterImage image) { return std::make_unique<ImageRows>(std::move(image)); }

Result<void> discard_all_rows(RowSource& source) {
  constexpr std::uint32_t kBand = 16;
  // Each band overwrites the one before, so memory stays at 16 rows.
  std::vector<std::uint8_t> band(source.row_bytes() * kBand);
  std::vector<std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < source.height(); y += kBand) {
    rows.clear();
    for (std::uint32_t r = y; r < source.height() && r < y + kBand; ++r) {
      rows.push_back(band.data() + (r - y) * source.row_bytes());
    }
    if (auto read = source.read_rows(rows); !read) {
      return read;
    }
  }
  return source.finish();
}

Result<void> read_all_rows(RowSource& source, RasterImage& image) {
  constexpr std::uint32_t kBand = 64;
  std::vector<std::uint8_t*> rows;
  rows.reserve(kBand);
  // Counts by the image's height: a shorter image than the source fails in finish(), a taller one
  // in read_rows().
  for (std::uint32_t y = 0; y < image.height(); y += kBand) {
    rows.clear();
    for (std::uint32_t r = y; r < image.height() && r < y + kBand; ++r) {
      rows.push_back(image.row(r));
    }
    if (auto read = source.read_rows(rows); !read) {
      return std::unexpected(read.error());
    }
  }
  if (auto finished = source.finish(); !finished) {
    return std::unexpected(finished.error());
  }
  return {};
}

}  // namespace orlavo::bleed
