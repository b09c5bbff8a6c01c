// The TIFF row source must accept, refuse and decode exactly as the whole TIFF
// decoder does: same pixels, layout and profile, same failures with the same
// texts, and a damaged strip fails when the rows it holds are asked for.
#include "bleed/read/tiff_rows.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "support/row_reading.hpp"
#include "support/tiff_files.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using test::Bytes;
using test::Damage;
using test::TiffSpec;
using test::write_tiff_file;

// --- decoding both ways ----------------------------------------------------------

using test::Decoded;
using test::read_one_by_one;
using test::RowsRead;

constexpr test::RowReader kTiffRows{decode_tiff, open_tiff_rows};

// The source's own strip buffer is the only place rows are kept: asking for
// rows across strip ends, in uneven bands, must not skip or repeat one.
TEST(TiffRows, UnevenBandsAcrossStripEnds) {
  test::TempDir dir;
  const std::string path = dir.file("bands.tif");
  write_tiff_file(path, {.width = 21, .height = 40, .rows_per_strip = 6, .compression = COMPRESSION_LZW});
  const auto whole = test::decode_whole(kTiffRows, path);
  ASSERT_TRUE(whole);
  auto rows = test::open_rows(kTiffRows, path);
  ASSERT_TRUE(rows);
  RowSource& source = **rows;
  auto image = RasterImage::create(source.width(), source.height(), source.layout());
  ASSERT_TRUE(image);
  std::uint32_t y = 0;
  for (const std::uint32_t band : {3u, 4u, 11u, 1u, 6u, 9u, 6u}) {
    std::vector<std::uint8_t*> pointers;
    for (std::uint32_t r = y; r < y + band; ++r) {
      pointers.push_back(image->row(r));
    }
    ASSERT_TRUE(source.read_rows(pointers));
    y += band;
  }
  ASSERT_EQ(y, source.height());
  ASSERT_TRUE(source.finish());
  EXPECT_TRUE(std::equal(image->bytes().begin(), image->bytes().end(), whole->image.bytes().begin()));
}

