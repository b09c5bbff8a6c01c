// The PNG row source must accept, refuse and decode exactly as the whole PNG
// decoder does: same pixels, layout and profile, same failures with the same
// texts, and a damaged file fails where its damage is reached.
#include "bleed/read/png_rows.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "support/memory_refusal.hpp"
#include "support/png_chunks.hpp"
#include "support/png_files.hpp"
#include "support/row_reading.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using test::Bytes;
using test::kPngGray;
using test::kPngPalette;
using test::kPngRgba;
using test::png_bytes;
using test::PngSpec;
using test::sample_of;
using test::shipped_rgb_profile;
using test::write_png_file;

constexpr const char* kTruncated = "Unexpected end of PNG data";

// --- decoding both ways ----------------------------------------------------------

using test::Decoded;
using test::failure_of;
using test::read_one_by_one;

constexpr test::RowReader kPngRows{decode_png, open_png_rows};

std::size_t find_chunk(const Bytes& png, std::string_view type, std::size_t from = 8) {
  const auto at = std::search(png.begin() + static_cast<std::ptrdiff_t>(from), png.end(), type.begin(), type.end());
  return static_cast<std::size_t>(at - png.begin()) - 4;  // start of the chunk's length field
}

std::size_t chunk_length(const Bytes& png, std::size_t at) {
  return std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
}

// Every chunk start of `type`, in order.
std::vector<std::size_t> chunks_of_type(const Bytes& png, std::string_view type) {
  std::vector<std::size_t> found;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + chunk_length(png, at)) {
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == type) {
      found.push_back(at);
    }
  }
  return found;
}

// Every kind of PNG keeps the contract (row_source_contract_test); here what
// is PNG's own: interlaced files are decoded whole at open, and a profile
// comes through unchanged either way.
TEST(PngRows, AnInterlacedFileIsDecodedWholeAtOpenAndAProfilePassesUnchanged) {
  test::TempDir dir;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const std::string path = dir.file("profile.png");
    write_png_file(path, {.width = 24, .height = 16, .color_type = PNG_COLOR_TYPE_RGB, .interlaced = interlaced,
                          .icc_profile = shipped_rgb_profile()});
    EXPECT_EQ(test::decoded_whole_at_open(kPngRows, path), interlaced);
    const auto rows = test::decode_by_rows(kPngRows, path, 5);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->icc_profile, shipped_rgb_profile()) << "the profile, unchanged";
  }
}

