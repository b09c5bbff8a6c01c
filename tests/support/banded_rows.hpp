#pragma once
// The rows of an image handed out a band at a time, as a decoder does (never
// the whole image at once).

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::test {

class BandedRows final : public bleed::RowSource {
 public:
  explicit BandedRows(bleed::RasterImage image) : image_(std::move(image)) {}
  std::uint32_t width() const override { return image_.width(); }
  std::uint32_t height() const override { return image_.height(); }
  bleed::PixelLayout layout() const override { return image_.layout(); }

 protected:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    for (std::uint8_t* row : rows) {
      std::copy_n(image_.row(next_), image_.row_bytes(), row);
      ++next_;
    }
    return {};
  }

 private:
  bleed::RasterImage image_;
  std::uint32_t next_ = 0;
};

}  // namespace orlavo::test
