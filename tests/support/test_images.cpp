/*
 * Builds test images in memory, either sample by sample from a caller's function or as a
 * repeatable textured picture, and writes them to disk through libpng directly. Creation and write
 * errors come out as exceptions, which lets callers use the returned image without a check.
 */
#include "support/test_images.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orlavo::test {

using bleed::PixelLayout;
using bleed::RasterImage;

RasterImage make_image(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                       const std::function<double(std::uint32_t, std::uint32_t, std::size_t)>& fn) {
  auto created = RasterImage::create(width, height, layout);
  if (!created) {
    throw std::runtime_error(created.error().message);
  }
  RasterImage image = std::move(*created);
  const std::size_t channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        // Samples are interleaved, row after row: at width 4 with 3 channels, x=1, y=2, c=0 gives
        // (2*4+1)*3 = 27. Widening y first keeps the product out of 32 bits.
        const std::size_t i = (std::size_t{y} * width + x) * channels + c;
        // The casts below drop the fraction and do not clamp, so for integer layouts fn must
        // return values within the sample type's range.
        const double v = fn(x, y, c);
        switch (bleed::sample_type(layout)) {
          case bleed::SampleType::U8: image.samples<std::uint8_t>()[i] = static_cast<std::uint8_t>(v); break;
          case bleed::SampleType::U16: image.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(v); break;
          case bleed::SampleType::F32: image.samples<float>()[i] = static_cast<float>(v); break;
        }
      }
    }
  }
  return image;
}

RasterImage make_photo(std::uint32_t width, std::uint32_t height) {
  auto created = RasterImage::create(width, height, PixelLayout::Rgb8);
  if (!created) {
    throw std::runtime_error(created.error().message);
  }
  RasterImage image = std::move(*created);
  // Gradients plus a short-period texture: cheap to make, not flat like a chart.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.row(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      // Ranges from 0 to 16. The largest sums below are 199+16 = 215 for red, 199+21 = 220 for
      // green (16^5 is 21) and 120+60+16 = 196 for blue, so no byte wraps.
      const std::uint32_t texture = (x * 7 + y * 13) % 17;
      row[3 * x + 0] = static_cast<std::uint8_t>(std::uint64_t{200} * x / width + texture);
      row[3 * x + 1] = static_cast<std::uint8_t>(std::uint64_t{200} * y / height + (texture ^ 5));
      row[3 * x + 2] = static_cast<std::uint8_t>(120 + (x / 8 + y / 8) % 2 * 60 + texture);
    }
  }
  return image;
}

namespace {

int png_color_type(const RasterImage& image) {
  switch (image.channels()) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGBA;
  }
}

int png_depth(const RasterImage& image) { return bleed::bytes_per_sample(image.layout()) == 1 ? 8 : 16; }

}  // namespace

void write_png(const std::string& path, const RasterImage& image) {
  if (bleed::sample_type(image.layout()) == bleed::SampleType::F32) {
    throw std::runtime_error("write_png: float layouts are not PNG");
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw std::runtime_error("write_png: cannot create " + path);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so the code below must not create objects with
  // destructors that such a jump would skip.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    throw std::runtime_error("write_png: libpng failed");
  }
  png_init_io(png, file);
  // The lowest compressing level trades file size for speed; the decoded pixels are the same at
  // any level.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, image.width(), image.height(), png_depth(image), png_color_type(image), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, so the swap has to be set before the first row is
  // written.
  if (png_depth(image) == 16) {
    png_set_swap(png);  // our samples are native (little-endian) order
  }
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    png_write_row(png, const_cast<png_bytep>(image.row(y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

std::string write_photo_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  write_png(path, make_photo(width, height));
  return path;
}

}  // namespace orlavo::test
