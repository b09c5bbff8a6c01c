#include "bleed/read/png_row_reader.hpp"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>

namespace orlavo::bleed {

namespace {

constexpr const char* kTruncated = "Unexpected end of PNG data";

// PNG allows widths and heights up to 2^31 - 1; the decoded-size limit is ours to apply.
constexpr png_uint_32 kLargestDimension = 0x7fffffffu;
constexpr png_alloc_size_t kLargestHeldChunk = png_alloc_size_t{64} << 20;

PixelLayout layout_of(int color_type, int bit_depth, bool has_trns) {
  const bool wide = bit_depth == 16;
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      if (has_trns) {
        return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
      }
      return wide ? PixelLayout::Gray16 : PixelLayout::Gray8;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
    case PNG_COLOR_TYPE_PALETTE: return has_trns ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    case PNG_COLOR_TYPE_RGB:
      if (has_trns) {
        return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
      }
      return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

}  // namespace

PngReader::PngReader(SourceFile& file) : file_(&file) {}

PngReader::PngReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

PngReader::~PngReader() {
  if (png_ != nullptr) {
    png_destroy_read_struct(&png_, &info_, nullptr);
  }
}

bool PngReader::guarded(Step step) {
  // Only `this` and `step` live in this frame, and neither changes after setjmp.
  if (setjmp(png_jmpbuf(png_)) != 0) {
    return false;
  }
  (this->*step)();
  return true;
}

Failure PngReader::failure() const { return image_failure(error_); }

Result<PngHeader> PngReader::read_header() {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::error_callback,
                                &PngReader::warning_callback);
  if (png_ != nullptr) {
    info_ = png_create_info_struct(png_);
  }
  if (png_ == nullptr || info_ == nullptr) {
    return std::unexpected(image_failure("Out of memory while reading the PNG header"));
  }
  png_set_read_fn(png_, this, &PngReader::read_callback);
  if (!guarded(&PngReader::step_read_info)) {
    return std::unexpected(failure());
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png_, info_, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
  const bool has_trns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  return PngHeader{.size = {width, height},
                   .layout = layout_of(color_type, bit_depth, has_trns),
                   .interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE};
}

std::vector<std::uint8_t> PngReader::icc_profile() const {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_ == nullptr || info_ == nullptr ||
      png_get_iCCP(png_, info_, &name, &compression, &profile, &length) != PNG_INFO_iCCP || profile == nullptr) {
    return {};
  }
  return {profile, profile + length};
}

Result<void> PngReader::read_pixels(RasterImage& image) {
  target_ = &image;
  if (auto started = start_pixels(image.width(), image.layout()); !started) {
    return started;
  }
  if (!guarded(&PngReader::step_read_rows)) {
    return std::unexpected(failure());
  }
  return read_end();
}

Result<void> PngReader::start_pixels(std::uint32_t width, PixelLayout layout) {
  if (!guarded(&PngReader::step_start_pixels)) {
    return std::unexpected(failure());
  }
  const bool matches = png_get_rowbytes(png_, info_) == std::size_t{width} * bytes_per_pixel(layout) &&
                       std::size_t{png_get_channels(png_, info_)} == channel_count(layout) &&
                       std::size_t{png_get_bit_depth(png_, info_)} == 8 * bytes_per_sample(layout);
  if (!matches) {
    return std::unexpected(image_failure("The PNG decoder produced an unexpected pixel layout"));
  }
  return {};
}

Result<void> PngReader::read_rows(std::span<std::uint8_t* const> rows) {
  band_ = rows;
  const bool read = guarded(&PngReader::step_read_band);
  band_ = {};
  if (!read) {
    return std::unexpected(failure());
  }
  return {};
}

Result<void> PngReader::read_end() {
  if (!guarded(&PngReader::step_read_end)) {
    return std::unexpected(failure());
  }
  return {};
}

void PngReader::step_read_info() {
  png_set_user_limits(png_, kLargestDimension, kLargestDimension);
  png_set_chunk_cache_max(png_, 0);  // 0: no limit
  // The largest chunk libpng will hold in memory, and so the largest ICC
  // profile: a claim beyond it is never allocated. A larger ancillary chunk
  // only draws a warning, which is ignored.
  png_set_chunk_malloc_max(png_, kLargestHeldChunk);
  // The engine uses no ancillary chunk but tRNS and iCCP: skip the others
  // unparsed. Their CRCs are still checked, and any CRC error fails the read.
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_AS_DEFAULT, reinterpret_cast<png_const_bytep>("iCCP"), 1);
  png_set_crc_action(png_, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png_, info_);
}

void PngReader::step_start_pixels() {
  const int color_type = png_get_color_type(png_, info_);
  const int bit_depth = png_get_bit_depth(png_, info_);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png_);
  }
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png_);
  }
  if (png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) {
    png_set_tRNS_to_alpha(png_);
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (bit_depth == 16) {
      png_set_swap(png_);
    }
  }
  passes_ = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
}

void PngReader::step_read_rows() {
  // An interlaced image is read pass by pass into the same rows; each pass
  // fills in its own pixels and leaves the others as they are.
  const std::uint32_t height = target_->height();
  for (int pass = 0; pass < passes_; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      png_read_row(png_, target_->row(y), nullptr);
    }
  }
}

void PngReader::step_read_band() {
  for (std::uint8_t* row : band_) {
    png_read_row(png_, row, nullptr);
  }
}

void PngReader::step_read_end() { png_read_end(png_, nullptr); }

bool PngReader::fill(std::uint8_t* out, std::size_t length) {
  if (file_ == nullptr) {
    if (bytes_.size() - bytes_offset_ < length) {
      read_error_ = kTruncated;
      return false;
    }
    std::memcpy(out, bytes_.data() + bytes_offset_, length);
    bytes_offset_ += length;
    return true;
  }
  const auto got = file_->read({out, length});
  if (!got) {
    read_error_ = got.error().message;
    return false;
  }
  if (*got < length) {
    read_error_ = kTruncated;
    return false;
  }
  return true;
}

void PngReader::read_callback(png_struct_def* png, std::uint8_t* out, std::size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  // fill() has returned, so nothing of it is left for the longjmp to skip.
  if (!reader->fill(out, length)) {
    png_error(png, reader->read_error_.c_str());
  }
}

void PngReader::error_callback(png_struct_def* png, const char* message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  reader->error_ = message;
  png_longjmp(png, 1);
}

// Warnings (bad ancillary data that libpng can step over) are not failures,
// and the engine prints nothing to the terminal.
void PngReader::warning_callback(png_struct_def*, const char*) {}

}  // namespace orlavo::bleed
