#pragma once
// Comparing a reader's picture with what another tool decoded from the same
// file: the largest and the mean difference of their samples, whatever the
// sample type; and a quiet way to run that tool.

#include <string>

#include "bleed/image/raster_image.hpp"

namespace orlavo::test {

struct SampleDifference {
  double largest = 0;
  double mean = 0;
};

// The two pictures must have the same size and channels; when they do not,
// the test fails and the difference is huge.
SampleDifference sample_difference(const bleed::RasterImage& a, const bleed::RasterImage& b);

// Runs a shell command with its output discarded; the test fails unless it
// ends with 0.
void run_quietly(const std::string& command);

// The source at `path` as the engine loads it; a failed load fails the test
// and answers a 1 × 1 picture so the test can go on to its next check.
bleed::RasterImage load_or_fail(const std::string& path);

}  // namespace orlavo::test
