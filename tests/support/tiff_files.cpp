/*
 * Makes TIFF test files through libtiff and hands them back as bytes together with a name and the
 * way a reader should take them. write_tiff_file sets the tags a TiffSpec asks for, then walks
 * planes, rows of blocks and blocks, filling each buffer from a formula of position and sample, so
 * a test can work out the pixels it should read. One strip can be replaced by raw bytes that do
 * not match its tags. tiff_made_files runs a table of specs through that writer, reusing one
 * temporary path and reading each file into memory before the next overwrites it.
 */
#include "support/tiff_files.hpp"

#include <cstring>

#include "support/temp_dir.hpp"

namespace orlavo::test {

namespace {

// How many samples of a pixel carry colour; a sample after them is treated as alpha. Four samples
// in RGB therefore mean one alpha, while four in a separated (CMYK) picture mean none. Gray falls
// to the default of 1.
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
  // The remainder term keeps rows from being plain shifted copies of each other. For x 1, y 2, c 0
  // it gives 37 + 182 + 0 + 11 + 2 = 232.
  const std::uint32_t value = 37 * x + 91 * y + 53 * c + 11 + (x * y) % 7;
  const bool has_alpha = spec.samples > colour_samples(spec);
  if (spec.sample_format == SAMPLEFORMAT_IEEEFP) {
    // Dividing by 250 after taking the remainder by 251 keeps the float within 0 and 1, both ends
    // included.
    const float f = static_cast<float>(value % 251) / 250.0f;
    if (spec.bits == 16) {
      return 0x3000u + value % 0x800u;  // half floats between 0.125 and 0.5
    }
    std::uint32_t word = 0;
    // The caller passes samples around as 32-bit words, so a float travels as its bit pattern; a
    // cast would round it to a whole number.
    std::memcpy(&word, &f, sizeof word);
    return word;
  }
  // The largest value of an integer sample, which bounds the remainder on the next line to 0 to
  // 65535 or 0 to 255.
  const std::uint32_t full = spec.bits == 16 ? 65535 : 255;
  const std::uint32_t alpha = (value * 7 + 3) % (full + 1);
  if (has_alpha && c == colour_samples(spec)) {
    return alpha;
  }
  // The formula alone stays small in a small picture, so 16-bit samples are multiplied to reach
  // the high byte too: 232 becomes 61016.
  const std::uint32_t colour = spec.bits == 16 ? value * 263 % 65536 : value % 256;
  if (has_alpha && spec.extra == EXTRASAMPLE_ASSOCALPHA) {
    return colour % (alpha + 1);
  }
  return colour;
}

// Stores the low 1, 2 or 4 bytes of `value` in the machine's own byte order, which is what
// libtiff's encoded writes expect. The bytes at `out` need no alignment, because the wider cases
// go through memcpy.
void put_sample(const TiffSpec& spec, std::uint32_t value, std::uint8_t* out) {
  if (spec.bits == 8) {
    *out = static_cast<std::uint8_t>(value);
  } else if (spec.bits == 16) {
    // Narrowed first, so that the copy takes the low half of the value on a big-endian machine as
    // well.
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
  // A separate plane holds one sample a pixel; an interleaved block holds them all side by side.
  const std::uint16_t count = plane < 0 ? spec.samples : std::uint16_t{1};
  // The vector starts zeroed, and that is the padding: the loops below simply never reach the
  // places outside the image.
  Bytes block(std::size_t{width} * height * count * bytes);
  // The loops stop at the image's edge, but the offsets keep the full block width as their stride.
  // In a picture 40 wide, the tile at left 32 gets 8 columns of samples and 8 of zeros.
  for (std::uint32_t y = 0; y < height && top + y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < width && left + x < spec.width; ++x) {
      for (std::uint16_t c = 0; c < count; ++c) {
        // In a separate plane the plane's number is the sample's number, so both layouts hold the
        // same picture.
        const auto sample = static_cast<std::uint16_t>(plane < 0 ? c : plane);
        // For an interleaved 8-bit RGB block 37 wide, x 2, y 1, c 1 lands at byte (37 + 2) * 3 + 1
        // = 118.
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
  // Gives back empty bytes when the scratch file cannot be opened, here or for reading below.
  TIFF* tif = TIFFOpen(scratch.c_str(), "w");
  if (tif == nullptr) {
    return {};
  }
  // One row as wide as the data is long puts the whole input into a single strip, so the
  // compressed bytes form one stream.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(data.size()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  // libtiff takes a buffer it may change while encoding, so it gets a copy and not the caller's
  // const data.
  Bytes row = data;
  TIFFWriteEncodedStrip(tif, 0, row.data(), static_cast<tmsize_t>(row.size()));
  // Closing writes the directory with the strip's offset and size; the reopening below depends on
  // it.
  TIFFClose(tif);
  tif = TIFFOpen(scratch.c_str(), "r");
  if (tif == nullptr) {
    return {};
  }
  // The raw size is that of the compressed bytes in the file, and the raw read copies them without
  // inflating.
  Bytes raw(static_cast<std::size_t>(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(tif);
  return raw;
}

// One row of the table in tiff_made_files. `streams` is passed on as the last member of the
// MadeFile and is false for the kinds that are decoded whole.
struct Variant {
  std::string name;
  TiffSpec spec;
  bool streams = true;
};

// Bytes from a formula, not a profile that could be parsed: libtiff stores the tag's content as it
// is, so a test can check that it comes through unchanged.
Bytes some_profile() {
  Bytes profile(300);
  for (std::size_t i = 0; i < profile.size(); ++i) {
    profile[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  return profile;
}

}  // namespace

void write_tiff_file(const std::string& path, const TiffSpec& spec) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A failed assertion returns from this function, not from the caller, which goes on with
  // whatever is at the path.
  ASSERT_NE(tif, nullptr) << path;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sample_format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  if (spec.predictor != PREDICTOR_NONE) {
    // The predictor belongs to the codec, so libtiff knows this tag once the compression has been
    // set; the order of the two matters.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
  }
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  // Declares one extra sample, and just when the pixel has more samples than its colour needs.
  if (spec.samples > colour_samples(spec)) {
    const std::uint16_t extra[] = {spec.extra};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (spec.orientation != 0) {
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  }
  if (!spec.icc_profile.empty()) {
    // TIFFSetField is variadic, so the count must have exactly the width libtiff reads, hence the
    // cast. libtiff keeps its own copy of the bytes.
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(spec.icc_profile.size()), spec.icc_profile.data());
  }
  // Tiles are 16 by 16, as TIFF wants tile sides in multiples of 16. For strips, 0 rows means the
  // full height.
  const std::uint32_t block_height = spec.tiled ? 16 : spec.rows_per_strip == 0 ? spec.height : spec.rows_per_strip;
  const std::uint32_t block_width = spec.tiled ? 16 : spec.width;
  if (spec.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, block_width);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, block_height);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, block_height);
  }
  const int planes = spec.separate_planes ? spec.samples : 1;
  // Strips in one plane, rounded up: 30 rows at 7 a strip give 36 / 7 = 5, so the middle one is
  // number 2. libtiff numbers the strips of later planes onward from there, so damage falls in the
  // first plane.
  const std::uint32_t strips = (spec.height + block_height - 1) / block_height;
  bool written = true;
  for (int plane = 0; plane < planes; ++plane) {
    for (std::uint32_t top = 0; top < spec.height; top += block_height) {
      for (std::uint32_t left = 0; left < spec.width; left += block_width) {
        const int which = spec.separate_planes ? plane : -1;
        // The last strip holds just the rows that are left, while a tile keeps its full size and
        // is padded.
        const std::uint32_t rows = spec.tiled ? block_height : std::min(block_height, spec.height - top);
        Bytes block = block_of(spec, left, top, block_width, rows, which);
        const auto sample = static_cast<std::uint16_t>(plane);
        if (spec.tiled) {
          // After the first failed write `written` stays false and the later writes are skipped,
          // but the loops still end and the file is still closed.
          written = written && TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, sample), block.data(),
                                                    static_cast<tmsize_t>(block.size())) >= 0;
          continue;
        }
        const std::uint32_t strip = TIFFComputeStrip(tif, top, sample);
        if (spec.damage == Damage::ShortStrip && strip == strips / 2) {
          // Half of the strip's bytes, stored raw: a strip of 20 by 17 RGB pixels needs 1020 bytes
          // and gets 510.
          const auto half = static_cast<tmsize_t>(block.size() / 2);
          written = written && TIFFWriteRawStrip(tif, strip, block.data(), half) >= 0;
        } else if (spec.damage == Damage::RunsOn && strip == strips / 2) {
          // Inflates to 40 bytes more than the strip holds, all of one value. The data is Deflate
          // whatever the spec says, so this damage goes with a Deflate spec. The scratch file
          // stays beside the output.
          const Bytes raw = deflated(Bytes(block.size() + 40, 0x5a), path + ".deflated.tif");
          written = written && TIFFWriteRawStrip(tif, strip, const_cast<std::uint8_t*>(raw.data()),
                                                 static_cast<tmsize_t>(raw.size())) >= 0;
        } else if (spec.damage == Damage::GarbageStrip && strip == strips / 2) {
          // As long as the unpacked strip, and written without the codec, so a compressed spec's
          // decoder meets bytes no encoder made.
          std::fill(block.begin(), block.end(), std::uint8_t{0xa7});
          written = written && TIFFWriteRawStrip(tif, strip, block.data(), static_cast<tmsize_t>(block.size())) >= 0;
        } else {
          const auto size = static_cast<tmsize_t>(block.size());
          written = written && TIFFWriteEncodedStrip(tif, strip, block.data(), size) >= 0;
        }
      }
    }
  }
  // Closed before the assertion, which would return and leave the file open.
  TIFFClose(tif);
  ASSERT_TRUE(written) << "libtiff refused to write " << path;
}

std::vector<MadeFile> tiff_made_files() {
  // Designated initialisers must follow the order in which TiffSpec declares its fields. What a
  // row leaves out keeps its default: three samples of 8 bits, RGB, uncompressed, every row in one
  // strip.
  const Variant variants[] = {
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
  std::vector<MadeFile> files;
  // Lives for the whole loop, since each variant is written to the same name in it.
  TempDir dir;
  for (const Variant& variant : variants) {
    write_tiff_file(dir.file("made.tif"), variant.spec);
    // Read before the next round, whose opening for writing truncates the file.
    const auto bytes = read_file_bytes(dir.file("made.tif"));
    files.push_back({variant.name, {bytes.begin(), bytes.end()}, variant.streams});
  }
  return files;
}

}  // namespace orlavo::test
