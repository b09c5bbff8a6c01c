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
    if (next_ != 0 || taken_) {
      return std::nullopt;
    }
    taken_ = true;
    return std::move(image_);
  }

  Result<void> read_rows(std::span<std::uint8_t* const> rows) override {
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

std::unique_ptr<RowSource> rows_of(RasterImage image) { return std::make_unique<ImageRows>(std::move(image)); }

Result<void> discard_all_rows(RowSource& source) {
  constexpr std::uint32_t kBand = 16;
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
