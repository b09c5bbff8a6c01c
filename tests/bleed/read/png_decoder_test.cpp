// The PNG decoder, driven through load_source on real files: layouts and exact
// samples for every colour type and bit depth, damaged files, and the
// decoded-size limit against the header-only size read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bleed/read/decoders.hpp"
#include "bleed/formats/load_source.hpp"
#include "support/memory_refusal.hpp"
#include "support/decoder_checks.hpp"
#include "support/png_chunks.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {

// Runs the PNG decoder over files built chunk by chunk and over stored fixtures, and checks either
// the exact samples or the exact failure. Bytes go to disk and through load_source, in several
// tests also straight from memory through decode_png_bytes, and the header-only size read is held
// against the same files. Small helpers turn each outcome into something EXPECT_EQ can compare:
// samples widened to unsigned, or a Failure. PrintTo makes gtest show a failure's kind and message
// on a mismatch; gtest finds it by argument-dependent lookup, so it stays outside the unnamed
// namespace. Tests that write files use their own temporary directory, so they can run in any
// order.
void PrintTo(const Failure& failure, std::ostream* out) {
  *out << kind_name(failure.kind) << " \"" << failure.message << "\"";
}

namespace {

using test::Bytes;
using test::kPngGray;
using test::kPngGrayAlpha;
using test::kPngPalette;
using test::kPngRgb;
using test::kPngRgba;
using test::PngParts;

// One text serves every input that ends too early, from an empty file to one cut in the last CRC.
// Tests compare it in full, so rewording the decoder's message means changing it here too.
constexpr const char* kTruncated = "Unexpected end of PNG data";

// The failure, or a general one that says the call succeeded.
template <class T>
Failure failure_of(const Result<T>& result) {
  // error() may only be called on a failed result. The substitute failure lets a call that wrongly
  // succeeds show up as an ordinary mismatch in EXPECT_EQ.
  return result ? general_failure("(no failure)") : result.error();
}

// Widens 8-bit and 16-bit samples to unsigned, so that one type of expected list fits both depths
// and a mismatch prints numbers instead of characters.
std::vector<unsigned> samples_of(const RasterImage& image) {
  // The element type asked of samples() has to agree with the layout; whatever is not U16 is read
  // as bytes.
  if (sample_type(image.layout()) == SampleType::U16) {
    const auto s = image.samples<std::uint16_t>();
    return {s.begin(), s.end()};
  }
  const auto s = image.samples<std::uint8_t>();
  return {s.begin(), s.end()};
}

// Gives the bytes a real path, since load_source works on files. The name needs a PNG extension:
// JPEG bytes called photo.png still reach the PNG decoder. The file stays in dir after the call,
// and the memory limit test reads its size from there afterwards.
Result<RasterImage> load_bytes(const test::TempDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.file(name);
  test::write_file_bytes(path, bytes);
  return load_source(path);
}

// Passes a failure to open on unchanged, so callers see one Result whether opening or reading the
// header failed.
Result<ImageSize> size_of_file(const std::string& path) {
  auto file = SourceFile::open(path);
  if (!file) {
    return std::unexpected(file.error());
  }
  return read_png_size(*file);
}

// Searches for the four type letters instead of walking the chunks, so the first match counts,
// wherever it lies. The type must be present: a miss gives png.size() - 4. In any PNG the letters
// IHDR stand at offset 12, so the result for them is 8.
std::size_t find_chunk(const Bytes& png, std::string_view type) {
  const auto at = std::search(png.begin(), png.end(), type.begin(), type.end());
  return static_cast<std::size_t>(at - png.begin()) - 4;  // start of the chunk's length field
}

// Gray below 8 bits is stretched to the full byte range: times 255 for 1 bit, 85 for 2 bits, 17
// for 4 bits. A transparent value is matched before that stretching: 4-bit gray 3 with tRNS 3
// becomes 51 with alpha 0, while 4 becomes 68 with alpha 255. Palette entries past the end of tRNS
// are opaque. Rows longer than a byte, such as ten 1-bit pixels, end in padding bits that must not
// leak into the next row.
TEST(DecodePng, EveryColourTypeAndBitDepthDecodesToItsLayoutWithExactSamples) {
  const struct {
    const char* name;
    // Width, height, bit depth, colour type, extra chunks, then the samples as stored, before any
    // expansion. For palette images those are indexes.
    PngParts parts;
    PixelLayout layout;
    std::vector<unsigned> decoded;
  } cases[] = {
      {"gray 1-bit, a row longer than one byte",
       {10, 2, 1, kPngGray, {}, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1}},
       PixelLayout::Gray8,
       {255, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 255}},
      {"gray 2-bit", {5, 1, 2, kPngGray, {}, {0, 1, 2, 3, 2}}, PixelLayout::Gray8, {0, 85, 170, 255, 170}},
      {"gray 4-bit", {3, 1, 4, kPngGray, {}, {0, 7, 15}}, PixelLayout::Gray8, {0, 119, 255}},
      {"gray 8-bit", {3, 1, 8, kPngGray, {}, {0, 128, 255}}, PixelLayout::Gray8, {0, 128, 255}},
      {"gray 16-bit", {3, 1, 16, kPngGray, {}, {0x0102, 0xfffe, 0x8001}}, PixelLayout::Gray16,
       {0x0102, 0xfffe, 0x8001}},
      {"gray 8-bit with a transparent gray value",
       {3, 1, 8, kPngGray, {{"tRNS", {0, 7}}}, {7, 8, 255}},
       PixelLayout::GrayAlpha8,
       {7, 0, 8, 255, 255, 255}},
      {"gray 4-bit with a transparent gray value",
       {3, 1, 4, kPngGray, {{"tRNS", {0, 3}}}, {3, 4, 15}},
       PixelLayout::GrayAlpha8,
       {51, 0, 68, 255, 255, 255}},
      {"gray-alpha 8-bit", {2, 1, 8, kPngGrayAlpha, {}, {10, 0, 200, 255}}, PixelLayout::GrayAlpha8,
       {10, 0, 200, 255}},
      {"gray-alpha 16-bit", {2, 1, 16, kPngGrayAlpha, {}, {0x1234, 0, 0xfedc, 0xffff}}, PixelLayout::GrayAlpha16,
       {0x1234, 0, 0xfedc, 0xffff}},
      {"rgb 8-bit", {2, 1, 8, kPngRgb, {}, {1, 2, 3, 250, 251, 252}}, PixelLayout::Rgb8, {1, 2, 3, 250, 251, 252}},
      {"rgb 16-bit", {2, 1, 16, kPngRgb, {}, {0x0102, 0x0304, 0x0506, 0xfffe, 0x8000, 0x00ff}}, PixelLayout::Rgb16,
       {0x0102, 0x0304, 0x0506, 0xfffe, 0x8000, 0x00ff}},
      {"rgb 8-bit with a transparent colour",
       {2, 1, 8, kPngRgb, {{"tRNS", {0, 4, 0, 5, 0, 6}}}, {1, 2, 3, 4, 5, 6}},
       PixelLayout::Rgba8,
       {1, 2, 3, 255, 4, 5, 6, 0}},
      {"rgb 16-bit with a transparent colour",
       {2, 1, 16, kPngRgb, {{"tRNS", {1, 2, 3, 4, 5, 6}}}, {0x0102, 0x0304, 0x0506, 0x1111, 0x2222, 0x3333}},
       PixelLayout::Rgba16,
       {0x0102, 0x0304, 0x0506, 0, 0x1111, 0x2222, 0x3333, 0xffff}},
      {"rgba 8-bit", {2, 1, 8, kPngRgba, {}, {1, 2, 3, 4, 255, 254, 253, 0}}, PixelLayout::Rgba8,
       {1, 2, 3, 4, 255, 254, 253, 0}},
      {"rgba 16-bit", {1, 1, 16, kPngRgba, {}, {0x0102, 0x0304, 0x0506, 0x0708}}, PixelLayout::Rgba16,
       {0x0102, 0x0304, 0x0506, 0x0708}},
      {"palette 1-bit, a row longer than one byte",
       {9, 1, 1, kPngPalette, {{"PLTE", {10, 20, 30, 200, 100, 50}}}, {0, 1, 1, 0, 0, 0, 0, 0, 1}},
       PixelLayout::Rgb8,
       {10, 20, 30, 200, 100, 50, 200, 100, 50, 10, 20, 30, 10,  20, 30,
        10, 20, 30, 10,  20,  30, 10,  20,  30, 200, 100, 50}},
      {"palette 8-bit", {2, 1, 8, kPngPalette, {{"PLTE", {1, 2, 3, 4, 5, 6}}}, {1, 0}}, PixelLayout::Rgb8,
       {4, 5, 6, 1, 2, 3}},
      {"palette 4-bit with a tRNS shorter than the palette",
       {3, 1, 4, kPngPalette, {{"PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"tRNS", {0, 128}}}, {0, 1, 2}},
       PixelLayout::Rgba8,
       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = load_bytes(dir, "case.png", test::png_file(c.parts));
    // ASSERT leaves the whole test, so the cases after a failed decode do not run; going on would
    // dereference a result that holds no image.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width(), c.parts.width);
    EXPECT_EQ(image->height(), c.parts.height);
    // Names are compared, not enum values, so that a mismatch is readable in the output.
    EXPECT_EQ(layout_name(image->layout()), layout_name(c.layout));
    EXPECT_EQ(samples_of(*image), c.decoded);
  }
}

// Files from a real encoder (ImageMagick: compressed, filtered, interlaced),
// made by tests/fixtures/make_decoder_fixtures.sh from the same formulas.
TEST(DecodePng, ImageMagickFilesDecodeExactlyFromFileAndFromMemory) {
  const struct {
    const char* fixture;
    std::uint32_t width;
    std::uint32_t height;
    PixelLayout layout;
    // Called with x, y and channel; it gives the sample expected there. The formulas must stay in
    // step with the script that makes the fixtures.
    std::function<double(std::uint32_t, std::uint32_t, std::size_t)> sample;
  } cases[] = {
      {"png_palette_trns.png", 4, 2, PixelLayout::Rgba8,
       [](std::uint32_t x, std::uint32_t y, std::size_t c) {
         // Entries are red, green, blue and alpha, and the index runs along diagonals: pixel (3,
         // 1) uses entry 4 % 4 = 0, opaque red.
         constexpr unsigned palette[4][4] = {{255, 0, 0, 255}, {0, 128, 255, 128}, {0, 0, 0, 0}, {255, 255, 255, 255}};
         return palette[(x + y) % 4][c];
       }},
      {"png_rgb16.png", 4, 3, PixelLayout::Rgb16,
       [](std::uint32_t x, std::uint32_t y, std::size_t c) {
         // The high and low bytes differ in most samples, so swapped bytes would show. Pixel (3,
         // 2) is 0x040a, 0xcffc, 0x8320.
         const unsigned rgb[3] = {0x0102 * (x + 1) + y, 0xfffe - 0x1000 * x - y, 0x8000 + 0x0100 * x + 0x10 * y};
         return rgb[c];
       }},
      {"png_interlaced.png", 13, 11, PixelLayout::Rgba8,
       [](std::uint32_t x, std::uint32_t y, std::size_t c) {
         // All values fit a byte for 13 x 11 pixels: at x = 12, y = 10 they are 228, 230, 120 and
         // 135.
         const unsigned rgba[4] = {x * 19, y * 23, (x * y) % 256, 255 - x * 10};
         return rgba[c];
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const RasterImage expected = test::make_image(c.width, c.height, c.layout, c.sample);
    auto from_file = load_source(test::fixture(c.fixture));
    ASSERT_TRUE(from_file) << from_file.error().message;
    EXPECT_EQ(layout_name(from_file->layout()), layout_name(c.layout));
    ASSERT_EQ(from_file->width(), c.width);
    ASSERT_EQ(from_file->height(), c.height);
    EXPECT_EQ(samples_of(*from_file), samples_of(expected));

    // Reading from memory is a second way into the decoder and has to give the same samples as
    // reading the file.
    auto from_memory = decode_png_bytes(test::read_file_bytes(test::fixture(c.fixture)), {});
    ASSERT_TRUE(from_memory) << from_memory.error().message;
    EXPECT_EQ(samples_of(*from_memory), samples_of(expected));
  }
}

TEST(DecodePng, TheExtensionsCaseDoesNotMatter) {
  test::TempDir dir;
  std::filesystem::copy_file(test::fixture("png_rgb16.png"), dir.file("photo.PNG"));
  auto image = load_source(dir.file("photo.PNG"));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->layout(), PixelLayout::Rgb16);
  // The red sample of the last pixel, (3, 2), by the formula used for this fixture above: 1034.
  EXPECT_EQ(test::sample_at<std::uint16_t>(*image, 3, 2, 0), 0x0102 * 4 + 2);
}

TEST(DecodePng, AnApngGivesItsDefaultImage) {
  const auto be32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  };
  // Builds the 26 bytes of an fcTL chunk: the sequence number, four 32-bit fields and six closing
  // bytes. fcTL and fdAT chunks share one sequence, hence 0 and 1 here and 2 for the fdAT.
  const auto frame_control = [&](std::uint32_t sequence) {
    Bytes data = be32(sequence);
    for (const std::uint32_t v : {2u, 1u, 0u, 0u}) {  // width, height, x, y
      const Bytes field = be32(v);
      data.insert(data.end(), field.begin(), field.end());
    }
    data.insert(data.end(), {0, 1, 0, 100, 0, 0});  // delay 1/100 s, no dispose, source blend
    return data;
  };
  Bytes animation_control = be32(2);  // two frames, played forever
  animation_control.insert(animation_control.end(), 4, 0);
  // An fcTL before IDAT makes the default image the first frame of the animation as well.
  Bytes file = test::png_file({2, 1, 8, kPngGray, {{"acTL", animation_control}, {"fcTL", frame_control(0)}}, {10, 20}});
  // The second frame: its own frame control and data, between IDAT and IEND.
  Bytes second_frame = be32(2);
  // An fdAT chunk holds its sequence number and then an ordinary zlib stream. Its samples differ
  // from the first frame's, so decoding the wrong frame would be noticed.
  const Bytes second_pixels = test::zlib_stored(test::png_raw_rows(2, 1, 8, kPngGray, {200, 210}));
  second_frame.insert(second_frame.end(), second_pixels.begin(), second_pixels.end());
  for (const Bytes& chunk : {test::png_chunk("fcTL", frame_control(1)), test::png_chunk("fdAT", second_frame)}) {
    // IEND has no data and takes 12 bytes: length, type and CRC. Inserting just in front of it
    // each time keeps the chunks in list order.
    file.insert(file.end() - 12, chunk.begin(), chunk.end());
  }
  test::TempDir dir;
  auto image = load_bytes(dir, "photo.apng", file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(samples_of(*image), (std::vector<unsigned>{10, 20}));
}

// An empty file counts as truncated, not as foreign content. Loading, reading the size and
// decoding from memory must all give the same failure.
TEST(DecodePng, OtherContentFailsWithThePngDecodersMessage) {
  const struct {
    const char* name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"JPEG bytes", test::read_file_bytes(test::fixture("jpeg_rgb.jpg")), "Not a PNG file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "Not a PNG file"},
      {"empty file", {}, kTruncated},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file_bytes(dir.file("photo.png"), c.bytes);
    EXPECT_EQ(failure_of(load_source(dir.file("photo.png"))), image_failure(c.message));
    EXPECT_EQ(failure_of(size_of_file(dir.file("photo.png"))), image_failure(c.message));
    EXPECT_EQ(failure_of(decode_png_bytes(c.bytes, {})), image_failure(c.message));
  }
}

// A damaged file fails as a whole; it never comes back as a partly decoded image.
TEST(DecodePng, TruncatedFilesFailWhereverTheyAreCut) {
  const Bytes whole = test::read_file_bytes(test::fixture("png_rgb16.png"));
  const std::size_t idat = find_chunk(whole, "IDAT");
  const struct {
    const char* name;
    // Bytes kept from the start. The signature takes 8 and IHDR the next 25, so 20 cuts just
    // behind the width. idat + 8 + 10 skips the length and type and keeps ten data bytes. Dropping
    // the last 12 removes exactly IEND: every pixel is there, yet decoding must still fail.
    std::size_t keep;
  } cases[] = {
      {"inside the signature", 5},
      {"inside IHDR", 20},
      {"inside the pixel data", idat + 8 + 10},
      {"after the pixel data, before IEND", whole.size() - 12},
      {"inside the CRC of IEND", whole.size() - 2},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    EXPECT_EQ(failure_of(load_bytes(dir, "cut.png", cut)), image_failure(kTruncated));
    EXPECT_EQ(failure_of(decode_png_bytes(cut, {})), image_failure(kTruncated));
  }
}

// By default libpng merely warns about a bad CRC in an ancillary chunk such as gAMA or tEXt and
// drops the chunk. Here that has to be a failure, which for tEXt means reading on past the last
// pixel.
TEST(DecodePng, ACrcErrorInAnyChunkFails) {
  const Bytes whole = test::read_file_bytes(test::fixture("png_rgb16.png"));
  test::TempDir dir;
  // gAMA comes before the pixel data, tEXt after it; the decoder uses neither.
  for (const char* chunk : {"IHDR", "gAMA", "IDAT", "tEXt"}) {
    SCOPED_TRACE(chunk);
    Bytes damaged = whole;
    const std::size_t at = find_chunk(damaged, chunk);
    // Uses the two low bytes of the 32-bit length, which is enough for chunks shorter than 65,536
    // bytes.
    const std::size_t length = std::size_t{damaged[at + 2]} << 8 | damaged[at + 3];
    damaged[at + 8 + length] ^= 0x01;  // the stored CRC; the data stay intact
    EXPECT_EQ(failure_of(load_bytes(dir, "crc.png", damaged)), image_failure(std::string(chunk) + ": CRC error"));
  }
}

TEST(DecodePng, BrokenPixelDataWithValidCrcsFails) {
  const PngParts gray{4, 2, 8, kPngGray, {}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const Bytes header = [&] {
    Bytes out = test::png_signature();
    const Bytes ihdr = test::png_ihdr(4, 2, 8, kPngGray);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    return out;
  }();
  // Wraps any bytes as the only IDAT of a 4 x 2 image, so that the fault lies in the pixel data
  // and not in the chunk around it.
  const auto file_with_idat = [&](const Bytes& idat_data) {
    Bytes out = header;
    for (const Bytes& chunk : {test::png_chunk("IDAT", idat_data), test::png_chunk("IEND", {})}) {
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
  };
  // One filter byte and four samples, where the header promises two such rows.
  const Bytes one_row = test::png_raw_rows(4, 1, 8, kPngGray, gray.samples);
  // In the second case 0x78 0x01 is a valid zlib header. The low bits of the 0xff after it
  // announce a last block of type 3, which deflate reserves, so decompression stops there.
  const test::Refusal cases[] = {
      {"one of two rows", file_with_idat(test::zlib_stored(one_row)), "Not enough image data"},
      {"not a deflate stream", file_with_idat({0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff}), "IDAT: invalid block type"},
      {"no pixel data at all",
       [&] {
         Bytes out = header;
         const Bytes iend = test::png_chunk("IEND", {});
         out.insert(out.end(), iend.begin(), iend.end());
         return out;
       }(),
       "IEND: out of place"},
  };
  // Shows that the refusals below come from the damage and not from the way these files are built.
  ASSERT_TRUE(decode_png_bytes(test::png_file(gray), {}));  // the well-formed file does decode
  test::expect_each_refused(cases, "broken.png");
}

TEST(DecodePng, LibpngWarningsAreNotPrintedAndDoNotFailTheImage) {
  // Bytes after the end of the compressed stream: libpng warns "Extra compressed data".
  Bytes idat = test::zlib_stored(test::png_raw_rows(2, 1, 8, kPngGray, {9, 250}));
  // The extra bytes go in before the chunk is made, so its length and CRC cover them and only the
  // compressed stream has a surplus.
  idat.insert(idat.end(), {0, 0, 0, 0});
  Bytes file = test::png_signature();
  for (const Bytes& chunk : {test::png_ihdr(2, 1, 8, kPngGray), test::png_chunk("IDAT", idat),
                             test::png_chunk("IEND", {})}) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  test::TempDir dir;
  testing::internal::CaptureStderr();
  auto image = load_bytes(dir, "warns.png", file);
  // The capture ends before the first ASSERT, which could otherwise leave the test with stderr
  // still redirected.
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(samples_of(*image), (std::vector<unsigned>{9, 250}));
  EXPECT_EQ(printed, "");
}

// The header alone (signature, IHDR, the start of IDAT): a few dozen bytes.
Bytes header_only(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth, std::uint8_t color_type) {
  Bytes out = test::png_signature();
  const Bytes ihdr = test::png_ihdr(width, height, bit_depth, color_type);
  out.insert(out.end(), ihdr.begin(), ihdr.end());
  // Announces 0x1000 = 4096 bytes of pixel data and supplies none, so a decoder that gets past the
  // size check runs out of input.
  out.insert(out.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T'});
  return out;
}

// The limit applies to decoded bytes, not to the packed rows: 20000 x 20000 at 2 bits is 100 MB
// packed but 1.2 GB as RGB. The size calculation must not wrap either: 65536 x 65536 is 0 in 32
// bits, and the largest case needs more than 64 bits. The allowed case, 16384 x 8192 x 4, is
// exactly 536,870,912.
TEST(DecodePng, AboveTheMemoryLimitOnlyTheSizeCanBeRead) {
  const struct {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t bit_depth;
    std::uint8_t color_type;
  } too_large[] = {
      {11586, 11586, 8, kPngRgba},            // 536,939,536 bytes: just above 512 MiB
      {65536, 65536, 8, kPngGray},            // 4 GiB
      {0x7fffffff, 0x7fffffff, 16, kPngRgba},  // the largest PNG there can be
      {20000, 20000, 2, kPngPalette},         // decodes to 3 bytes a pixel
  };
  test::TempDir dir;
  for (const auto& c : too_large) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Bytes bytes = header_only(c.width, c.height, c.bit_depth, c.color_type);
    if (c.color_type == kPngPalette) {  // a palette must come before the pixel data
      const Bytes plte = test::png_chunk("PLTE", {0, 0, 0});
      // The last 8 bytes are the length and type of the unfinished IDAT, so the palette lands
      // right before it.
      bytes.insert(bytes.end() - 8, plte.begin(), plte.end());
    }
    test::expect_memory_refusal(failure_of(load_bytes(dir, "huge.png", bytes)));
    // Reads the file that load_bytes has just written; the size must come back although the pixels
    // were refused.
    const auto size = size_of_file(dir.file("huge.png"));
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
  // Exactly 512 MiB is allowed: the decoder gets as far as the missing pixel data.
  EXPECT_EQ(failure_of(load_bytes(dir, "limit.png", header_only(16384, 8192, 8, kPngRgba))), image_failure(kTruncated));
}

TEST(DecodePng, WidthsAboveLibpngsDefaultLimitDecode) {
  // One more than libpng's default width limit of 1,000,000.
  constexpr std::uint32_t kWidth = 1'000'001;
  std::vector<unsigned> row(kWidth, 40);
  // Distinct values at both ends show a row that was cut short or shifted; the middle sample
  // checks the stretch between.
  row.front() = 1;
  row.back() = 254;
  test::TempDir dir;
  auto image = load_bytes(dir, "wide.png", test::png_file({kWidth, 1, 8, kPngGray, {}, row}));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width(), kWidth);
  EXPECT_EQ(test::sample_at<std::uint8_t>(*image, 0, 0, 0), 1);
  EXPECT_EQ(test::sample_at<std::uint8_t>(*image, kWidth / 2, 0, 0), 40);
  EXPECT_EQ(test::sample_at<std::uint8_t>(*image, kWidth - 1, 0, 0), 254);
}

TEST(ReadPngSize, ReadsOnlyTheHeader) {
  const Bytes whole = test::read_file_bytes(test::fixture("png_interlaced.png"));
  test::TempDir dir;
  // Cut inside the pixel data: the size is still there, the pixels are not.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(find_chunk(whole, "IDAT") + 12));
  test::write_file_bytes(dir.file("cut.png"), cut);
  for (const std::string& path : {test::fixture("png_interlaced.png"), dir.file("cut.png")}) {
    SCOPED_TRACE(path);
    const auto size = size_of_file(path);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, 13u);
    EXPECT_EQ(size->height, 11u);
  }
  // Confirms that the cut really costs the pixels, so the size above came from the header alone.
  EXPECT_EQ(failure_of(load_source(dir.file("cut.png"))), image_failure(kTruncated));
}

}  // namespace
}  // namespace orlavo::bleed
