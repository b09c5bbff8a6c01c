// Lanczos3 resampling speed. The headline case is the outer-bleed shrink of a
// 24-megapixel photo (6000×4000 RGB to 1800×1200). Each case runs with the best
// instruction set, and once per compiled instruction set on one thread.
//   bench_resample [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdint>
#include <string>

#include "bleed/resample/lanczos_resample.hpp"
#include "bleed/resample/resample_kernels.hpp"

using namespace orlavo;
using namespace orlavo::bleed;

namespace {

struct Case {
  const char* name;
  std::uint32_t source_width, source_height, width, height;
  PixelLayout layout;
};

constexpr Case kCases[] = {
    {"photo_shrink", 6000, 4000, 1800, 1200, PixelLayout::Rgb8},
    {"photo_shrink_rgba16", 6000, 4000, 1800, 1200, PixelLayout::Rgba16},
    {"photo_shrink_rgbf32", 6000, 4000, 1800, 1200, PixelLayout::RgbF32},
    {"slight_shrink", 3000, 2000, 2988, 1992, PixelLayout::Rgb8},
    {"enlarge_3x", 1500, 1000, 4500, 3000, PixelLayout::Rgb8},
    {"gray_shrink", 6000, 4000, 1800, 1200, PixelLayout::Gray8},
};

// Fills the image with a repeatable pattern computed from the sample index. Float layouts are
// filled sample by sample, because arbitrary bytes read as floats could be NaN or huge; masking to
// 8 bits and dividing by 255 keeps them in 0 to 1. Index 1 gives 2654435761 >> 13 = 324027, whose
// low byte is 187, so about 0.733.
RasterImage textured(const Case& c) {
  RasterImage image = *RasterImage::create(c.source_width, c.source_height, c.layout);
  if (sample_type(c.layout) == SampleType::F32) {
    std::size_t i = 0;
    for (float& v : image.samples<float>()) {
      v = static_cast<float>((i++ * 2654435761u >> 13) & 0xFF) / 255.0f;
    }
  } else {
    std::size_t i = 0;
    for (std::uint8_t& b : image.bytes()) {
      b = static_cast<std::uint8_t>(i++ * 2654435761u >> 13);
    }
  }
  return image;
}

void run_case(benchmark::State& state, const Case& c, unsigned threads, std::int64_t target) {
  pin_kernel_target(target);
  const RasterImage source = textured(c);
  // Allocated once outside the timed loop, so the timing covers resampling into an existing image.
  RasterImage result = *RasterImage::create(c.width, c.height, c.layout);
  for (auto _ : state) {
    if (!lanczos_resample(source, result, {.threads = threads})) {
      state.SkipWithError("resample failed");
      break;
    }
    benchmark::DoNotOptimize(result.bytes().data());
  }
  // The label is read while this case's pin still holds. The pin is then reset to 0, also after a
  // failed resample, so that it does not carry over into the next case.
  state.SetLabel(resample_kernel_target());
  pin_kernel_target(0);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    // 0 is handed to the resampler as it is and only named "auto" in the benchmark's name.
    for (unsigned threads : {1u, 2u, 0u}) {
      const std::string name = fmt::format("{}/threads:{}", c.name, threads == 0 ? "auto" : std::to_string(threads));
      benchmark::RegisterBenchmark(name.c_str(), run_case, c, threads, std::int64_t{0})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    for (std::int64_t target : runnable_kernel_targets()) {
      const std::string name = fmt::format("{}/target:{}/threads:1", c.name, kernel_target_name(target));
      benchmark::RegisterBenchmark(name.c_str(), run_case, c, 1u, target)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  // Cases must be registered before RunSpecifiedBenchmarks, which runs what is registered by then
  // and matches the filter.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
