/*
 * Checks Lanczos resizing against a slow double-precision resampler defined here, which builds a
 * full weight table for each axis and applies it without intermediate rounding. Synthetic noise
 * images go through both, and the largest difference must stay within a tolerance that depends on
 * the sample type. Other tests compare the output byte for byte with a second run or with the
 * source, where thread count, entry point or an unchanged size must make no difference. The rest
 * covers sizes: images without pixels, zero sides, requests beyond the memory limit, and fitting
 * into a box. The choice of instruction set outlives a single call, so a test that pins one has to
 * release it again.
 */
#include "bleed/resample/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "bleed/resample/lanczos_resample.hpp"
#include "bleed/resample/resample_kernels.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Nothing derives this list from the enum, so a new layout is covered only once it is added here.
constexpr PixelLayout kAllLayouts[] = {
    PixelLayout::Gray8,       PixelLayout::GrayAlpha8, PixelLayout::Rgb8,   PixelLayout::Rgba8,  PixelLayout::Gray16,
    PixelLayout::GrayAlpha16, PixelLayout::Rgb16,      PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32,
};

// --- A plain double-precision Lanczos3, written from the definition ---------

double sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }
// The kernel is 1 at zero and, up to rounding, 0 at the other whole numbers. At scale 1 the
// samples fall exactly on those points, which is why an unchanged size reproduces its source.
double lanczos_kernel(double x) { return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// weights[i][j]: share of source sample j in output sample i. Positions past
// the border read the border sample.
std::vector<std::vector<double>> reference_weights(std::uint32_t source, std::uint32_t target) {
  const double scale = static_cast<double>(target) / source;
  // When shrinking, the kernel widens so that each output sample averages all the source it
  // covers. From 97 to 31 the stretch is about 3.13 and the window reaches about 9.4 source
  // samples to each side. When enlarging, it keeps its radius of 3.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  std::vector<std::vector<double>> weights(target, std::vector<double>(source, 0.0));
  for (std::uint32_t i = 0; i < target; ++i) {
    // Samples sit at pixel centres, hence the two halves. Going from 13 to 40, output 0 maps to
    // 0.5 * 13 / 40 - 0.5 = -0.3375, slightly left of the first source sample.
    const double centre = (i + 0.5) / scale - 0.5;
    double total = 0.0;
    // The loop runs one sample past the window on both sides so that rounding cannot drop a tap;
    // the extra positions get weight 0.
    for (auto j = static_cast<long>(std::floor(centre - 3.0 * stretch)) - 1;
         j <= static_cast<long>(std::ceil(centre + 3.0 * stretch)) + 1; ++j) {
      const double w = lanczos_kernel((static_cast<double>(j) - centre) / stretch);
      // Several positions beyond the border land on the same index, so their weights have to add
      // up there rather than overwrite each other.
      weights[i][static_cast<std::size_t>(std::clamp<long>(j, 0, source - 1))] += w;
      total += w;
    }
    // The sampled kernel does not sum to exactly 1. Dividing by the total makes it so, and a flat
    // area keeps its value.
    for (double& w : weights[i]) {
      w /= total;
    }
  }
  return weights;
}

// The index counts single samples, not pixels: channel c of pixel (x, y) is at (y * width + x) *
// channels + c.
double sample(const RasterImage& image, std::size_t index) {
  switch (sample_type(image.layout())) {
    case SampleType::U8: return image.samples<std::uint8_t>()[index];
    case SampleType::U16: return image.samples<std::uint16_t>()[index];
    case SampleType::F32: return image.samples<float>()[index];
  }
  return 0.0;
}

// Across, then down, all in double; nothing rounded in between.
std::vector<double> reference_resample(const RasterImage& source, std::uint32_t width, std::uint32_t height) {
  const auto across = reference_weights(source.width(), width);
  const auto down = reference_weights(source.height(), height);
  const std::size_t channels = source.channels();
  // The intermediate image has the target's width but still the source's height. Widening to
  // size_t before multiplying keeps the product out of 32-bit arithmetic.
  std::vector<double> rows(std::size_t{source.height()} * width * channels, 0.0);
  for (std::uint32_t y = 0; y < source.height(); ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (std::uint32_t j = 0; j < source.width(); ++j) {
          sum += across[x][j] * sample(source, (std::size_t{y} * source.width() + j) * channels + c);
        }
        rows[(std::size_t{y} * width + x) * channels + c] = sum;
      }
    }
  }
  std::vector<double> out(std::size_t{height} * width * channels, 0.0);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The vertical weights are the same for each column and channel, so this pass treats a row as
    // a flat run of samples.
    for (std::size_t i = 0; i < std::size_t{width} * channels; ++i) {
      double sum = 0.0;
      for (std::uint32_t j = 0; j < source.height(); ++j) {
        sum += down[y][j] * rows[std::size_t{j} * width * channels + i];
      }
      out[std::size_t{y} * width * channels + i] = sum;
    }
  }
  return out;
}

