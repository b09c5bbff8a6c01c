#pragma once
// A source read two ways for the row-source tests: whole, by its format's
// decoder, and a band of rows at a time, by its row source.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::test {

struct Decoded {
  bleed::RasterImage image;
  std::vector<std::uint8_t> icc_profile;
};

// The whole image and its profile, as `decode` gives them.
template <class Decode>
Result<Decoded> decode_whole_with(Decode decode, const std::string& path, const bleed::DecodeLimits& limits) {
  auto file = bleed::SourceFile::open(path, limits);
  if (!file) {
    return std::unexpected(file.error());
  }
  auto image = decode(*file);
  if (!image) {
    return std::unexpected(image.error());
  }
  const auto profile = image->icc_profile();
  return Decoded{std::move(*image), std::vector<std::uint8_t>(profile.begin(), profile.end())};
}

template <class OpenRows>
Result<std::unique_ptr<bleed::RowSource>> open_rows_with(OpenRows open, const std::string& path,
                                                         const bleed::DecodeLimits& limits) {
  auto file = bleed::SourceFile::open(path, limits);
  if (!file) {
    return std::unexpected(file.error());
  }
  return open(std::move(*file));
}

// Every row of `source`, `band` rows to a read_rows call, then finish.
inline Result<Decoded> read_in_bands(bleed::RowSource& source, std::uint32_t band) {
  auto image = bleed::RasterImage::create(source.width(), source.height(), source.layout());
  if (!image) {
    return std::unexpected(image.error());
  }
  std::vector<std::uint8_t*> pointers;
  for (std::uint32_t y = 0; y < source.height(); y += band) {
    pointers.clear();
    for (std::uint32_t r = y; r < std::min(source.height(), y + band); ++r) {
      pointers.push_back(image->row(r));
    }
    if (auto read = source.read_rows(pointers); !read) {
      return std::unexpected(read.error());
    }
  }
  if (auto finished = source.finish(); !finished) {
    return std::unexpected(finished.error());
  }
  return Decoded{std::move(*image),
                 std::vector<std::uint8_t>(source.icc_profile().begin(), source.icc_profile().end())};
}

}  // namespace orlavo::test
