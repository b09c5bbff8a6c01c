// OpenEXR display and data windows: the image is the display window, the data
// window's pixels sit at their offset inside it, clipped where they reach past
// it, and every other position is transparent black (black without alpha).
// The files are fixtures with their window attributes rewritten: moving a
// tiled file's data window, or only the display window of any file, leaves its
// pixel data valid.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/decoder_checks.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;
using Box = std::array<std::int32_t, 4>;  // x min, y min, x max, y max

// Where the four integers of a box2i attribute are.
std::size_t box_at(const Bytes& bytes, std::string_view name) {
  const std::string key = std::string(name) + std::string("\0box2i\0", 7);
  const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  EXPECT_NE(at, bytes.end()) << name;
  return static_cast<std::size_t>(at - bytes.begin()) + key.size() + 4;  // past the attribute's size
}

Box read_box(const Bytes& bytes, std::string_view name) {
  Box box{};
  std::memcpy(box.data(), bytes.data() + box_at(bytes, name), sizeof box);
  return box;
}

Bytes with_windows(const char* fixture, const Box* data, const Box& display) {
  Bytes bytes = test::fixture_bytes(fixture);
  if (data != nullptr) {
    std::memcpy(bytes.data() + box_at(bytes, "dataWindow"), data->data(), sizeof *data);
  }
  std::memcpy(bytes.data() + box_at(bytes, "displayWindow"), display.data(), sizeof display);
  return bytes;
}

// exr_half_rgba_tiles.exr: (0.25x + 0.5y + 0.125c) stored premultiplied by alpha 1 − 0.0625(x + y).
double tiles_straight(std::uint32_t x, std::uint32_t y, std::size_t c) {
  const double alpha = 1.0 - 0.0625 * (x + y);
  return c == 3 ? alpha : (x * 0.25 + y * 0.5 + static_cast<double>(c) * 0.125) / alpha;
}

struct WindowCase {
  const char* what;
  const char* fixture;
  bool move_data;  // false: the data window stays where the fixture has it
  Box data;
  Box display;
  PixelLayout layout;
  test::SampleFormula stored;  // by position inside the data window
  double tolerance = 1e-5;
};

TEST(DecodeOpenExrWindows, DataWindowPixelsAtTheirPlaceInTheDisplayWindow) {
  const auto luminance_chroma = [](std::uint32_t, std::uint32_t, std::size_t c) { return std::array{0.25, 0.5, 1.5}[c]; };
  const WindowCase cases[] = {
      {"tiled RGBA moved to (2, 3) in a 10 × 10 display window", "exr_half_rgba_tiles.exr", true, {2, 3, 6, 8},
       {0, 0, 9, 9}, PixelLayout::RgbaF32, tiles_straight},
      {"tiled RGBA reaching past the display window on the left and top", "exr_half_rgba_tiles.exr", true,
       {-2, -1, 2, 4}, {0, 0, 3, 3}, PixelLayout::RgbaF32, tiles_straight},
      {"scan lines clipped on the left, display window away from the origin", "exr_float_rgb_window.exr", false, {},
       {11, 20, 20, 25}, PixelLayout::RgbF32, test::wide_float_formula},
      {"display window equal to the data window, away from the origin", "exr_float_rgb_window.exr", false, {},
       {10, 20, 12, 21}, PixelLayout::RgbF32, test::wide_float_formula},
      {"data window wholly outside the display window", "exr_float_rgb_window.exr", false, {}, {0, 0, 3, 3},
       PixelLayout::RgbF32, test::wide_float_formula},
      {"luminance/chroma inside a larger display window", "exr_luminance_chroma.exr", false, {}, {-2, -1, 5, 4},
       PixelLayout::RgbF32, luminance_chroma, 0.02},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = with_windows(c.fixture, c.move_data ? &c.data : nullptr, c.display);
    const Box data = read_box(bytes, "dataWindow");
    auto image = test::load_as(bytes, "window.exr");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(layout_name(image->layout()), layout_name(c.layout));
    EXPECT_EQ(image->width(), static_cast<std::uint32_t>(c.display[2] - c.display[0] + 1));
    EXPECT_EQ(image->height(), static_cast<std::uint32_t>(c.display[3] - c.display[1] + 1));
    test::expect_samples(
        *image,
        [&](std::uint32_t x, std::uint32_t y, std::size_t channel) {
          const std::int64_t file_x = std::int64_t{x} + c.display[0];
          const std::int64_t file_y = std::int64_t{y} + c.display[1];
          const bool stored = file_x >= data[0] && file_x <= data[2] && file_y >= data[1] && file_y <= data[3];
          return stored ? c.stored(static_cast<std::uint32_t>(file_x - data[0]), static_cast<std::uint32_t>(file_y - data[1]),
                                   channel)
                        : 0.0;
        },
        c.tolerance);
  }
}

TEST(DecodeOpenExrWindows, TheLimitAppliesToTheDisplayWindowAndToTheDataWindow) {
  const Box small{0, 0, 3, 3};
  const Box huge{0, 0, 39999, 39999};  // 19 GB as RgbaF32
  const test::Refusal cases[] = {
      {"display window beyond the limit around a small data window",
       with_windows("exr_half_rgba_tiles.exr", nullptr, huge), kMemoryLimitExceeded.c_str()},
      {"data window beyond the limit inside a small display window",
       with_windows("exr_half_rgba_tiles.exr", &huge, small), kMemoryLimitExceeded.c_str()},
      {"empty display window", with_windows("exr_half_rgba_tiles.exr", nullptr, Box{5, 5, 4, 4}),
       "The OpenEXR display window is empty"},
  };
  test::expect_each_refused(cases, "window.exr");
}

}  // namespace
}  // namespace orlavo::bleed
