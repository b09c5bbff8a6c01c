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
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- TIFF files written by libtiff -----------------------------------------------

// RunsOn: a Deflate strip whose data goes on past the strip's end in one
// long repeat, which libtiff accepts though its inflater stops before the
// repeat and leaves the rest of the strip unwritten.
enum class Damage { None, ShortStrip, GarbageStrip, RunsOn };

struct TiffSpec {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t samples = 3;
  std::uint16_t bits = 8;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;  // the kind of the sample after the colour, when there is one
  std::uint32_t rows_per_strip = 0;              // 0: every row in one strip
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t predictor = PREDICTOR_NONE;
  bool tiled = false;
  bool separate_planes = false;
  std::uint16_t orientation = 0;  // 0: no tag
  Bytes icc_profile = {};
  Damage damage = Damage::None;  // done to the middle strip
};

std::uint16_t colour_samples(const TiffSpec& spec) {
  switch (spec.photometric) {
    case PHOTOMETRIC_RGB: return 3;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 1;
  }
}

// Every sample, uneven enough to use the compressor's dictionary and the
// odd values of alpha. Associated colour never exceeds its alpha.
std::uint32_t sample_of(const TiffSpec& spec, std::uint32_t x, std::uint32_t y, std::uint16_t c) {
  const std::uint32_t value = 37 * x + 91 * y + 53 * c + 11 + (x * y) % 7;
  const bool has_alpha = spec.samples > colour_samples(spec);
  if (spec.sample_format == SAMPLEFORMAT_IEEEFP) {
    const float f = static_cast<float>(value % 251) / 250.0f;
    if (spec.bits == 16) {
      return 0x3000u + value % 0x800u;  // half floats between 0.125 and 0.5
    }
    std::uint32_t word = 0;
    std::memcpy(&word, &f, sizeof word);
    return word;
  }
  const std::uint32_t full = spec.bits == 16 ? 65535 : 255;
  const std::uint32_t alpha = (value * 7 + 3) % (full + 1);
  if (has_alpha && c == colour_samples(spec)) {
    return alpha;
  }
  const std::uint32_t colour = spec.bits == 16 ? value * 263 % 65536 : value % 256;
  if (has_alpha && spec.extra == EXTRASAMPLE_ASSOCALPHA) {
    return colour % (alpha + 1);
  }
  return colour;
}

void put_sample(const TiffSpec& spec, std::uint32_t value, std::uint8_t* out) {
  if (spec.bits == 8) {
    *out = static_cast<std::uint8_t>(value);
  } else if (spec.bits == 16) {
    const auto v16 = static_cast<std::uint16_t>(value);
    std::memcpy(out, &v16, 2);
  } else {
    std::memcpy(out, &value, 4);
  }
}

// The samples of the block at (left, top), `width` × `height`, of one plane
// (or of every sample, plane -1), padded with zeros outside the image.
Bytes block_of(const TiffSpec& spec, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
               int plane) {
  const std::size_t bytes = spec.bits / 8u;
  const std::uint16_t count = plane < 0 ? spec.samples : std::uint16_t{1};
  Bytes block(std::size_t{width} * height * count * bytes);
  for (std::uint32_t y = 0; y < height && top + y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < width && left + x < spec.width; ++x) {
      for (std::uint16_t c = 0; c < count; ++c) {
        const auto sample = static_cast<std::uint16_t>(plane < 0 ? c : plane);
        put_sample(spec, sample_of(spec, left + x, top + y, sample),
                   block.data() + ((std::size_t{y} * width + x) * count + c) * bytes);
      }
    }
  }
  return block;
}

