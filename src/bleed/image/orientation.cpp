#include "bleed/image/orientation.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace orlavo::bleed {

namespace {

// Every layout's pixel size as a constant, so that moving a pixel is one or
// two plain loads and stores.
template <class Work>
void with_pixel_size(std::size_t bytes, Work&& work) {
  switch (bytes) {
    case 1: work(std::integral_constant<std::size_t, 1>{}); break;
    case 2: work(std::integral_constant<std::size_t, 2>{}); break;
    case 3: work(std::integral_constant<std::size_t, 3>{}); break;
    case 4: work(std::integral_constant<std::size_t, 4>{}); break;
    case 6: work(std::integral_constant<std::size_t, 6>{}); break;
    case 8: work(std::integral_constant<std::size_t, 8>{}); break;
    case 12: work(std::integral_constant<std::size_t, 12>{}); break;
    case 16: work(std::integral_constant<std::size_t, 16>{}); break;
    default: break;  // no layout has another size
  }
}

template <std::size_t P>
void swap_pixels(std::uint8_t* a, std::uint8_t* b) {
  std::array<std::uint8_t, P> held;
  std::memcpy(held.data(), a, P);
  std::memcpy(a, b, P);
  std::memcpy(b, held.data(), P);
}

// The `count` pixels from `first` in reverse order.
template <std::size_t P>
void reverse_pixels(std::uint8_t* first, std::size_t count) {
  if (count < 2) {
    return;
  }
  std::uint8_t* left = first;
  std::uint8_t* right = first + (count - 1) * P;
  for (std::size_t i = 0; i < count / 2; ++i, left += P, right -= P) {
    swap_pixels<P>(left, right);
  }
}

void mirror_left_to_right(RasterImage& image) {
  with_pixel_size(image.pixel_bytes(), [&](auto size) {
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      reverse_pixels<size()>(image.row(y), image.width());
    }
  });
}

void mirror_top_to_bottom(RasterImage& image) {
  const std::size_t row_bytes = image.row_bytes();
  for (std::uint32_t y = 0; y < image.height() / 2; ++y) {
    std::swap_ranges(image.row(y), image.row(y) + row_bytes, image.row(image.height() - 1 - y));
  }
}

void turn_half(RasterImage& image) {
  with_pixel_size(image.pixel_bytes(), [&](auto size) {
    reverse_pixels<size()>(image.bytes().data(), std::size_t{image.width()} * image.height());
  });
}

// Square blocks of about 16 KiB of pixels: a block's rows of the source and
// of the target stay in the first-level cache while it is copied.
constexpr std::uint32_t block_side(std::size_t pixel_bytes) {
  return pixel_bytes <= 2 ? 128 : pixel_bytes <= 6 ? 64 : 32;
}

// to(x, y) = from(column, row) with column = y (or width - 1 - y when
// ReverseColumns) and row = x (or height - 1 - x when ReverseRows): each row
// of the target is a column of the source.
template <std::size_t P, bool ReverseColumns, bool ReverseRows>
void transpose_blocks(const RasterImage& from, RasterImage& to) {
  constexpr std::uint32_t kBlock = block_side(P);
  const std::uint32_t from_width = from.width();
  const std::uint32_t from_height = from.height();
  const std::size_t from_stride = from.row_bytes();
  const std::uint8_t* const from_pixels = from.bytes().data();
  for (std::uint32_t y0 = 0; y0 < from_width; y0 += kBlock) {
    const std::uint32_t y1 = std::min(from_width - y0, kBlock) + y0;
    for (std::uint32_t x0 = 0; x0 < from_height; x0 += kBlock) {
      const std::uint32_t x1 = std::min(from_height - x0, kBlock) + x0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t column = ReverseColumns ? from_width - 1 - y : y;
        const std::uint8_t* column_start = from_pixels + std::size_t{column} * P;
        std::uint8_t* out = to.row(y) + std::size_t{x0} * P;
        for (std::uint32_t x = x0; x < x1; ++x, out += P) {
          const std::uint32_t row = ReverseRows ? from_height - 1 - x : x;
          std::memcpy(out, column_start + std::size_t{row} * from_stride, P);
        }
      }
    }
  }
}

template <bool ReverseColumns, bool ReverseRows>
Result<RasterImage> transposed(const RasterImage& from) {
  auto created = RasterImage::create(from.height(), from.width(), from.layout());
  if (!created) {
    return created;
  }
  with_pixel_size(from.pixel_bytes(), [&](auto size) {
    transpose_blocks<size(), ReverseColumns, ReverseRows>(from, *created);
  });
  return created;
}

}  // namespace

Result<RasterImage> orient_upright(RasterImage image, std::uint16_t orientation) {
  Result<RasterImage> (*turn)(const RasterImage&) = nullptr;
  switch (orientation) {
    case 2: mirror_left_to_right(image); return image;
    case 3: turn_half(image); return image;
    case 4: mirror_top_to_bottom(image); return image;
    case 5: turn = transposed<false, false>; break;
    case 6: turn = transposed<false, true>; break;
    case 7: turn = transposed<true, true>; break;
    case 8: turn = transposed<true, false>; break;
    default: return image;
  }
  auto turned = turn(image);
  if (turned) {
    turned->set_icc_profile(std::vector<std::uint8_t>(image.icc_profile()));
  }
  return turned;
}

}  // namespace orlavo::bleed