double full_scale(PixelLayout layout) {
  switch (sample_type(layout)) {
    case SampleType::U8: return 255.0;
    case SampleType::U16: return 65535.0;
    case SampleType::F32: return 1.0;
  }
  return 1.0;
}

// Largest distance from the exact value (clamped to the range for integer
// layouts), in levels or, for float layouts, in value.
double worst_difference(const RasterImage& actual, const std::vector<double>& reference) {
  const double top = full_scale(actual.layout());
  const bool is_float = sample_type(actual.layout()) == SampleType::F32;
  double worst = 0.0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // The reference keeps its overshoot. Integer output cannot hold it, so the expected value is
    // clamped first: a reference of 262.4 is compared as 255 in an 8-bit layout. Float output has
    // to match the overshoot itself.
    const double expected = is_float ? reference[i] : std::clamp(reference[i], 0.0, top);
    worst = std::max(worst, std::fabs(sample(actual, i) - expected));
  }
  return worst;
}

// A single rounding at the very end stays within half a level of the exact
// value, plus float noise (about 0.01 level at 16 bits). Truncating, or rounding
// between the passes, breaks this bound.
double tolerance(PixelLayout layout) {
  switch (sample_type(layout)) {
    case SampleType::U8: return 0.5 + 0.01;
    case SampleType::U16: return 0.5 + 0.05;
    // Float samples are not rounded to levels, so only arithmetic noise is allowed, as an absolute
    // difference.
    case SampleType::F32: return 1e-5;
  }
  return 0.0;
}

// A hash of the coordinates instead of a random generator: the same position gives the same value
// in each run, so a failure can be repeated. Unsigned overflow wraps by definition, and the mixing
// relies on it.
std::uint32_t scramble(std::uint32_t x, std::uint32_t y, std::size_t c) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ static_cast<std::uint32_t>(c) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Noise patches between black/white bars: hard edges everywhere, which makes
// the filter overshoot and exercises the clamping. Float images also hold
// values outside 0..1.
RasterImage noisy_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const double top = full_scale(layout);
  const bool is_float = sample_type(layout) == SampleType::F32;
  return test::make_image(width, height, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    // The remainder runs from 0 to 9999, so noise covers 0 to 1 with both ends included.
    const double noise = (scramble(x, y, c) % 10000) / 9999.0;
    if ((x / 3 + y / 4) % 3 == 0) {
      // Float noise spans -0.5 to 2.0. Integer noise is floored to a whole level, so the source
      // value does not depend on how a fraction would be converted.
      return is_float ? noise * 2.5 - 0.5 : std::floor(noise * top);
    }
    // Adding c flips the pattern between neighbouring channels, so a mix-up of channels shows as a
    // large error.
    return (x / 5 + y / 3 + c) % 2 == 0 ? top : 0.0;
  });
}

struct Resize {
  std::uint32_t source_width, source_height, width, height;
};

// Pins the resampling kernels to one instruction set for its lifetime.
class PinnedTarget {
 public:
  explicit PinnedTarget(std::int64_t target) { pin_kernel_target(target); }
  // Zero lifts the pin and returns to automatic choice. Because this happens in the destructor, it
  // also happens when a failed ASSERT leaves the test early.
  ~PinnedTarget() { pin_kernel_target(0); }
  // A copy would lift the pin when it is destroyed, while the first object is still meant to hold
  // it.
  PinnedTarget(const PinnedTarget&) = delete;
  PinnedTarget& operator=(const PinnedTarget&) = delete;
};

// Calls the filter directly, in the source's own layout, so a shortcut in exact_resize cannot hide
// what the filter does.
RasterImage resample(const RasterImage& source, std::uint32_t width, std::uint32_t height, ResampleOptions options) {
  auto target = RasterImage::create(width, height, source.layout());
  EXPECT_TRUE(target);
  auto done = lanczos_resample(source, *target, options);
  EXPECT_TRUE(done) << (done ? "" : done.error().message);
  return std::move(*target);
}