// `data` compressed as libtiff compresses a Deflate strip (a one-strip gray
// file is written to `scratch` for it).
Bytes deflated(const Bytes& data, const std::string& scratch) {
  TIFF* tif = TIFFOpen(scratch.c_str(), "w");
  if (tif == nullptr) {
    return {};
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(data.size()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  Bytes row = data;
  TIFFWriteEncodedStrip(tif, 0, row.data(), static_cast<tmsize_t>(row.size()));
  TIFFClose(tif);
  tif = TIFFOpen(scratch.c_str(), "r");
  if (tif == nullptr) {
    return {};
  }
  Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

void write_tiff_file(const std::string& path, const TiffSpec& spec) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr) << path;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  if (spec.predictor != PREDICTOR_NONE) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (spec.samples > colour_samples(spec)) {
    const std::uint16_t extra[] = {spec.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (spec.orientation != 0) {
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  }
  if (!spec.icc_profile.empty()) {
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc_profile.size()), spec.icc_profile.data());
  }
  const std::uint32_t block_height = spec.tiled ? 16 : spec.rows_per_strip == 0 ? spec.height : spec.rows_per_strip;
  const std::uint32_t block_width = spec.tiled ? 16 : spec.width;
  if (spec.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, block_width);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, block_height);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, block_height);
  }
  const int planes = spec.separate_planes ? spec.samples : 1;
  const std::uint32_t strips = (spec.height + block_height - 1) / block_height;
  bool written = true;
  for (int plane = 0; plane < planes; ++plane) {
    for (std::uint32_t top = 0; top < spec.height; top += block_height) {
      for (std::uint32_t left = 0; left < spec.width; left += block_width) {
        const int which = spec.separate_planes ? plane : -1;
        const std::uint32_t rows = spec.tiled ? block_height : std::min(block_height, spec.height - top);
        Bytes block = block_of(spec, left, top, block_width, rows, which);
        const auto sample = static_cast<std::uint16_t>(plane);
        if (spec.tiled) {
          written = written && TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, sample), block.data(),
                                                    static_cast<tmsize_t>(block.size())) >= 0;
          continue;
        }
        const std::uint32_t strip = TIFFComputeStrip(tif, top, sample);
        if (spec.damage == Damage::ShortStrip && strip == strips / 2) {
          const auto half = static_cast<tmsize_t>(block.size() / 2);
          written = written && TIFFWriteRawStrip(tif, strip, block.data(), half) >= 0;
        } else if (spec.damage == Damage::RunsOn && strip == strips / 2) {
          const Bytes raw = deflated(Bytes(block.size() + 40, 0x5a), path + ".deflated.tif");
          written = written && TIFFWriteRawStrip(tif, strip, const_cast<std::uint8_t*>(raw.data()),
                                                 static_cast<tmsize_t>(raw.size())) >= 0;
        } else if (spec.damage == Damage::GarbageStrip && strip == strips / 2) {
          std::fill(block.begin(), block.end(), std::uint8_t{0xa7});
          written = written && TIFFWriteRawStrip(tif, strip, block.data(), static_cast<tmsize_t>(block.size())) >= 0;
        } else {
          const auto size = static_cast<tmsize_t>(block.size());
          written = written && TIFFWriteEncodedStrip(tif, strip, block.data(), size) >= 0;
        }
      }
    }
  }
  TIFFClose(tif);
  ASSERT_TRUE(written) << "libtiff refused to write " << path;
}

// --- decoding both ways ----------------------------------------------------------

using test::Decoded;

Result<Decoded> decode_whole(const std::string& path, const DecodeLimits& limits = {}) {
  return test::decode_whole_with([](SourceFile& file) { return decode_tiff(file); }, path, limits);
}

Result<std::unique_ptr<RowSource>> open_rows(const std::string& path, const DecodeLimits& limits = {}) {
  return test::open_rows_with([](SourceFile file) { return open_tiff_rows(std::move(file)); }, path, limits);
}

// Every row, `band` rows to a read_rows call, then finish.
Result<Decoded> decode_by_rows(const std::string& path, std::uint32_t band, const DecodeLimits& limits = {}) {
  auto rows = open_rows(path, limits);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return test::read_in_bands(**rows, band);
}

