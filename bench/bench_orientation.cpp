// Turning a decoded source upright (orient_upright) against the plain way of
// doing it: one pixel at a time in the new image's order, each read from its
// column of the source. The headline case is a 100-megapixel RGB photo stored
// on its side (orientation 6); smaller cases cover the other pixel sizes and
// the in-place orientations. Both sides allocate their new image in the
// timed loop, as a load does.
//   bench_orientation [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bleed/image/orientation.hpp"

using namespace orlavo;
using namespace orlavo::bleed;

namespace {

struct Case {
  const char* name;
  std::uint32_t width, height;
  PixelLayout layout;
};

constexpr Case kCases[] = {
    {"photo_100mp_rgb8", 12000, 8400, PixelLayout::Rgb8},
    {"photo_24mp_rgb8", 6000, 4000, PixelLayout::Rgb8},
    {"photo_24mp_gray8", 6000, 4000, PixelLayout::Gray8},
    {"photo_24mp_rgba8", 6000, 4000, PixelLayout::Rgba8},
    {"photo_24mp_rgba16", 6000, 4000, PixelLayout::Rgba16},
    {"photo_24mp_rgbaf32", 6000, 4000, PixelLayout::RgbaF32},
};

RasterImage textured(const Case& c) {
  RasterImage image = *RasterImage::create(c.width, c.height, c.layout);
  std::size_t i = 0;
  for (std::uint8_t& b : image.bytes()) {
    b = static_cast<std::uint8_t>(i++ * 2654435761u >> 13);
  }
  return image;
}

// Orientations 5 to 8 one pixel at a time, the pixel size a run-time value.
RasterImage turned_per_pixel(const RasterImage& from, int orientation) {
  RasterImage to = *RasterImage::create(from.height(), from.width(), from.layout());
  const std::size_t pixel = from.pixel_bytes();
  const std::uint32_t w = from.width();
  const std::uint32_t h = from.height();
  for (std::uint32_t y = 0; y < to.height(); ++y) {
    for (std::uint32_t x = 0; x < to.width(); ++x) {
      const std::uint32_t column = orientation == 7 || orientation == 8 ? w - 1 - y : y;
      const std::uint32_t row = orientation == 6 || orientation == 7 ? h - 1 - x : x;
      std::memcpy(to.row(y) + x * pixel, from.row(row) + std::size_t{column} * pixel, pixel);
    }
  }
  return to;
}

void run_blocked(benchmark::State& state, const Case& c, int orientation) {
  const RasterImage source = textured(c);
  for (auto _ : state) {
    state.PauseTiming();
    RasterImage copy = *source.clone();
    state.ResumeTiming();
    auto turned = orient_upright(std::move(copy), static_cast<std::uint16_t>(orientation));
    if (!turned) {
      state.SkipWithError("orient_upright failed");
      break;
    }
    benchmark::DoNotOptimize(turned->bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source.bytes().size()));
}

void run_per_pixel(benchmark::State& state, const Case& c, int orientation) {
  const RasterImage source = textured(c);
  for (auto _ : state) {
    RasterImage turned = turned_per_pixel(source, orientation);
    benchmark::DoNotOptimize(turned.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source.bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(fmt::format("{}/blocked/6", c.name).c_str(), run_blocked, c, 6)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(fmt::format("{}/per_pixel/6", c.name).c_str(), run_per_pixel, c, 6)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  const Case& photo = kCases[1];
  for (const int orientation : {2, 3, 4, 5, 7, 8}) {
    benchmark::RegisterBenchmark(fmt::format("{}/blocked/{}", photo.name, orientation).c_str(), run_blocked, photo,
                                 orientation)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
