#include "bleed/read/tiff_rows.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "bleed/read/tiff_layout.hpp"

namespace orlavo::bleed {

namespace {

// libtiff reads the file where it asks: one strip's coded bytes and one strip
// of decoded rows exist at a time.
class TiffRows final : public RowSource {
 public:
  TiffRows(tiff::OpenedTiff opened, const tiff::DirectPlan& plan, std::uint32_t rows_per_strip)
      : opened_(std::move(opened)),
        layout_(plan.layout),
        premultiplied_(plan.premultiplied),
        rows_per_strip_(rows_per_strip),
        icc_profile_(tiff_icc_profile(opened_.tif.get())) {}

  std::uint32_t width() const override { return opened_.header.width; }
  std::uint32_t height() const override { return opened_.header.height; }
  PixelLayout layout() const override { return layout_; }
  std::span<const std::uint8_t> icc_profile() const override { return icc_profile_; }

 protected:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    const std::size_t row_bytes = this->row_bytes();
    for (std::uint8_t* row : rows) {
      // Both sides start at zero, so the first row asked for loads the first strip. With 16-row
      // strips, row 16 meets 0 + 16 and loads the strip that starts there.
      if (next_row_ == strip_top_ + strip_rows_) {
        if (auto read = read_next_strip(); !read) {
          return read;
        }
      }
      std::memcpy(row, strip_.data() + std::size_t{next_row_ - strip_top_} * row_bytes, row_bytes);
      ++next_row_;
    }
    return {};
  }

 private:
  // The strip that starts at the next row, decoded, its alpha made straight.
  Result<void> read_next_strip() {
    const std::size_t row_bytes = this->row_bytes();
    // The last strip may be short: 100 rows in strips of 16 leave 4 for the one at row 96.
    const std::uint32_t rows = std::min(rows_per_strip_, height() - next_row_);
    if (strip_.empty()) {
      strip_.resize(std::size_t{std::min(rows_per_strip_, height())} * row_bytes);
    }
    if (!tiff::read_strip_in_place(opened_.tif.get(), next_row_, rows, row_bytes, strip_.data())) {
      return std::unexpected(tiff_failure(*opened_.memory, tiff::kIncompletePixels));
    }
    // Moved on only after a successful read, so a failed strip is never taken for a loaded one.
    strip_top_ = next_row_;
    strip_rows_ = rows;
    if (premultiplied_) {
      tiff::undo_premultiplied_alpha(std::span(strip_.data(), std::size_t{rows} * row_bytes), layout_);
    }
    return {};
  }

  // Must stay declared before icc_profile_, which is initialised from this member's handle.
  tiff::OpenedTiff opened_;
  PixelLayout layout_;
  bool premultiplied_;
  std::uint32_t rows_per_strip_;
  std::vector<std::uint8_t> icc_profile_;
  std::vector<std::uint8_t> strip_;
  std::uint32_t strip_top_ = 0;
  std::uint32_t strip_rows_ = 0;
  std::uint32_t next_row_ = 0;
};

}  // namespace

Result<std::unique_ptr<RowSource>> open_tiff_rows(SourceFile file) {
  // Strips in the layout's order, every one inside the file, stream from the
  // file; everything else (and a file libtiff cannot open, for the whole
  // decoder's own text) is read into memory and decoded whole.
  auto opened = tiff::open_tiff_in_place(file);
  std::optional<std::uint32_t> rows_per_strip;
  if (opened && opened->plan && tiff_orientation(opened->tif.get()) == ORIENTATION_TOPLEFT) {
    rows_per_strip = tiff::in_place_strip_rows(opened->tif.get(), opened->header, *opened->plan);
  }
  if (rows_per_strip &&
      !tiff::strips_inside_the_file(opened->tif.get(), *opened, *rows_per_strip,
                                    std::size_t{opened->header.width} * bytes_per_pixel(opened->plan->layout))) {
    rows_per_strip.reset();
  }
  if (!rows_per_strip) {
    opened = tiff::open_tiff(file);
    if (!opened) {
      return std::unexpected(opened.error());
    }
    auto image = tiff::decode_opened(*opened, file.limits());
    if (!image) {
      return std::unexpected(image.error());
    }
    return rows_of(std::move(*image));
  }
  const tiff::DirectPlan plan = *opened->plan;
  // Streamed, the source holds a strip decoded and its coded bytes (as many,
  // about, for the codecs a scan uses), not the picture.
  const std::uint64_t strip =
      2 * std::uint64_t{*rows_per_strip} * opened->header.width * bytes_per_pixel(plan.layout);
  if (auto fits = check_source_held(file.limits(), opened->header.width, opened->header.height, strip); !fits) {
    return std::unexpected(fits.error());
  }
  return std::unique_ptr<RowSource>(std::make_unique<TiffRows>(std::move(*opened), plan, *rows_per_strip));
}

}  // namespace orlavo::bleed