// Read in bands of 1, 5 and all rows, the file gives what decode_tiff gives, or fails as it does.
void expect_same_as_whole(const std::string& path, const std::string& what, const DecodeLimits& limits = {}) {
  const auto whole = decode_whole(path, limits);
  for (const std::uint32_t band : {1u, 5u, 0x7fffffffu}) {
    SCOPED_TRACE(what + ", bands of " + std::to_string(band));
    const auto rows = decode_by_rows(path, band, limits);
    ASSERT_EQ(whole.has_value(), rows.has_value()) << (whole ? rows.error() : whole.error()).message;
    if (!whole) {
      EXPECT_EQ(rows.error().kind, whole.error().kind);
      EXPECT_EQ(rows.error().message, whole.error().message);
      continue;
    }
    ASSERT_EQ(rows->image.width(), whole->image.width());
    ASSERT_EQ(rows->image.height(), whole->image.height());
    ASSERT_EQ(layout_name(rows->image.layout()), layout_name(whole->image.layout()));
    EXPECT_TRUE(std::equal(rows->image.bytes().begin(), rows->image.bytes().end(), whole->image.bytes().begin()));
    EXPECT_EQ(rows->icc_profile, whole->icc_profile);
  }
}

// A source that is one image in memory hands it over; a streamed one does not.
bool decoded_whole_at_open(const std::string& path) {
  auto rows = open_rows(path);
  return rows && (*rows)->take_image().has_value();
}

struct Variant {
  std::string name;
  TiffSpec spec;
  bool streams = true;
};

