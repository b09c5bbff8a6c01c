// Files made to hurt the loader, for every format it reads: cut short at
// several points, empty, another format's bytes under this one's name, a
// header claiming an image far beyond the decoded-size limit, and odd
// palettes and bit depths. Each must come back as a value, never a crash:
// kind img with a message of its own, and a memory-limit refusal for the
// huge ones (that answer comes from the size check made before allocating).

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/load_source.hpp"
#include "support/memory_refusal.hpp"
#include "support/decoder_checks.hpp"
#include "support/png_chunks.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<unsigned char>;

// One small valid file of every format the loader reads; each is loaded
// under its own extension. Every format in the engine's table that has a
// decoder must be here (checked below).
const std::vector<std::string>& format_fixtures() {
  static const std::vector<std::string> list = {
      "png_palette_trns.png", "jpeg_rgb.jpg", "webp_lossless.webp", "gif_rows.gif", "tiff_rgb8_zip.tif",
      "bmp_palette.bmp", "bmp_rle8.bmp", "ico_rgba32.ico", "tga_rle.tga", "dds_dxt5.dds", "hdr_rle.hdr",
      "exr_half_rgba_tiles.exr", "ppm_rgb16.ppm", "pam_rgba8.pam", "ff_rgba16.ff", "qoi_rgba.qoi",
      "heif_rgb.heic", "avif_rgba.avif", "jxl_rgb.jxl",
      "svg_card.svg", "pdf_card.pdf",
  };
  return list;
}

std::string extension_of(const std::string& file_name) { return path_extension(file_name).value_or(""); }

// Counts every hostile file the suite tries, for the summary at the end.
std::size_t g_files_tried = 0;

struct Outcome {
  bool loaded = false;
  Failure failure{FailureKind::General, ""};
};

Outcome load(const Bytes& bytes, const std::string& name) {
  ++g_files_tried;
  auto result = test::load_as(bytes, name);
  if (result) {
    EXPECT_FALSE(result->empty()) << name;
    EXPECT_EQ(result->bytes().size(), std::size_t{result->height()} * result->row_bytes()) << name;
    return {true, {}};
  }
  return {false, result.error()};
}

void expect_refused_as_image(const Outcome& outcome, const std::string& what) {
  ASSERT_FALSE(outcome.loaded) << what << " loaded";
  EXPECT_EQ(outcome.failure.kind, FailureKind::Image) << what << ": " << outcome.failure.message;
  EXPECT_FALSE(outcome.failure.message.empty()) << what;
  EXPECT_EQ(outcome.failure.message.find("(os error"), std::string::npos) << what << ": " << outcome.failure.message;
}

// --- header surgery ---------------------------------------------------------

void put_le16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<unsigned char>(v);
  b.at(at + 1) = static_cast<unsigned char>(v >> 8);
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
}
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<unsigned char>(v >> 8);
  b.at(at + 1) = static_cast<unsigned char>(v);
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<unsigned char>(v >> (24 - 8 * i));
}
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16) |
         static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
std::size_t find_text(const Bytes& b, std::string_view text, std::size_t from = 0) {
  const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text.begin(), text.end());
  EXPECT_NE(it, b.end()) << "no " << text;
  return static_cast<std::size_t>(it - b.begin());
}

// The first IHDR in `b` (a PNG, or an icon holding one) claims width × height.
void png_claims(Bytes& b, std::uint32_t width, std::uint32_t height) {
  const std::size_t type = find_text(b, "IHDR");
  put_be32(b, type + 4, width);
  put_be32(b, type + 8, height);
  put_be32(b, type + 17, test::png_crc32(b.data() + type, 17));
}

// Headers that keep the width and height at fixed places, both fields of the
// same size and byte order.
enum class SizeField { Le16, Le32, Be32 };

struct SizeAt {
  const char* fixture;
  std::size_t width_at;
  std::size_t height_at;
  SizeField field;
};

// The fixture with both its size fields set to `claim`.
std::function<Bytes()> claiming(SizeAt size, std::uint32_t claim) {
  return [size, claim] {
    auto b = test::fixture_bytes(size.fixture);
    for (const std::size_t at : {size.width_at, size.height_at}) {
      switch (size.field) {
        case SizeField::Le16: put_le16(b, at, static_cast<std::uint16_t>(claim)); break;
        case SizeField::Le32: put_le32(b, at, claim); break;
        case SizeField::Be32: put_be32(b, at, claim); break;
      }
    }
    return b;
  };
}

