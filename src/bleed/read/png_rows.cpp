#include "bleed/read/png_rows.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "bleed/read/png_row_reader.hpp"

namespace orlavo::bleed {

namespace {

class PngRows final : public RowSource {
 public:
  // The reader keeps a pointer to file_, so the source is never moved.
  explicit PngRows(SourceFile file) : file_(std::move(file)), reader_(file_) {}
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  Result<PngHeader> read_header() { return reader_.read_header(); }

  // After read_header, for an image that is not interlaced: the size limit,
  // then the decoder set up for the first row. No pixel is decoded yet.
  Result<void> begin(const PngHeader& header) {
    // Streamed, the source holds the row being decoded and the one above it
    // (PNG's filters read it), not the picture.
    const std::uint64_t row = std::uint64_t{header.size.width} * bytes_per_pixel(header.layout);
    if (auto fits = check_source_held(file_.limits(), header.size.width, header.size.height, 2 * row); !fits) {
      return fits;
    }
    width_ = header.size.width;
    height_ = header.size.height;
    layout_ = header.layout;
    icc_profile_ = reader_.icc_profile();
    return reader_.start_pixels(width_, layout_);
  }

  // After read_header: the whole image, as decode_png decodes it.
  Result<RasterImage> decode_whole(const PngHeader& header) {
    auto image = allocate_source_image(file_.limits(), header.size.width, header.size.height, header.layout);
    if (!image) {
      return image;
    }
    if (auto read = reader_.read_pixels(*image); !read) {
      return std::unexpected(read.error());
    }
    image->set_icc_profile(reader_.icc_profile());
    return image;
  }

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  PixelLayout layout() const override { return layout_; }
  std::span<const std::uint8_t> icc_profile() const override { return icc_profile_; }

 protected:
  // libpng's state after an error is not to be used again: RowSource makes the
  // first failure final.
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override { return reader_.read_rows(rows); }
  Result<void> read_end() override { return reader_.read_end(); }

 private:
  SourceFile file_;
  PngReader reader_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelLayout layout_ = PixelLayout::Rgb8;
  std::vector<std::uint8_t> icc_profile_;
};

}  // namespace

Result<std::unique_ptr<RowSource>> open_png_rows(SourceFile file) {
  auto rows = std::make_unique<PngRows>(std::move(file));
  const auto header = rows->read_header();
  if (!header) {
    return std::unexpected(header.error());
  }
  if (header->interlaced) {
    auto image = rows->decode_whole(*header);
    if (!image) {
      return std::unexpected(image.error());
    }
    return rows_of(std::move(*image));
  }
  if (auto begun = rows->begin(*header); !begun) {
    return std::unexpected(begun.error());
  }
  return std::unique_ptr<RowSource>(std::move(rows));
}

}  // namespace orlavo::bleed
