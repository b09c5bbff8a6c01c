#pragma once
// For decoder tests: fixture bytes and altered copies of them loaded under a
// chosen file name, the sample formulas the fixture scripts share, and a
// whole-image comparison against a formula.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {

using SampleFormula = std::function<double(std::uint32_t x, std::uint32_t y, std::size_t c)>;

// Formulas of make_codec_library_fixtures.sh / .cpp.
inline double rgb8_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  return static_cast<double>((37 * x + 91 * y + 53 * c + 11) % 256);
}
inline double alpha8_formula(std::uint32_t x, std::uint32_t y) { return 128 + (13 * x + 7 * y) % 128; }
inline double rgba8_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  return c == 3 ? alpha8_formula(x, y) : rgb8_formula(x, y, c);
}
inline double gray8_formula(std::uint32_t x, std::uint32_t y) { return (37 * x + 91 * y + 11) % 256; }
inline double rgb16_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  return static_cast<double>((9973 * x + 30011 * y + 13007 * c + 101) % 65536);
}
inline double rgba16_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  return c == 3 ? 32768 + (1301 * x + 707 * y) % 32768 : rgb16_formula(x, y, c);
}
// Float samples with values above 1 and below 0, all exact in binary.
inline double wide_float_formula(std::uint32_t x, std::uint32_t y, std::size_t c) {
  return (x + 1) * 1.5 + y * 4.0 - static_cast<double>(c) * 0.75 - 0.25;
}

inline std::vector<unsigned char> fixture_bytes(const std::string& name) { return read_file_bytes(fixture(name)); }

// Writes `bytes` to a file called `file_name` in a fresh folder and loads it.
inline orlavo::Result<bleed::RasterImage> load_as(const std::vector<unsigned char>& bytes, const std::string& file_name) {
  TempDir dir;
  const std::string path = dir.file(file_name);
  write_file_bytes(path, bytes);
  return bleed::load_source(path);
}

inline std::vector<unsigned char> bytes_of_text(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<unsigned char> first_bytes(std::vector<unsigned char> bytes, std::size_t count) {
  bytes.resize(std::min(bytes.size(), count));
  return bytes;
}

// A small valid PNG, as content of another format than the extension says.
inline std::vector<unsigned char> png_file_bytes() {
  TempDir dir;
  const std::string path = write_photo_png(dir.file("photo.png"), 5, 4);
  return read_file_bytes(path);
}

inline double sample_value(const bleed::RasterImage& image, std::uint32_t x, std::uint32_t y, std::size_t c) {
  switch (bleed::sample_type(image.layout())) {
    case bleed::SampleType::U8: return sample_at<std::uint8_t>(image, x, y, c);
    case bleed::SampleType::U16: return sample_at<std::uint16_t>(image, x, y, c);
    case bleed::SampleType::F32: return sample_at<float>(image, x, y, c);
  }
  return 0;
}

// Every sample of `image` equals expected(x, y, c) within `tolerance`; shows the first few that do not.
inline void expect_samples(const bleed::RasterImage& image, const SampleFormula& expected, double tolerance = 0) {
  int shown = 0;
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      for (std::size_t c = 0; c < image.channels(); ++c) {
        const double want = expected(x, y, c);
        const double got = sample_value(image, x, y, c);
        if (!(std::abs(got - want) <= tolerance) && shown < 8) {
          ADD_FAILURE() << "sample (" << x << ", " << y << ", " << c << ") is " << got << ", expected " << want;
          ++shown;
        }
      }
    }
  }
}

}  // namespace orlavo::test