TEST(PngRows, OtherContentAndBrokenPixelDataFailWithTheWholeDecodersText) {
  const Bytes header = [] {
    Bytes out = test::png_signature();
    const Bytes ihdr = test::png_ihdr(4, 2, 8, kPngGray);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    return out;
  }();
  const auto with_idat = [&](const Bytes& idat_data) {
    Bytes out = header;
    for (const Bytes& chunk : {test::png_chunk("IDAT", idat_data), test::png_chunk("IEND", {})}) {
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G', '\n'}},
      {"a JPEG", test::read_file_bytes(test::fixture("jpeg_rgb.jpg"))},
      {"one of two rows", with_idat(test::zlib_stored(test::png_raw_rows(4, 1, 8, kPngGray, {1, 2, 3, 4})))},
      {"not a deflate stream", with_idat({0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"no pixel data",
       [&] {
         Bytes out = header;
         const Bytes iend = test::png_chunk("IEND", {});
         out.insert(out.end(), iend.begin(), iend.end());
         return out;
       }()},
      {"colour type 5", test::png_file({2, 2, 8, 5, {}, {1, 2, 3, 4}})},
      {"palette image without a palette", test::png_file({2, 1, 8, kPngPalette, {}, {0, 0}})},
      {"gray of bit depth 3", test::png_file({2, 1, 3, kPngGray, {}, {0, 0}})},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("broken.png");
    test::write_file_bytes(path, c.bytes);
    ASSERT_FALSE(test::decode_whole(kPngRows, path)) << c.name;
    test::expect_same_as_whole(kPngRows, path, c.name);
  }
}

// Cuts through the header, the pixel data and the end; the rows up to a cut
// in the pixel data still come, and the failure comes with the first row past it.
TEST(PngRows, ACutFileFailsWhereTheCutIsReached) {
  test::TempDir dir;
  const Bytes variants_to_cut[] = {
      png_bytes({.width = 120, .height = 90, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB, .noise = true}),
      png_bytes({.width = 64, .height = 40, .bit_depth = 2, .color_type = PNG_COLOR_TYPE_PALETTE, .palette_size = 4}),
      png_bytes({.width = 37, .height = 29, .color_type = PNG_COLOR_TYPE_RGBA, .interlaced = true, .noise = true}),
  };
  for (const Bytes& whole : variants_to_cut) {
    const std::size_t first_idat = find_chunk(whole, "IDAT");
    for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{20}, first_idat + 4, first_idat + 30,
                                   whole.size() / 2, whole.size() - 30, whole.size() - 12, whole.size() - 2}) {
      const std::string path = dir.file("cut.png");
      test::write_file_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
      test::expect_same_as_whole(kPngRows, path, "cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()));
    }
  }

  // Cut halfway through the pixel data of a file that is not interlaced: open
  // succeeds, rows come until the cut, and every call after the failure fails.
  const Bytes& whole = variants_to_cut[0];
  const std::string path = dir.file("half.png");
  test::write_file_bytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  const auto expected = test::decode_whole(kPngRows, path);
  ASSERT_FALSE(expected);
  EXPECT_EQ(expected.error(), image_failure(kTruncated));
  auto rows = test::open_rows(kPngRows, path);
  ASSERT_TRUE(rows) << rows.error().message;
  const auto [good, read] = read_one_by_one(**rows);
  ASSERT_FALSE(read);
  EXPECT_GT(good, 10u);
  EXPECT_LT(good, 80u);
  EXPECT_EQ(read.error(), expected.error());
  EXPECT_EQ(failure_of(read_one_by_one(**rows).last), expected.error()) << "a later read";
  EXPECT_EQ(failure_of((*rows)->finish()), expected.error());
}

// A file that is whole but damaged: the failure comes from the read that
// reaches the damage, as decode_png's does, and every call after it repeats it.
TEST(PngRows, DamageInThePixelDataFailsTheRowsAndDamageAfterItFailsFinish) {
  const Bytes whole =
      png_bytes({.width = 200, .height = 150, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB, .noise = true});
  const std::vector<std::size_t> idats = chunks_of_type(whole, "IDAT");
  ASSERT_GE(idats.size(), 3u) << "the pixel data must span several IDAT chunks";
  const std::size_t middle = idats[idats.size() / 2];
  const std::size_t iend = find_chunk(whole, "IEND", idats.back());
  const auto crc_at = [&](std::size_t chunk) { return chunk + 8 + chunk_length(whole, chunk); };
  const auto flipped = [&](std::size_t at) {
    Bytes damaged = whole;
    damaged[at] ^= 0x01;
    return damaged;
  };
  const auto with_chunk_before_iend = [&](Bytes chunk) {
    chunk.back() ^= 0x01;  // the CRC
    Bytes damaged = whole;
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(iend), chunk.begin(), chunk.end());
    return damaged;
  };
  const struct {
    const char* name;
    Bytes bytes;
    bool fails_in_rows;  // else in finish, after every row
  } cases[] = {
      {"the CRC of a middle IDAT", flipped(crc_at(middle)), true},
      {"a data byte of a middle IDAT", flipped(middle + 8 + chunk_length(whole, middle) / 2), true},
      {"the CRC of the last IDAT", flipped(crc_at(idats.back())), true},
      {"the CRC of IEND", flipped(crc_at(iend)), false},
      {"no IEND", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(iend)), false},
      {"IEND cut inside its CRC", Bytes(whole.begin(), whole.end() - 2), false},
      {"a tEXt chunk with a bad CRC after the pixels",
       with_chunk_before_iend(test::png_chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'})), false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.png");
    test::write_file_bytes(path, c.bytes);
    const auto expected = test::decode_whole(kPngRows, path);
    ASSERT_FALSE(expected);
    test::expect_same_as_whole(kPngRows, path, c.name);

    auto rows = test::open_rows(kPngRows, path);
    ASSERT_TRUE(rows) << rows.error().message;
    const auto [good, read] = read_one_by_one(**rows);
    if (c.fails_in_rows) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), expected.error());
      EXPECT_EQ(failure_of(read_one_by_one(**rows).last), expected.error()) << "a later read";
    } else {
      EXPECT_EQ(good, (*rows)->height());
    }
    EXPECT_EQ(failure_of((*rows)->finish()), expected.error());
    EXPECT_EQ(failure_of((*rows)->finish()), expected.error()) << "finish again";
  }
  // The undamaged file, for contrast: every row, then finish succeeds, and again.
  const std::string path = dir.file("whole.png");
  test::write_file_bytes(path, whole);
  auto rows = test::open_rows(kPngRows, path);
  ASSERT_TRUE(rows);
  RasterImage image = *RasterImage::create(200, 150, PixelLayout::Rgb16);
  EXPECT_TRUE(read_all_rows(**rows, image));
  EXPECT_TRUE((*rows)->finish());
}

