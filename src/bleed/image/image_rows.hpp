#pragma once
// The rows of an image as an encoder reads them, top to bottom: a whole image
// in memory, or an image still being made on another thread whose rows live
// in a ring of a few rows reused down the image. The reader waits for the
// rows it needs, reads them, and releases them once it is done with them, so
// that the maker can reuse their memory.

#include <cstdint>

#include "bleed/image/raster_image.hpp"
#include "bleed/image/rows_ready.hpp"

namespace orlavo::bleed {

class ImageRows {
 public:
  // Every row of `image`, there now.
  explicit ImageRows(const RasterImage& image)
      : image_(&image), data_(image.bytes().data()), row_bytes_(image.row_bytes()), width_(image.width()),
        height_(image.height()), layout_(image.layout()), slots_(image.height()) {}
  // Every row of samples laid out without padding, there now.
  ImageRows(const std::uint8_t* samples, std::uint32_t width, std::uint32_t height, PixelLayout layout)
      : data_(samples), row_bytes_(std::size_t{width} * bytes_per_pixel(layout)), width_(width), height_(height),
        layout_(layout), slots_(height) {}
  // An image `height` rows high being made into `ring`: image row y is ring
  // row y mod ring.height(). A ring as high as the image is the whole image,
  // still being made.
  ImageRows(const RasterImage& ring, std::uint32_t height, const RowsReady& made)
      : image_(&ring), made_(&made), data_(ring.bytes().data()), row_bytes_(ring.row_bytes()), width_(ring.width()),
        height_(height), layout_(ring.layout()), slots_(ring.height()) {}

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  std::size_t row_bytes() const { return row_bytes_; }
  // How many rows are held at once (the image's height unless a ring).
  std::uint32_t ring_rows() const { return slots_; }
  bool is_ring() const { return slots_ < height_; }

  // Waits until the rows above `end` are finished: true; false when they never will be.
  bool wait_for(std::uint32_t end) const { return made_ == nullptr || made_->wait_for(end); }
  // A row that was waited for and not yet released.
  const std::uint8_t* row(std::uint32_t y) const {
    return data_ + (is_ring() ? y % slots_ : y) * row_bytes_;
  }
  // The reader is done with the rows above `end`.
  void release(std::uint32_t end) const {
    if (made_ != nullptr) {
      made_->release(end);
    }
  }
  // The reader reads no further (it failed): the maker stops waiting for it.
  void abandon() const {
    if (made_ != nullptr) {
      made_->abandon();
    }
  }
  // The whole image once every row is finished, for encoders that need it
  // whole; nothing for a ring, raw samples or rows that never came.
  const RasterImage* whole() const {
    if (image_ == nullptr || is_ring() || !wait_for(height_)) {
      return nullptr;
    }
    return image_;
  }

 private:
  const RasterImage* image_ = nullptr;
  const RowsReady* made_ = nullptr;
  const std::uint8_t* data_;
  std::size_t row_bytes_;
  std::uint32_t width_;
  std::uint32_t height_;
  PixelLayout layout_;
  std::uint32_t slots_;
};

// Abandons the rows when it goes, unless told the reader read them all:
// a reader that fails anywhere never leaves its maker waiting.
class ReadingRows {
 public:
  explicit ReadingRows(const ImageRows& rows) : rows_(rows) {}
  ReadingRows(const ReadingRows&) = delete;
  ReadingRows& operator=(const ReadingRows&) = delete;
  ~ReadingRows() {
    if (!done_) {
      rows_.abandon();
    }
  }
  void done() {
    rows_.release(rows_.height());
    done_ = true;
  }

 private:
  const ImageRows& rows_;
  bool done_ = false;
};

}  // namespace orlavo::bleed
