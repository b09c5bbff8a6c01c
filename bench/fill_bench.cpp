// Fills the canvas around a picture in one of the bleed fills, for the fill
// contact sheet and its hold-out evaluation (bench/fill_sheet.py):
//   orlavo-fill-bench SOURCE DESTINATION LEFT TOP RIGHT BOTTOM FILL [THREADS]
// The source is placed as it is (no resampling) with the given number of
// pixels on each side, filled, and written without crop marks; the time the
// fill took (its preparation included) is printed in milliseconds.
//   orlavo-fill-bench prepare SOURCE WIDTH HEIGHT BLEED FILL
// works the fill out as a streamed save does before composing: the source
// read and resized to WIDTH × HEIGHT with BLEED pixels on every side, only
// the bands the fill needs kept; prints the time it took in milliseconds.
// Run under /usr/bin/time for the memory it needs.
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bleed/compose/bleed_fill.hpp"
#include "bleed/compose/fill_from_source.hpp"
#include "bleed/formats/general_writer.hpp"
#include "bleed/formats/load_source.hpp"

using namespace orlavo;
using namespace orlavo::bleed;

int prepare_only(char** argv) {
  const auto number = [&](int i) { return static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)); };
  const std::uint32_t width = number(3), height = number(4), bleed = number(5);
  const auto fill = parse_bleed_fill(argv[6]);
  if (!fill) {
    fmt::print(stderr, "{}\n", bad_fill_message(argv[6]));
    return 64;
  }
  const auto start = std::chrono::steady_clock::now();
  auto plan = prepare_fill_from_source(*fill, argv[2], width + 2 * bleed, height + 2 * bleed,
                                       {bleed, bleed, width, height});
  if (!plan) {
    fmt::print(stderr, "{}\n", plan.error().message);
    return 1;
  }
  fmt::print("{:.1f}\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "prepare") == 0) {
    return prepare_only(argv);
  }
  if (argc != 8 && argc != 9) {
    fmt::print(stderr,
               "usage: orlavo-fill-bench SOURCE DESTINATION LEFT TOP RIGHT BOTTOM FILL [THREADS]\n"
               "       orlavo-fill-bench prepare SOURCE WIDTH HEIGHT BLEED FILL\n");
    return 64;
  }
  auto picture = load_source(argv[1]);
  if (!picture) {
    fmt::print(stderr, "{}\n", picture.error().message);
    return 1;
  }
  const auto side = [&](int i) { return static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)); };
  const std::uint32_t left = side(3), top = side(4), right = side(5), bottom = side(6);
  const auto fill = parse_bleed_fill(argv[7]);
  if (!fill) {
    fmt::print(stderr, "{}\n", bad_fill_message(argv[7]));
    return 64;
  }
  const unsigned threads = argc == 9 ? static_cast<unsigned>(std::strtoul(argv[8], nullptr, 10)) : 0;
  const std::uint32_t w = picture->width(), h = picture->height();
  auto canvas = RasterImage::create(w + left + right, h + top + bottom, picture->layout());
  if (!canvas) {
    fmt::print(stderr, "{}\n", canvas.error().message);
    return 1;
  }
  const Rect rect{left, top, w, h};
  for (std::uint32_t y = 0; y < h; ++y) {
    std::memcpy(canvas->row(top + y) + left * canvas->pixel_bytes(), picture->row(y), picture->row_bytes());
  }
  const auto start = std::chrono::steady_clock::now();
  auto plan = prepare_fill(*fill, PixelRows::of(*picture), canvas->width(), canvas->height(), rect, threads);
  if (!plan) {
    fmt::print(stderr, "{}\n", plan.error().message);
    return 1;
  }
  plan->fill_around(PixelRows::of(*canvas), rect);
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  fmt::print("{:.1f}\n", elapsed);
  auto written = write_image_by_extension(argv[2], std::move(*canvas));
  if (!written) {
    fmt::print(stderr, "{}\n", written.error().message);
    return 1;
  }
  return 0;
}