Bytes some_profile() {
  Bytes profile(300);
  for (std::size_t i = 0; i < profile.size(); ++i) {
    profile[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  return profile;
}

std::vector<Variant> variants() {
  return {
      {"RGB 8-bit, one row a strip", {.width = 37, .height = 23, .rows_per_strip = 1}},
      {"RGB 8-bit, seven rows a strip, odd width", {.width = 41, .height = 30, .rows_per_strip = 7}},
      {"RGB 8-bit, one strip", {.width = 20, .height = 17}},
      {"RGB 8-bit, LZW", {.width = 33, .height = 29, .rows_per_strip = 7, .compression = COMPRESSION_LZW}},
      {"RGB 8-bit, deflate, ICC profile, orientation tag 1",
       {.width = 25,
        .height = 19,
        .rows_per_strip = 4,
        .compression = COMPRESSION_ADOBE_DEFLATE,
        .orientation = ORIENTATION_TOPLEFT,
        .icc_profile = some_profile()}},
      {"RGBA 8-bit, straight alpha", {.width = 31, .height = 14, .samples = 4, .rows_per_strip = 7}},
      {"RGBA 8-bit, associated alpha",
       {.width = 29, .height = 21, .samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA, .rows_per_strip = 7}},
      {"RGBA 16-bit, associated alpha, deflate",
       {.width = 15,
        .height = 12,
        .samples = 4,
        .bits = 16,
        .extra = EXTRASAMPLE_ASSOCALPHA,
        .rows_per_strip = 5,
        .compression = COMPRESSION_ADOBE_DEFLATE}},
      {"RGB 16-bit", {.width = 19, .height = 13, .bits = 16, .rows_per_strip = 7}},
      {"gray 8-bit",
       {.width = 23, .height = 16, .samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rows_per_strip = 1}},
      {"gray-alpha 16-bit, associated",
       {.width = 9,
        .height = 11,
        .samples = 2,
        .bits = 16,
        .photometric = PHOTOMETRIC_MINISBLACK,
        .extra = EXTRASAMPLE_ASSOCALPHA,
        .rows_per_strip = 3}},
      {"RGBA 32-bit float, associated alpha",
       {.width = 7,
        .height = 9,
        .samples = 4,
        .bits = 32,
        .sample_format = SAMPLEFORMAT_IEEEFP,
        .extra = EXTRASAMPLE_ASSOCALPHA,
        .rows_per_strip = 2}},
      {"one column", {.width = 1, .height = 33, .rows_per_strip = 7}},
      {"one row", {.width = 57, .height = 1}},
      // Decoded whole: what the strip-by-strip path does not take.
      {"RGB 8-bit in tiles", {.width = 40, .height = 35, .tiled = true}, false},
      {"RGB 8-bit, orientation 6", {.width = 13, .height = 9, .rows_per_strip = 4, .orientation = 6}, false},
      {"RGBA 8-bit, orientation 3", {.width = 13, .height = 9, .samples = 4, .rows_per_strip = 4, .orientation = 3},
       false},
      {"RGB 8-bit, separate planes", {.width = 17, .height = 12, .rows_per_strip = 5, .separate_planes = true}, false},
      {"float gray, repeated into RGB",
       {.width = 11, .height = 6, .samples = 1, .bits = 32, .sample_format = SAMPLEFORMAT_IEEEFP,
        .photometric = PHOTOMETRIC_MINISBLACK, .rows_per_strip = 2},
       false},
      {"RGB half float",
       {.width = 10, .height = 7, .bits = 16, .sample_format = SAMPLEFORMAT_IEEEFP, .rows_per_strip = 3},
       false},
      {"CMYK, through the RGBA reader",
       {.width = 12, .height = 10, .samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .rows_per_strip = 3}, false},
  };
}

TEST(TiffRows, EveryVariantDecodesAsTheWholeDecoderDoes) {
  test::TempDir dir;
  for (const Variant& variant : variants()) {
    const std::string path = dir.file("variant.tif");
    write_tiff_file(path, variant.spec);
    expect_same_as_whole(path, variant.name);
    EXPECT_EQ(decoded_whole_at_open(path), !variant.streams) << variant.name;
  }
}

// The source's own strip buffer is the only place rows are kept: asking for
// rows across strip ends, in uneven bands, must not skip or repeat one.
TEST(TiffRows, UnevenBandsAcrossStripEnds) {
  test::TempDir dir;
  const std::string path = dir.file("bands.tif");
  write_tiff_file(path, {.width = 21, .height = 40, .rows_per_strip = 6, .compression = COMPRESSION_LZW});
  const auto whole = decode_whole(path);
  ASSERT_TRUE(whole);
  auto rows = open_rows(path);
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
    const auto refused = open_rows(dir.file(file), {.max_source_bytes = held - 1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FailureKind::Image);
    EXPECT_EQ(refused.error().message,
              "Memory limit exceeded: reading this source needs " + std::to_string(held) +
                  " bytes, more than the source memory limit of " + std::to_string(held - 1) +
                  " bytes (raise it with --max-source-memory)");
    EXPECT_TRUE(open_rows(dir.file(file), {.max_source_bytes = held}));
    if (written.tiled) {
      expect_same_as_whole(dir.file(file), "at the limit", {.max_source_bytes = held});
    }
  }
}

// Rows read one at a time until one fails or none is left: how many came,
// and the last read's result.
struct RowsRead {
  std::uint32_t good = 0;
  Result<void> last;
};

RowsRead read_one_by_one(RowSource& source) {
  std::vector<std::uint8_t> row(source.row_bytes());
  std::uint8_t* const one[] = {row.data()};
  RowsRead result;
  while (result.good < source.height() && (result.last = source.read_rows(one))) {
    ++result.good;
  }
  return result;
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
    const auto whole = decode_whole(path);
    ASSERT_FALSE(whole);
    expect_same_as_whole(path, c.name);

    auto rows = open_rows(path);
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
    ASSERT_TRUE(decode_whole(path)) << c.name;
    expect_same_as_whole(path, c.name);
  }
  // A file a fuzzer found: 3×2 float RGBA, associated alpha, predictor 3,
  // whose second strip runs on, its checksum wrong.
  expect_same_as_whole(ORLAVO_FIXTURES_DIR "/../fuzz/regressions/banded_tiff_fuzzer/deflate-strip-inflates-short",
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
    expect_same_as_whole(path, "cut to " + std::to_string(keep));
  }
}

}  // namespace
}  // namespace orlavo::bleed
