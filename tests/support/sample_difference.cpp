/*
 * Compares two pictures sample by sample in their own units, and offers helpers that report a
 * failed command or load as a test failure.
 */
#include "support/sample_difference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bleed/formats/load_source.hpp"

namespace orlavo::test {

using bleed::RasterImage;

namespace {

double sample(const RasterImage& image, std::size_t i) {
  // Samples are not scaled, so full white is 255 at 8 bits but 65535 at 16; compare pictures of
  // the same sample type.
  switch (bleed::bytes_per_sample(image.layout())) {
    case 1: return image.samples<std::uint8_t>()[i];
    case 2: return image.samples<std::uint16_t>()[i];
    default: return image.samples<float>()[i];
  }
}

}  // namespace

SampleDifference sample_difference(const RasterImage& a, const RasterImage& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  EXPECT_EQ(a.channels(), b.channels());
  // EXPECT does not stop the function, and the loop below would index past the smaller picture.
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) {
    return {1e9, 1e9};
  }
  SampleDifference d;
  const std::size_t count = a.sample_count();
  for (std::size_t i = 0; i < count; ++i) {
    const double diff = std::abs(sample(a, i) - sample(b, i));
    d.largest = std::max(d.largest, diff);
    // Differences 0, 0, 2 and 6 give a mean of 2 and a largest of 6.
    d.mean += diff / static_cast<double>(count);
  }
  return d;
}

void run_quietly(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

RasterImage load_or_fail(const std::string& path) {
  auto image = bleed::load_source(path);
  EXPECT_TRUE(image) << path << ": " << (image ? "" : image.error().message);
  return image ? std::move(*image) : *RasterImage::create(1, 1, bleed::PixelLayout::Rgb8);
}

}  // namespace orlavo::test