// The fixture, a PNG or an icon holding one, claiming 100000 × 100000.
std::function<Bytes()> png_claiming_huge(const char* fixture) {
  return [fixture] {
    auto b = test::fixture_bytes(fixture);
    png_claims(b, 100000, 100000);
    return b;
  };
}
Bytes huge_jpeg() {
  auto b = test::fixture_bytes("jpeg_rgb.jpg");
  std::size_t sof = 2;
  while (!(b.at(sof) == 0xFF && (b.at(sof + 1) == 0xC0 || b.at(sof + 1) == 0xC2))) ++sof;
  put_be16(b, sof + 5, 65000);
  put_be16(b, sof + 7, 65000);
  return b;
}
Bytes huge_webp() {
  auto b = test::fixture_bytes("webp_lossless.webp");
  EXPECT_EQ(b.at(15), 'L');
  EXPECT_EQ(b.at(20), 0x2f);
  // 14 bits of width - 1, then 14 of height - 1: all ones, 16384 × 16384.
  b.at(21) = 0xFF;
  b.at(22) = 0xFF;
  b.at(23) = 0xFF;
  b.at(24) = static_cast<unsigned char>(b.at(24) | 0x0F);
  return b;
}
Bytes huge_tiff() {
  auto b = test::fixture_bytes("tiff_rgb8_zip.tif");
  EXPECT_EQ(b.at(0), 'I');
  const std::uint32_t ifd = le32(b, 4);
  const std::uint16_t entries = le16(b, ifd);
  for (std::uint16_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12u * i;
    const std::uint16_t tag = le16(b, entry);
    if (tag == 256 || tag == 257) {  // ImageWidth, ImageLength as LONG
      put_le16(b, entry + 2, 4);
      put_le32(b, entry + 4, 1);
      put_le32(b, entry + 8, 100000);
    }
  }
  return b;
}
Bytes huge_hdr() {
  const auto original = test::fixture_bytes("hdr_rle.hdr");
  const std::size_t line = find_text(original, "\n-Y ") + 1;
  const std::size_t end = static_cast<std::size_t>(std::find(original.begin() + static_cast<std::ptrdiff_t>(line),
                                                              original.end(), '\n') - original.begin());
  Bytes b(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(line));
  for (const char c : std::string_view("-Y 30000 +X 30000")) b.push_back(static_cast<unsigned char>(c));
  b.insert(b.end(), original.begin() + static_cast<std::ptrdiff_t>(end), original.end());
  return b;
}
Bytes huge_exr() {
  auto b = test::fixture_bytes("exr_half_rgba_tiles.exr");
  const std::size_t window = find_text(b, std::string_view("dataWindow\0box2i\0", 17)) + 17 + 4;
  put_le32(b, window + 8, 100000);   // xMax
  put_le32(b, window + 12, 100000);  // yMax
  return b;
}
Bytes huge_pnm() {
  return test::bytes_of_text("P6\n100000 100000\n255\n" + std::string(64, '\x80'));
}
Bytes huge_pam() {
  return test::bytes_of_text("P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                             std::string(64, '\x80'));
}

// HEIF and AVIF: the primary image's ispe box (full box, then width and
// height, big endian) claiming 100000 × 100000.
std::function<Bytes()> ispe_claiming_huge(const char* fixture) {
  return [fixture] {
    auto b = test::fixture_bytes(fixture);
    // The last one: a HEIC's first may be a tile's.
    const auto last = std::find_end(b.begin(), b.end(), std::begin("ispe"), std::end("ispe") - 1);
    const auto ispe = static_cast<std::size_t>(last - b.begin());
    put_be32(b, ispe + 8, 100000);
    put_be32(b, ispe + 12, 100000);
    return b;
  };
}
// A JPEG XL codestream whose size header says 100000 × 100000 (18-bit fields,
// least significant bit first), default metadata, then nothing of a frame.
Bytes huge_jxl() {
  return {0xff, 0x0a, 0xfc, 0x34, 0x0c, 0x7e, 0x1a, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A header of every format the loader reads, claiming an image far beyond the
// decoded-size limit, under the name it is loaded as.
struct HugeHeader {
  std::string name;
  std::function<Bytes()> make;
};

const std::vector<HugeHeader>& huge_headers() {
  static const std::vector<HugeHeader> list = {
      {"a.png", png_claiming_huge("png_palette_trns.png")},
      {"a.jpg", huge_jpeg},
      {"a.heic", ispe_claiming_huge("heif_rgb.heic")},
      {"a.avif", ispe_claiming_huge("avif_rgba.avif")},
      {"a.jxl", huge_jxl},
      {"a.webp", huge_webp},
      {"a.gif", claiming({"gif_rows.gif", 6, 8, SizeField::Le16}, 65535)},
      {"a.tif", huge_tiff},
      {"a.bmp", claiming({"bmp_palette.bmp", 18, 22, SizeField::Le32}, 30000)},
      {"a.bmp", claiming({"bmp_rle8.bmp", 18, 22, SizeField::Le32}, 30000)},
      {"a.ico", png_claiming_huge("ico_png_256.ico")},
      {"a.tga", claiming({"tga_rle.tga", 12, 14, SizeField::Le16}, 65535)},
      {"a.dds", claiming({"dds_dxt5.dds", 12, 16, SizeField::Le32}, 100000)},
      {"a.hdr", huge_hdr},
      {"a.exr", huge_exr},
      {"a.ppm", huge_pnm},
      {"a.pam", huge_pam},
      {"a.ff", claiming({"ff_rgba16.ff", 8, 12, SizeField::Be32}, 100000)},
      {"a.qoi", claiming({"qoi_rgba.qoi", 4, 8, SizeField::Be32}, 100000)},
      // Drawings of 100 × 100 in: 30000 × 30000 pixels at 300 dpi, drawn whole.
      {"a.svg", [] { return test::bytes_of_text("<svg xmlns='http://www.w3.org/2000/svg' width='100in' height='100in'/>"); }},
      {"a.pdf", [] {
         return test::bytes_of_text("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 7200 7200] >> endobj\n"
                                    "trailer << /Root 1 0 R >>\n%%EOF\n");
       }},
  };
  return list;
}

// --- the tables -------------------------------------------------------------

// The names of the formats with a decoder that none of `file_names` is of,
// and of each file name that is not of such a format.
std::vector<std::string> not_matching_the_readers(const std::vector<std::string>& file_names) {
  std::set<ImageFormat> named;
  std::vector<std::string> mismatches;
  for (const std::string& name : file_names) {
    const auto format = format_from_path(name);
    if (format && format_row(*format).decode != nullptr) {
      named.insert(*format);
    } else {
      mismatches.push_back(name + " (not a format the loader reads)");
    }
  }
  for (const FormatRow& row : image_formats()) {
    if (row.decode != nullptr && !named.contains(row.format)) {
      mismatches.push_back(std::string(row.name) + " (no file)");
    }
  }
  return mismatches;
}

// A format added to the engine's table meets every table here.
TEST(HostileFiles, EveryFormatTheLoaderReadsIsTried) {
  EXPECT_EQ(not_matching_the_readers(format_fixtures()), std::vector<std::string>{}) << "format_fixtures()";
  std::vector<std::string> huge_names;
  for (const HugeHeader& h : huge_headers()) {
    huge_names.push_back(h.name);
  }
  EXPECT_EQ(not_matching_the_readers(huge_names), std::vector<std::string>{}) << "huge_headers()";
}

TEST(HostileFiles, CutShortEmptyOrOfAnotherFormatEveryReaderAnswersImg) {
  const auto& fixtures = format_fixtures();
  for (const std::string& fixture : fixtures) {
    const std::string extension = extension_of(fixture);
    const Bytes whole = test::fixture_bytes(fixture);
    ASSERT_TRUE(load(whole, "whole." + extension).loaded) << fixture;

    std::set<std::size_t> cuts = {0, 1, 2, 4, 8, 12, 16, 24, 32, 64, whole.size() / 4, whole.size() / 2,
                                  whole.size() * 3 / 4, whole.size() - 2, whole.size() - 1};
    for (const std::size_t cut : cuts) {
      if (cut >= whole.size()) continue;
      // Some formats end in bytes a reader has no need of (a PNG's IEND is
      // required here; a GIF's trailer, a TGA's footer are not): a cut that
      // leaves every pixel may load. What must not happen is anything but img.
      const Outcome outcome = load(test::first_bytes(whole, cut), "cut." + extension);
      if (!outcome.loaded) {
        expect_refused_as_image(outcome, fixture + " cut at " + std::to_string(cut));
      } else {
        EXPECT_GE(cut, whole.size() / 2) << fixture << " loaded from its first " << cut << " bytes";
      }
    }

    for (const std::string& other_fixture : fixtures) {
      if (format_from_path(other_fixture) == format_from_path(fixture)) {  // a PPM named .pam is still read
        continue;
      }
      const Bytes other = test::fixture_bytes(other_fixture);
      expect_refused_as_image(load(other, "other." + extension), other_fixture + " named ." + extension);
    }
  }
}

TEST(HostileFiles, HeadersClaimingHugeImagesStopAtTheLimitBeforeAllocating) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const auto& c : huge_headers()) {
    const Outcome outcome = load(c.make(), c.name);
    expect_refused_as_image(outcome, c.name);
    EXPECT_TRUE(test::is_memory_refusal(outcome.failure.message)) << c.name << ": " << outcome.failure.message;
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::cout << "peak resident memory grew by " << (after.ru_maxrss - before.ru_maxrss) / 1024
            << " MiB over the huge headers\n";
}

// A header within the limit whose file holds almost nothing: refused as cut
// short without decoding 360 MB of pixels from nothing first.
TEST(HostileFiles, LargeImagesInTinyFilesAreRefusedBeforeDecoding) {
  const auto bmp = [] {
    auto b = test::fixture_bytes("bmp_rgb24.bmp");
    put_le32(b, 18, 11000);
    put_le32(b, 22, 11000);
    return b;
  };
  const auto tga = [](unsigned char image_type) {
    Bytes b(18 + 1000, 0x80);
    std::fill_n(b.begin(), 18, 0);
    b[2] = image_type;
    put_le16(b, 12, 11000);
    put_le16(b, 14, 11000);
    b[16] = 24;
    return b;
  };
  const struct {
    Bytes bytes;
    std::string name;
    std::string message;
  } cases[] = {
      {bmp(), "a.bmp", "The BMP data is truncated"},
      {tga(2), "a.tga", "The TGA data is truncated"},
      {tga(10), "a.tga", "The TGA data is truncated"},
  };
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (const auto& c : cases) {
    const Outcome outcome = load(c.bytes, c.name);
    expect_refused_as_image(outcome, c.name);
    EXPECT_EQ(outcome.failure.message, c.message);
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB of peak memory for files of a few bytes";
}

// Bit depths and palettes a reader must refuse or read sensibly; never more.
TEST(HostileFiles, OddPalettesAndBitDepthsAreReadOrRefusedAsImg) {
  using test::png_chunk;
  using test::png_ihdr;
  const auto png = [](std::uint8_t depth, std::uint8_t type, const Bytes& plte, const Bytes& trns, const Bytes& raw) {
    Bytes b = test::png_signature();
    const auto add = [&b](const Bytes& chunk) { b.insert(b.end(), chunk.begin(), chunk.end()); };
    add(png_ihdr(2, 2, depth, type));
    if (!plte.empty()) add(png_chunk("PLTE", plte));
    if (!trns.empty()) add(png_chunk("tRNS", trns));
    add(png_chunk("IDAT", test::zlib_stored(raw)));
    add(png_chunk("IEND", {}));
    return b;
  };
  const Bytes rows_of_8bit = {0, 0, 200, 0, 1, 255};  // two rows of filter 0 + two indices
  const Bytes one_colour = {255, 0, 0};

  const auto bmp = [](std::uint16_t bit_count, std::uint32_t colours_used) {
    auto b = test::fixture_bytes("bmp_palette.bmp");
    put_le16(b, 28, bit_count);
    put_le32(b, 46, colours_used);
    return b;
  };
  const auto tga = [](std::uint8_t image_type, std::uint8_t map_entry_bits, std::uint8_t pixel_bits) {
    Bytes b(18 + 64, 0x41);  // the header, then pixel bytes
    std::fill_n(b.begin(), 18, 0);
    b[1] = image_type == 1 ? 1 : 0;
    b[2] = image_type;
    put_le16(b, 5, 2);  // colour map length
    b[7] = map_entry_bits;
    put_le16(b, 12, 2);
    put_le16(b, 14, 2);
    b[16] = pixel_bits;
    return b;
  };
  const auto dds_bits = [](std::uint32_t bit_count) {
    auto b = test::fixture_bytes("dds_a8r8g8b8.dds");
    put_le32(b, 88, bit_count);  // ddspf.dwRGBBitCount
    return b;
  };
  const auto qoi_channels = [](unsigned char channels, unsigned char colour_space) {
    auto b = test::fixture_bytes("qoi_rgba.qoi");
    b.at(12) = channels;
    b.at(13) = colour_space;
    return b;
  };
  const auto gif_code_size = [](unsigned char size) {
    auto b = test::fixture_bytes("gif_rows.gif");
    const std::size_t descriptor = find_text(b, ",");
    b.at(descriptor + 10) = size;  // LZW minimum code size after the descriptor
    return b;
  };
  const auto ico_bits = [](std::uint16_t bit_count) {
    auto b = test::fixture_bytes("ico_rgba32.ico");
    put_le16(b, 6 + 6, bit_count);                  // directory entry
    put_le16(b, le32(b, 6 + 12) + 14, bit_count);  // the bitmap's own header
    return b;
  };

  const struct {
    std::string what;
    Bytes bytes;
    std::string name;
  } cases[] = {
      {"PNG gray of bit depth 3", png(3, test::kPngGray, {}, {}, {0, 0, 0, 0}), "a.png"},
      {"PNG palette of bit depth 16", png(16, test::kPngPalette, one_colour, {}, rows_of_8bit), "a.png"},
      {"PNG colour type 5", png(8, 5, {}, {}, rows_of_8bit), "a.png"},
      {"PNG palette of one colour, index 200 and 255 used", png(8, test::kPngPalette, one_colour, {}, rows_of_8bit),
       "a.png"},
      {"PNG palette image without a palette", png(8, test::kPngPalette, {}, {}, rows_of_8bit), "a.png"},
      {"PNG tRNS longer than the palette", png(8, test::kPngPalette, one_colour, Bytes(9, 7), rows_of_8bit), "a.png"},
      {"PNG palette of 257 colours", png(8, test::kPngPalette, Bytes(3 * 257, 9), {}, rows_of_8bit), "a.png"},
      {"BMP of 7 bits per pixel", bmp(7, 0), "a.bmp"},
      {"BMP palette of 1000 colours", bmp(8, 1000), "a.bmp"},
      {"BMP of 0 bits per pixel", bmp(0, 0), "a.bmp"},
      {"TGA colour-mapped with 13-bit entries", tga(1, 13, 8), "a.tga"},
      {"TGA colour-mapped with 7-bit indices", tga(1, 24, 7), "a.tga"},
      {"TGA true colour of 7 bits", tga(2, 0, 7), "a.tga"},
      {"TGA image type 4", tga(4, 0, 24), "a.tga"},
      {"PNM maxval 0", test::bytes_of_text("P5\n2 2\n0\n\x01\x01\x01\x01"), "a.pgm"},
      {"PNM maxval 65536", test::bytes_of_text("P5\n2 2\n65536\n12345678"), "a.pgm"},
      {"PNM sample above maxval", test::bytes_of_text("P5\n2 2\n15\n\xff\xff\xff\xff"), "a.pgm"},
      {"PAM depth 0", test::bytes_of_text("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 0\nMAXVAL 255\nENDHDR\n"), "a.pam"},
      {"PAM depth 9", test::bytes_of_text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 9\nMAXVAL 255\nENDHDR\n123456789"), "a.pam"},
      {"PBM with a maxval line", test::bytes_of_text("P4\n8 1\n255\n\xaa"), "a.pbm"},
      {"DDS of 7 bits per pixel", dds_bits(7), "a.dds"},
      {"DDS of 0 bits per pixel", dds_bits(0), "a.dds"},
      {"DDS of 4096 bits per pixel", dds_bits(4096), "a.dds"},
      {"QOI of 5 channels", qoi_channels(5, 0), "a.qoi"},
      {"QOI colour space 9", qoi_channels(4, 9), "a.qoi"},
      {"GIF code size 12", gif_code_size(12), "a.gif"},
      {"GIF code size 0", gif_code_size(0), "a.gif"},
      {"ICO of 3 bits per pixel", ico_bits(3), "a.ico"},
      {"ICO of 64 bits per pixel", ico_bits(64), "a.ico"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = load(c.bytes, c.name);
    if (!outcome.loaded) {
      expect_refused_as_image(outcome, c.what);
    }
    std::cout << c.what << ": " << (outcome.loaded ? "loaded" : outcome.failure.message) << "\n";
  }
}

TEST(HostileFiles, Summary) { std::cout << "hostile files tried: " << g_files_tried << "\n"; }

}  // namespace
}  // namespace orlavo::bleed
