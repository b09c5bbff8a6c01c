#pragma once
// A source read two ways for the row-source tests: whole, by its format's
// decoder, and a band of rows at a time, by its row source; and the contract
// between the two that every row reader keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/pixel_layout.hpp"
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

// A file made by its format's own library, for the row readers' contract.
struct MadeFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  // Whether the row reader reads it a band at a time (else it is decoded
  // whole at open); nothing: either.
  std::optional<bool> streams;
};

// A row reader and the whole decoder it must agree with.
struct RowReader {
  Result<bleed::RasterImage> (*decode)(bleed::SourceFile& file);
  Result<std::unique_ptr<bleed::RowSource>> (*open_rows)(bleed::SourceFile file);
};

inline Result<Decoded> decode_whole(const RowReader& reader, const std::string& path,
                                    const bleed::DecodeLimits& limits = {}) {
  return decode_whole_with(reader.decode, path, limits);
}

inline Result<std::unique_ptr<bleed::RowSource>> open_rows(const RowReader& reader, const std::string& path,
                                                           const bleed::DecodeLimits& limits = {}) {
  return open_rows_with(reader.open_rows, path, limits);
}

// Every row, `band` rows to a read_rows call, then finish.
inline Result<Decoded> decode_by_rows(const RowReader& reader, const std::string& path, std::uint32_t band,
                                      const bleed::DecodeLimits& limits = {}) {
  auto rows = open_rows(reader, path, limits);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return read_in_bands(**rows, band);
}

// The failure, or a general one that says the call succeeded.
template <class T>
Failure failure_of(const Result<T>& result) {
  return result ? general_failure("(no failure)") : result.error();
}

// Rows read one at a time until one fails or none is left: how many came,
// and the last read's result.
struct RowsRead {
  std::uint32_t good = 0;
  Result<void> last;
};

inline RowsRead read_one_by_one(bleed::RowSource& source) {
  std::vector<std::uint8_t> row(source.row_bytes());
  std::uint8_t* const one[] = {row.data()};
  RowsRead result;
  while (result.good < source.height() && (result.last = source.read_rows(one))) {
    ++result.good;
  }
  return result;
}

// A source that is one image in memory hands it over; a streamed one does not.
inline bool decoded_whole_at_open(const RowReader& reader, const std::string& path) {
  auto rows = open_rows(reader, path);
  return rows && (*rows)->take_image().has_value();
}

// The contract: read in bands of 1, 5, 7 and all rows, the file gives what
// the whole decoder gives (size, layout, pixels and profile), or fails with
// its kind and text.
inline void expect_same_as_whole(const RowReader& reader, const std::string& path, const std::string& what,
                                 const bleed::DecodeLimits& limits = {}) {
  const auto whole = decode_whole(reader, path, limits);
  for (const std::uint32_t band : {1u, 5u, 7u, 0x7fffffffu}) {
    SCOPED_TRACE(what + ", bands of " + std::to_string(band));
    const auto rows = decode_by_rows(reader, path, band, limits);
    ASSERT_EQ(whole.has_value(), rows.has_value()) << (whole ? rows.error() : whole.error()).message;
    if (!whole) {
      EXPECT_EQ(rows.error().kind, whole.error().kind);
      EXPECT_EQ(rows.error().message, whole.error().message);
      continue;
    }
    ASSERT_EQ(rows->image.width(), whole->image.width());
    ASSERT_EQ(rows->image.height(), whole->image.height());
    ASSERT_EQ(bleed::layout_name(rows->image.layout()), bleed::layout_name(whole->image.layout()));
    EXPECT_TRUE(std::ranges::equal(rows->image.bytes(), whole->image.bytes()));
    EXPECT_EQ(rows->icc_profile, whole->icc_profile);
  }
}

}  // namespace orlavo::test