TEST(TiffRows, TheSizeLimitIsCheckedAtOpen) {
  test::TempDir dir;
  const TiffSpec spec{.width = 30, .height = 20, .samples = 4, .rows_per_strip = 7};
  // Strips stream: reading holds one (7 rows) decoded and its coded bytes;
  // tiles are decoded whole.
  for (const std::string file : {"limit.tif", "tiled.tif"}) {
    TiffSpec written = spec;
    written.tiled = file == "tiled.tif";
    write_tiff_file(dir.file(file), written);
    SCOPED_TRACE(file);
    const std::uint64_t held = written.tiled ? 30 * 20 * 4 : 2 * 7 * 30 * 4;
    const auto refused = test::open_rows(kTiffRows, dir.file(file), {.max_source_bytes = held - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::Image);
    EXPECT_EQ(refused.error().message,
              "Memory limit exceeded: reading this source needs " + std::to_string(held) +
                  " bytes, more than the source memory limit of " + std::to_string(held - 1) +
                  " bytes (raise it with --max-source-memory)");
    EXPECT_TRUE(test::open_rows(kTiffRows, dir.file(file), {.max_source_bytes = held}));
    if (written.tiled) {
      test::expect_same_as_whole(kTiffRows, dir.file(file), "at the limit", {.max_source_bytes = held});
    }
  }
}

TEST(TiffRows, ADamagedStripFailsWhenItsRowsAreReadAndEveryLaterReadFailsTheSame) {
  test::TempDir dir;
  const struct {
    const char* name;
    TiffSpec spec;
    // An uncompressed strip with fewer bytes than its rows is found at open
    // (the strips are read in place only when every one lies whole in the
    // file) and the file is decoded whole, so it fails there.
    bool streams = true;
  } cases[] = {
      {"short uncompressed strip", {.width = 19, .height = 35, .rows_per_strip = 5, .damage = Damage::ShortStrip},
       false},
      {"garbage in a deflate strip",
       {.width = 19,
        .height = 35,
        .rows_per_strip = 5,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .damage = Damage::GarbageStrip}},
      {"garbage in an LZW strip",
       {.width = 19,
        .height = 35,
        .rows_per_strip = 5,
        .compression = COMPRESSION_LZW,
        .damage = Damage::GarbageStrip}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.tif");
    write_tiff_file(path, c.spec);
    const auto whole = test::decode_whole(kTiffRows, path);
    ASSERT_FALSE(whole);
    test::expect_same_as_whole(kTiffRows, path, c.name);

    auto rows = test::open_rows(kTiffRows, path);
    if (!c.streams) {
      ASSERT_FALSE(rows);
      EXPECT_EQ(rows.error(), whole.error());
      continue;
    }
    ASSERT_TRUE(rows) << rows.error().message;
    const RowsRead read = read_one_by_one(**rows);
    EXPECT_EQ(read.good, 15u);  // the strips before the middle one (of seven)
    ASSERT_FALSE(read.last);
    EXPECT_EQ(read.last.error().kind, whole.error().kind);
    EXPECT_EQ(read.last.error().message, whole.error().message);
    const RowsRead again = read_one_by_one(**rows);
    EXPECT_EQ(again.good, 0u);
    ASSERT_FALSE(again.last);
    EXPECT_EQ(again.last.error().message, whole.error().message);
  }
}

// libtiff takes a Deflate strip that runs on past its end, though its inflater
// leaves the strip's tail unwritten; a floating-point predictor then runs over
// that tail. The whole image starts zeroed while the row source's strip buffer
// holds the strip before: both must read what the file leaves out as zeros.
TEST(TiffRows, ADeflateStripThatRunsOnDecodesAsTheWholeDecoderDoes) {
  test::TempDir dir;
  const TiffSpec rgba_float{.width = 6,
                            .height = 5,
                            .samples = 4,
                            .bits = 32,
                            .sample_format = SAMPLEFORMAT_IEEEFP,
                            .extra = EXTRASAMPLE_ASSOCALPHA,
                            .rows_per_strip = 1,
                            .compression = COMPRESSION_ADOBE_DEFLATE,
                            .damage = Damage::RunsOn};
  const struct {
    const char* name;
    TiffSpec spec;
  } cases[] = {
      {"float RGBA, associated alpha", rgba_float},
      {"the same, floating-point predictor", [&] {
         TiffSpec spec = rgba_float;
         spec.predictor = PREDICTOR_FLOATINGPOINT;
         return spec;
       }()},
      {"RGB 8-bit, two rows a strip",
       {.width = 9, .height = 8, .rows_per_strip = 2, .compression = COMPRESSION_ADOBE_DEFLATE,
        .damage = Damage::RunsOn}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("short.tif");
    write_tiff_file(path, c.spec);
    ASSERT_TRUE(test::decode_whole(kTiffRows, path)) << c.name;
    test::expect_same_as_whole(kTiffRows, path, c.name);
  }
  // A file a fuzzer found: 3×2 float RGBA, associated alpha, predictor 3,
  // whose second strip runs on, its checksum wrong.
  test::expect_same_as_whole(kTiffRows, ORLAVO_FIXTURES_DIR "/../fuzz/regressions/banded_tiff_fuzzer/deflate-strip-inflates-short",
                       "the fuzzer's file");
}

TEST(TiffRows, ACutFileFailsAsTheWholeDecoderDoes) {
  test::TempDir dir;
  const std::string source = dir.file("source.tif");
  write_tiff_file(source, {.width = 40, .height = 30, .rows_per_strip = 4, .compression = COMPRESSION_LZW});
  const Bytes bytes = test::read_file_bytes(source);
  for (const std::size_t keep : {std::size_t{0}, std::size_t{5}, std::size_t{12}, bytes.size() / 3, bytes.size() / 2,
                                 bytes.size() - 40, bytes.size() - 1}) {
    const std::string path = dir.file("cut.tif");
    test::write_file_bytes(path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    test::expect_same_as_whole(kTiffRows, path, "cut to " + std::to_string(keep));
  }
}

}  // namespace
}  // namespace orlavo::bleed
