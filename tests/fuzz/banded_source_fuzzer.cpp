// The banded path against the whole path, for one format with a row decoder
// (ORLAVO_FUZZ_EXTENSIONS names its extension). Each input is decoded both
// ways, open_source_rows a band at a time (bands of 1, 7 or every row, picked
// by the input's length) and load_source, and saved both ways, the outer bleed
// streamed from the rows into the file and the whole prepared image written
// afterwards. Aborts unless both ways give the same pixels (the same file) or
// the same failure.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/compose/print_job.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/formats/source_rows.hpp"
#include "fuzz_input_file.hpp"

#ifndef ORLAVO_FUZZ_EXTENSIONS
#error "ORLAVO_FUZZ_EXTENSIONS names the extension this target feeds"
#endif

namespace {

using orlavo::Failure;
using orlavo::Result;
using orlavo::bleed::RasterImage;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

std::string describe(const Failure& failure) {
  return std::string(orlavo::kind_name(failure.kind)) + " \"" + failure.message + "\"";
}

// The image as the banded path gives it: rows read `band` at a time into a
// whole image, then the end checked.
Result<RasterImage> read_in_bands(const std::string& path, const orlavo::bleed::DecodeLimits& limits,
                                  std::uint32_t band) {
  auto source = orlavo::bleed::open_source_rows(path, limits);
  if (!source) return std::unexpected(source.error());
  auto image = RasterImage::create((*source)->width(), (*source)->height(), (*source)->layout());
  if (!image) return std::unexpected(image.error());
  std::vector<std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < image->height(); y += static_cast<std::uint32_t>(rows.size())) {
    rows.clear();
    for (std::uint32_t i = y; i < image->height() && i - y < band; ++i) rows.push_back(image->row(i));
    if (auto read = (*source)->read_rows(rows); !read) return std::unexpected(read.error());
  }
  if (auto finished = (*source)->finish(); !finished) return std::unexpected(finished.error());
  const auto profile = (*source)->icc_profile();
  image->set_icc_profile({profile.begin(), profile.end()});
  return image;
}

void expect_same(const Result<RasterImage>& whole, const Result<RasterImage>& banded, std::uint32_t band) {
  const std::string bands = "bands of " + std::to_string(band);
  if (whole.has_value() != banded.has_value()) {
    fail("one way decoded and the other failed", bands + ": " + describe(whole ? banded.error() : whole.error()));
  }
  if (!whole) {
    if (whole.error().kind != banded.error().kind || whole.error().message != banded.error().message) {
      fail("the two ways failed differently", bands + ": " + describe(whole.error()) + " and " +
                                                  describe(banded.error()));
    }
    return;
  }
  if (whole->width() != banded->width() || whole->height() != banded->height() ||
      whole->layout() != banded->layout()) {
    fail("the two ways decoded another size or layout", bands);
  }
  if (!std::ranges::equal(whole->bytes(), banded->bytes())) fail("the two ways decoded other pixels", bands);
  if (whole->icc_profile() != banded->icc_profile()) fail("the two ways found other profiles", bands);
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The outer bleed of a one-inch print, at the resolution the source allows.
void expect_same_saves(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string streamed_path = (folder / "streamed.png").string();
  const std::string whole_path = (folder / "whole.png").string();
  std::filesystem::remove(streamed_path);
  std::filesystem::remove(whole_path);

  const auto streamed = orlavo::bleed::save_print_image(path, streamed_path, orlavo::bleed::PrintMode::size,
                                                        orlavo::bleed::outer_mode_request(1.0f, 1.0f, 0.25f));
  auto prepared = orlavo::bleed::build_print_image(path, orlavo::bleed::PrintMode::size,
                                                   orlavo::bleed::outer_mode_request(1.0f, 1.0f, 0.25f));
  Result<orlavo::bleed::SaveResult> whole = prepared
      ? orlavo::bleed::save_prepared_image(path, whole_path, std::move(*prepared))
      : Result<orlavo::bleed::SaveResult>(std::unexpected(prepared.error()));

  if (streamed.has_value() != whole.has_value()) {
    fail("one way saved and the other failed", describe(streamed ? whole.error() : streamed.error()));
  }
  if (!streamed) {
    if (streamed.error().kind != whole.error().kind || streamed.error().message != whole.error().message) {
      fail("the two saves failed differently", describe(streamed.error()) + " and " + describe(whole.error()));
    }
    if (std::filesystem::exists(streamed_path) || std::filesystem::exists(whole_path)) {
      fail("a failed save left a file", path);
    }
    return;
  }
  if (file_bytes(streamed_path) != file_bytes(whole_path)) fail("the two saves wrote other files", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = orlavo::fuzz::write_input_file(std::span(data, size), ORLAVO_FUZZ_EXTENSIONS);
  // Smaller limits than the program's, so that inputs claiming big images
  // cost milliseconds and do not crowd out the rest. The pixel limit (16 MiB
  // of the widest layout, RGBA float) holds both ways alike, and keeps the
  // whole image the banded way is read into as small: a streamed source holds
  // less than the memory limit counts for a whole decode, so that limit alone
  // would let one way go further than the other.
  // Drawings are held to fewer pixels than that takes, so the same limit
  // refuses them both ways.
  const orlavo::bleed::DecodeLimits limits{
      .max_source_bytes = 16u << 20, .max_pixels = 1u << 20, .max_rendered_pixels = 4u << 20};
  const std::uint32_t bands[] = {1, 7, UINT32_MAX};
  const std::uint32_t band = bands[size % 3];

  const auto whole = orlavo::bleed::load_source(path, limits);
  expect_same(whole, read_in_bands(path, limits, band), band);
  // Saving resamples and encodes: only for sources of a few megapixels.
  if (whole && std::uint64_t{whole->width()} * whole->height() <= (std::uint64_t{4} << 20)) {
    expect_same_saves(path);
  }
  return 0;
}
