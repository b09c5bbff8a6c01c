#pragma once
// For decoder tests: fixture bytes and altered copies of them loaded under a
// chosen file name, the sample formulas the fixture scripts share, a
// whole-image comparison against a formula, a fixture checked against what it
// must decode to, and files the loader must refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/load_bytes.hpp"
#include "support/memory_refusal.hpp"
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
  return load_bytes(bytes, file_name);
}

inline std::vector<unsigned char> bytes_of_text(std::string_view text) { return bytes_of(text); }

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

// A fixture file and what it must decode to.
struct DecodedFixture {
  const char* file;
  bleed::PixelLayout layout;
  std::uint32_t width;
  std::uint32_t height;
  SampleFormula expected;
  double tolerance = 0;
};

inline void PrintTo(const DecodedFixture& c, std::ostream* out) { *out << c.file; }

using DecodedFixtureTest = ::testing::TestWithParam<DecodedFixture>;

// Loads the fixture and compares its layout, size and every sample.
inline void expect_fixture_decodes(const DecodedFixture& c) {
  auto image = bleed::load_source(fixture(c.file));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(layout_name(image->layout()), layout_name(c.layout));
  EXPECT_EQ(image->width(), c.width);
  EXPECT_EQ(image->height(), c.height);
  expect_samples(*image, c.expected, c.tolerance);
}

// `bytes`, saved as `file_name`, are refused as an image failure with a
// message: `message` exactly, or any text when it is null.
inline void expect_refused(const std::vector<unsigned char>& bytes, const std::string& file_name,
                           const char* message = nullptr) {
  auto image = load_bytes(bytes, file_name);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, FailureKind::Image);
  EXPECT_FALSE(image.error().message.empty());
  if (message != nullptr) {
    expect_refusal_text(image.error().message, message);
  }
}

// A file the loader must refuse, and why.
struct Refusal {
  std::string what;
  std::vector<unsigned char> bytes;
  const char* message = nullptr;  // nullptr: any text
};

// Each case, saved as `file_name`, is refused with its message.
inline void expect_each_refused(std::span<const Refusal> cases, const std::string& file_name) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.bytes, file_name, c.message);
  }
}

// Every proper prefix of `whole`, saved as `file_name`, is refused with `message`.
inline void expect_every_cut_refused(const std::vector<unsigned char>& whole, const std::string& file_name,
                                     const std::string& message) {
  for (std::size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    auto image = load_bytes(first_bytes(whole, size), file_name);
    ASSERT_FALSE(image);
    expect_refusal_text(image.error().message, message);
  }
}

}  // namespace orlavo::test