// The limit counts what reading holds, settled at open before any pixel: a
// streamed file holds two rows, an interlaced one (decoded whole) the picture.
TEST(PngRows, TheSizeLimitIsAppliedAtOpen) {
  test::TempDir dir;
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    const std::string path = dir.file("limit.png");
    write_png_file(path, {.width = 100, .height = 80, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB,
                          .interlaced = interlaced});
    const std::uint64_t held = interlaced ? 100 * 80 * 6 : 2 * 100 * 6;
    const auto refused = test::open_rows(kPngRows, path, {.max_source_bytes = held - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), image_failure(fmt::format("Memory limit exceeded: reading this source needs {} bytes, "
                                                         "more than the source memory limit of {} bytes (raise it "
                                                         "with --max-source-memory)",
                                                         held, held - 1)));
    const DecodeLimits at{.max_source_bytes = held};
    auto rows = test::decode_by_rows(kPngRows, path, 7, at);
    ASSERT_TRUE(rows) << rows.error().message;
    const auto whole = test::decode_whole(kPngRows, path, {});
    ASSERT_TRUE(whole);
    EXPECT_TRUE(std::ranges::equal(rows->image.bytes(), whole->image.bytes()));
  }
  // A header claiming 3.2 GB of samples, in a file cut at the start of its
  // pixel data: decoded whole the limit answers, not the missing data;
  // streamed, it holds two rows and opens, and the missing data answers.
  Bytes huge = test::png_signature();
  const Bytes ihdr = test::png_ihdr(20000, 20000, 16, kPngRgba);
  huge.insert(huge.end(), ihdr.begin(), ihdr.end());
  huge.insert(huge.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T'});
  test::write_file_bytes(dir.file("huge.png"), huge);
  test::expect_memory_refusal(failure_of(test::decode_whole(kPngRows, dir.file("huge.png"), {})));
  auto streamed = test::open_rows(kPngRows, dir.file("huge.png"));
  ASSERT_TRUE(streamed) << streamed.error().message;
  std::vector<std::uint8_t> row((*streamed)->row_bytes());
  std::uint8_t* const rows[] = {row.data()};
  EXPECT_EQ(failure_of((*streamed)->read_rows(rows)).kind, FailureKind::Image);
}

// A 72 MB image read in bands of 16 rows: the peak memory grows by far less
// than the image, and the rows are right at the top, middle and bottom.
TEST(PngRows, ALargeImageIsDecodedWithoutHoldingItWhole) {
  const PngSpec spec{.width = 4000, .height = 3000, .bit_depth = 16, .color_type = PNG_COLOR_TYPE_RGB};
  test::TempDir dir;
  const std::string path = dir.file("large.png");
  write_png_file(path, spec);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);

  auto rows = test::open_rows(kPngRows, path);
  ASSERT_TRUE(rows) << rows.error().message;
  RowSource& source = **rows;
  ASSERT_EQ(source.layout(), PixelLayout::Rgb16);
  constexpr std::uint32_t kBand = 16;
  std::vector<std::uint16_t> band(source.row_bytes() / 2 * kBand);
  std::vector<std::uint8_t*> pointers;
  int wrong = 0;
  for (std::uint32_t y = 0; y < source.height(); y += kBand) {
    pointers.clear();
    for (std::uint32_t r = 0; r < kBand && y + r < source.height(); ++r) {
      pointers.push_back(reinterpret_cast<std::uint8_t*>(band.data()) + r * source.row_bytes());
    }
    ASSERT_TRUE(source.read_rows(pointers)) << "at row " << y;
    for (std::uint32_t r = 0; r < pointers.size(); ++r) {
      const std::uint32_t row = y + r;
      if (row != 0 && row != spec.height / 2 && row != spec.height - 1) {
        continue;
      }
      for (std::uint32_t x = 0; x < spec.width; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
          wrong += band[(std::size_t{r} * spec.width + x) * 3 + c] != sample_of(spec, x, row, c);
        }
      }
    }
  }
  EXPECT_TRUE(source.finish());
  EXPECT_EQ(wrong, 0);

  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak memory for a 72 MB image";
}

}  // namespace
}  // namespace orlavo::bleed