TEST(LanczosResample, MatchesDoublePrecisionReferenceOnEveryInstructionSet) {
  // The sizes combine shrinking, enlarging and unchanged sides, since each axis has its own
  // stretch. In the strong shrink it is the vertical window that outgrows the image: 7 to 3 gives
  // a radius of 7 rows, so 14 rows against 7. The entries with sides of 1 or 2 read mostly
  // repeated border samples.
  const Resize resizes[] = {
      {97, 61, 31, 23},  // shrink both ways
      {13, 9, 40, 29},   // enlarge both ways
      {50, 40, 80, 15},  // enlarge across, shrink down
      {40, 50, 15, 80},  // shrink across, enlarge down
      {64, 40, 64, 17},  // width unchanged
      {300, 7, 11, 3},   // strong shrink, windows wider than the image
      {1, 50, 1, 17},   {1, 40, 7, 60}, {60, 1, 23, 1}, {1, 1, 37, 29}, {2, 2, 9, 9}, {83, 57, 1, 1},
  };
  const std::vector<std::int64_t> targets = runnable_kernel_targets();
  // With an empty list the loops below would pass without checking anything.
  ASSERT_FALSE(targets.empty());
  for (const Resize& r : resizes) {
    for (PixelLayout layout : kAllLayouts) {
      const RasterImage source = noisy_image(r.source_width, r.source_height, layout);
      // Computed once per size and layout, since it depends on neither instruction set nor pass
      // order. The filter is separable, so in exact arithmetic both orders give the same values
      // and one reference serves them both.
      const std::vector<double> reference = reference_resample(source, r.width, r.height);
      for (std::int64_t target : targets) {
        PinnedTarget pinned(target);
        for (PassOrder order : {PassOrder::VerticalFirst, PassOrder::HorizontalFirst}) {
          SCOPED_TRACE(testing::Message() << r.source_width << "x" << r.source_height << " -> " << r.width << "x"
                                          << r.height << " " << layout_name(layout) << " on "
                                          << kernel_target_name(target) << " order " << static_cast<int>(order));
          const RasterImage result = resample(source, r.width, r.height, {.threads = 1, .order = order});
          ASSERT_EQ(result.layout(), layout);
          EXPECT_LE(worst_difference(result, reference), tolerance(layout));
        }
      }
    }
  }
}

// The program detects the processor's vector features itself; GCC's own
// detection is the independent witness (clang's lacks some of the names).
#if defined(__x86_64__) && !defined(__clang__)
TEST(KernelTargets, TheBestTargetTheProcessorRunsIsTheOneChosen) {
  // Each tier requires the one before it plus further features, so a processor that lacks a single
  // listed feature drops to the tier below. One with everything up to fma and movbe but without
  // AVX-512 is expected to report AVX2.
  const bool ssse3 = __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
  const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("f16c") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("movbe");
  const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
  const char* expected = avx3 ? "AVX3" : avx2 ? "AVX2" : sse4 ? "SSE4" : ssse3 ? "SSSE3" : "SCALAR";
  ASSERT_FALSE(runnable_kernel_targets().empty());
  // The list is expected to run from best to worst, so its first entry is compared.
  EXPECT_STREQ(kernel_target_name(runnable_kernel_targets().front()), expected);
  // Lifts any pin first, so that the next line reads the automatic choice.
  pin_kernel_target(0);
  EXPECT_STREQ(resample_kernel_target(), expected);
}
#endif

// Splitting the work must not change a single bit, float layouts included, so the comparison is on
// bytes and not within a tolerance.
TEST(LanczosResample, ResultDoesNotDependOnThreadCount) {
  const struct {
    Resize resize;
    PixelLayout layout;
  } cases[] = {
      {{301, 203, 97, 151}, PixelLayout::Rgb8},
      {{61, 45, 300, 200}, PixelLayout::Rgba16},
      {{250, 170, 40, 33}, PixelLayout::RgbF32},
  };
  for (const auto& c : cases) {
    const RasterImage source = noisy_image(c.resize.source_width, c.resize.source_height, c.layout);
    for (PassOrder order : {PassOrder::VerticalFirst, PassOrder::HorizontalFirst}) {
      const RasterImage single = resample(source, c.resize.width, c.resize.height, {.threads = 1, .order = order});
      // The counts do not always divide the work evenly: 151 output rows, for instance, cannot be
      // shared equally among 2, 3 or 8 threads.
      for (unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(testing::Message() << layout_name(c.layout) << " threads " << threads << " order "
                                        << static_cast<int>(order));
        const RasterImage split =
            resample(source, c.resize.width, c.resize.height, {.threads = threads, .order = order});
        EXPECT_TRUE(std::ranges::equal(split.bytes(), single.bytes()));
      }
    }
  }
}

TEST(LanczosResample, FloatLayoutsKeepOvershootIntegerLayoutsClamp) {
  // A black/white step, enlarged: the kernel's negative lobes ring on both sides.
  for (PixelLayout layout : {PixelLayout::RgbF32, PixelLayout::Rgb8, PixelLayout::Rgb16}) {
    SCOPED_TRACE(layout_name(layout));
    const double top = full_scale(layout);
    // Both rows are alike and the height stays 2, so the ringing comes from the horizontal pass
    // alone.
    const RasterImage step = test::make_image(8, 2, layout, [&](auto x, auto, auto) { return x < 4 ? 0.0 : top; });
    const RasterImage result = resample(step, 40, 2, {});
    // Both extremes start at the opposite end of the range, so they move only when samples really
    // reach that far.
    double lowest = top;
    double highest = 0.0;
    for (std::size_t i = 0; i < result.sample_count(); ++i) {
      lowest = std::min(lowest, sample(result, i));
      highest = std::max(highest, sample(result, i));
    }
    if (sample_type(layout) == SampleType::F32) {
      EXPECT_LT(lowest, -0.01);
      EXPECT_GT(highest, 1.01);
    } else {
      // Both ends of the range must be reached exactly, with the overshoot cut off at 0 and at
      // full scale.
      EXPECT_EQ(lowest, 0.0);
      EXPECT_EQ(highest, top);
    }
  }
}

TEST(ExactResize, ConstantImagesStayConstant) {
  const Resize resizes[] = {{57, 43, 20, 11}, {5, 4, 23, 31}, {1, 1, 37, 29}, {120, 9, 1, 1}};
  for (PixelLayout layout : kAllLayouts) {
    const bool is_float = sample_type(layout) == SampleType::F32;
    // The middle value is floored to a whole level, 94 for 8 bits and 24247 for 16, so integer
    // output can be required to match exactly. Zero and full scale would show an error at the ends
    // of the range.
    for (double value : {0.0, full_scale(layout), is_float ? 0.3 : std::floor(full_scale(layout) * 0.37)}) {
      for (const Resize& r : resizes) {
        SCOPED_TRACE(testing::Message() << layout_name(layout) << " value " << value << " to " << r.width << "x"
                                        << r.height);
        const RasterImage flat =
            test::make_image(r.source_width, r.source_height, layout, [&](auto, auto, auto) { return value; });
        auto result = exact_resize(flat, r.width, r.height);
        ASSERT_TRUE(result);
        for (std::size_t i = 0; i < result->sample_count(); ++i) {
          if (is_float) {
            // A value such as 0.3 has no exact float form and the weights are rounded too, so
            // equality would be too strict here.
            ASSERT_NEAR(sample(*result, i), value, 1e-6) << "sample " << i;
          } else {
            ASSERT_EQ(sample(*result, i), value) << "sample " << i;
          }
        }
      }
    }
  }
}

TEST(ExactResize, EqualSizeIsIdentity) {
  for (PixelLayout layout : kAllLayouts) {
    SCOPED_TRACE(layout_name(layout));
    // For float layouts the noise includes values outside 0 to 1, so an identical copy also shows
    // that nothing was clamped on the way.
    const RasterImage source = noisy_image(37, 23, layout);
    auto copy = exact_resize(source, 37, 23);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(std::ranges::equal(copy->bytes(), source.bytes()));
    // The filter itself is the identity at scale 1: a single tap of weight 1.
    EXPECT_TRUE(std::ranges::equal(resample(source, 37, 23, {}).bytes(), source.bytes()));
  }
}

TEST(ExactResize, ImageWithoutPixelsGivesZeroImageOfRequestedSize) {
  // Either side alone being zero already leaves no pixels to filter, so each combination is tried.
  // The result still has the requested size and the source's layout, with each byte zero, alpha
  // included.
  for (auto [width, height] : {std::pair{0u, 5u}, {6u, 0u}, {0u, 0u}}) {
    auto empty = RasterImage::create(width, height, PixelLayout::Rgba16);
    ASSERT_TRUE(empty);
    auto result = exact_resize(*empty, 7, 3);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 7u);
    EXPECT_EQ(result->height(), 3u);
    EXPECT_EQ(result->layout(), PixelLayout::Rgba16);
    EXPECT_TRUE(std::ranges::all_of(result->bytes(), [](std::uint8_t b) { return b == 0; }));
  }
}

// A zero side is a valid request that succeeds and keeps the other side as given, unlike
// fit_resize, which raises each side to at least one pixel.
TEST(ExactResize, ZeroSideRequestedGivesEmptyImage) {
  const RasterImage source = noisy_image(10, 10, PixelLayout::Rgb8);
  for (auto [width, height] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}}) {
    auto result = exact_resize(source, width, height);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), width);
    EXPECT_EQ(result->height(), height);
    EXPECT_TRUE(result->empty());
  }
}

TEST(ExactResize, HugeRequestsFailWithMemoryLimit) {
  const RasterImage small = noisy_image(10, 10, PixelLayout::Rgba8);
  const RasterImage dot = noisy_image(1, 1, PixelLayout::Gray8);
  // The first request needs 40,000,000,000 bytes. The second has close to 2^64 pixels, so its byte
  // count does not fit in 64 bits and the size check has to cope with overflow as well. For the
  // single dot, the tables come to 8 bytes per output column.
  const struct {
    // A reference avoids copying the images; small and dot are declared before the table and
    // outlive it.
    const RasterImage& source;
    std::uint32_t width, height;
  } cases[] = {
      {small, 100000, 100000},
      {small, 4294967295u, 4294967295u},
      // The 2 GiB result itself is allowed, but its filter tables would be 16 GiB.
      {dot, 2147483648u, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto result = exact_resize(c.source, c.width, c.height);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), general_failure("Memory limit exceeded"));
  }
}

TEST(FitResize, SizeKeepsProportionsWithinTheBox) {
  // The smaller of the two side ratios applies to both sides. For 4000 x 3000 into 3000 x 2400
  // these are 0.75 and 0.8, so 0.75 wins and gives 3000 x 2250. The halves tell rounding modes
  // apart: rounding to even would turn 4.5 into 4 and 112.5 into 112. In the last row 4294967295 /
  // 5 is exactly 858993459, which single precision could not hold.
  const struct {
    std::uint32_t width, height, box_width, box_height;
    FittedSize expected;
  } cases[] = {
      {3000, 2000, 2988, 1992, {2988, 1992}},
      {4000, 3000, 3000, 2400, {3000, 2250}},
      {3000, 2000, 300, 300, {300, 200}},
      {1333, 2000, 1200, 1800, {1200, 1800}},  // 1199.7 rounds up
      {3000, 2000, 0, 0, {1, 1}},              // at least one pixel
      {3000, 2000, 9000, 9000, {9000, 6000}},  // enlarges too
      {4, 6, 3, 9, {3, 5}},                    // 4.5: halves away from zero
      {400, 300, 150, 150, {150, 113}},        // 112.5
      {0, 5, 10, 10, {1, 10}},                 // 10 / 0 is infinite, the other ratio wins
      {0, 0, 5, 5, {1, 1}},                    // 0 × infinity is NaN, taken as 0
      {5, 1, 4294967295u, 4294967295u, {4294967295u, 858993459u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.box_width << "x" << c.box_height);
    EXPECT_EQ(fitted_size(c.width, c.height, c.box_width, c.box_height), c.expected);
  }
}

TEST(FitResize, ResamplesToTheFittedSize) {
  const RasterImage source = noisy_image(400, 300, PixelLayout::Rgb8);
  auto fitted = fit_resize(source, 150, 150);
  ASSERT_TRUE(fitted);
  // The ratio is 150 / 400 = 0.375 and 300 * 0.375 = 112.5 rounds to 113, so the fitted image must
  // equal an exact resize to that size.
  auto exact = exact_resize(source, 150, 113);
  ASSERT_TRUE(exact);
  EXPECT_EQ(fitted->width(), 150u);
  EXPECT_EQ(fitted->height(), 113u);
  EXPECT_TRUE(std::ranges::equal(fitted->bytes(), exact->bytes()));

  auto same = fit_resize(source, 400, 300);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::ranges::equal(same->bytes(), source.bytes()));

  // A box without area still gives one pixel, where exact_resize would return an empty image.
  auto dot = fit_resize(source, 0, 0);
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->width(), 1u);
  EXPECT_EQ(dot->height(), 1u);

  // The fitted size, about 4.29 by 3.22 billion pixels, is within 32 bits per side, so the refusal
  // has to come from the memory limit and not from the fitting.
  auto too_big = fit_resize(source, 4294967295u, 4294967295u);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), general_failure("Memory limit exceeded"));
}

}  // namespace
}  // namespace orlavo::bleed
