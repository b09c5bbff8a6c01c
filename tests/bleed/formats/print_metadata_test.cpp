// What a saved file records beside its pixels: the print's resolution, the
// source's ICC profile, and pixels with alpha laid on white paper. Files are
// read back with the codec libraries and plain parsing; the command-level
// suite (print_output_test.py) checks the same files with identify, exiftool
// and PIL.

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bleed/formats/save_prepared_image.hpp"
#include "support/captured_log.hpp"
#include "support/png_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::shipped_profile;

// A well-formed header of `size` bytes: an RGB profile as far as any reader of
// the header can tell, with a byte pattern that shows a piece out of place.
Bytes large_rgb_profile(std::size_t size) {
  // The start of a real profile is kept so that the header's colour space and signature stay
  // valid; resize fills any gap before byte 580 with zeros.
  Bytes profile = shipped_profile("compatibleWithAdobeRGB1998.icc");
  profile.resize(size);
  for (std::size_t i = 580; i < size; ++i) {
    // i * 7 alone repeats every 256 bytes. Adding the number of the 65519-byte piece makes bytes
    // at the same offset of neighbouring pieces differ by 65519 * 7 + 1, which is 138 modulo 256,
    // so swapped or repeated pieces cannot compare equal.
    profile[i] = static_cast<std::uint8_t>(i * 7 + i / 65519);
  }
  for (int i = 0; i < 4; ++i) {
    // An ICC profile starts with its own size as a big-endian 32-bit number, which has to agree
    // with the new length: 150000 becomes 00 02 49 F0.
    profile[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  }
  return profile;
}

// Opaque where there is alpha.
RasterImage photo(std::uint32_t width, std::uint32_t height, PixelLayout layout = PixelLayout::Rgb8) {
  // Full scale for the integer sample types, which are the ones the tests here pass in.
  const double opaque = sample_type(layout) == SampleType::U16 ? 65535 : 255;
  // Alpha is the last channel. Without alpha, 99 is an index no channel reaches, so the lambda
  // never takes the opaque branch.
  const std::size_t alpha = has_alpha(layout) ? channel_count(layout) - 1 : 99;
  return test::make_image(width, height, layout, [=](std::uint32_t x, std::uint32_t y, std::size_t c) {
    return c == alpha ? opaque : static_cast<double>((37 * x + 91 * y + 53 * c + 11) % 256);
  });
}

// Writes the image under `name`, whose extension picks the format, and returns the finished file's
// bytes. A dpi of 0 means no resolution and an empty profile means none to record.
Bytes save(const test::TempDir& dir, const std::string& name, RasterImage image, std::uint32_t dpi,
           Bytes profile = {}) {
  auto saved = save_prepared_image("in.png", dir.file(name),
                                   PreparedImage{.image = std::move(image), .record = {.dpi = dpi, .icc_profile = profile}});
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one.
  EXPECT_TRUE(saved) << name << ": " << (saved ? "" : saved.error().message);
  const auto bytes = test::read_file_bytes(dir.file(name));
  return {bytes.begin(), bytes.end()};
}

// --- PNG -------------------------------------------------------------------------

Bytes inflate_iccp(const Bytes& chunk) {
  const auto name_end = std::find(chunk.begin(), chunk.end(), 0);
  EXPECT_NE(name_end, chunk.end());
  EXPECT_EQ(*(name_end + 1), 0) << "compression method 0";
  // The chunk holds a name, a NUL, one byte for the compression method, then the zlib stream. For
  // a three-letter name the NUL is at 3 and the stream starts at 5.
  const std::size_t at = static_cast<std::size_t>(name_end - chunk.begin()) + 2;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // The chunk does not store the unpacked size, so the buffer is simply made large: 64 MiB,
  // against about 16.7 million bytes for the largest profile used here. It is cut to the real size
  // after unpacking.
  Bytes profile(std::size_t{64} << 20);
  std::size_t size = 0;
  const auto result = libdeflate_zlib_decompress(decompressor, chunk.data() + at, chunk.size() - at, profile.data(),
                                                 profile.size(), &size);
  libdeflate_free_decompressor(decompressor);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  profile.resize(size);
  return profile;
}

TEST(PrintMetadata, PngRecordsPhysAndIccpBeforeThePixels) {
  test::TempDir dir;
  const Bytes profile = shipped_profile("compatibleWithAdobeRGB1998.icc");
  const Bytes file = save(dir, "out.png", photo(40, 30), 300, profile);
  const auto chunks = test::png_chunks_of({file.begin(), file.end()});
  // The four chunks named below and at least the closing one.
  ASSERT_GE(chunks.size(), 5u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "pHYs");
  EXPECT_EQ(chunks[2].type, "iCCP");
  EXPECT_EQ(chunks[3].type, "IDAT");
  for (const auto& chunk : chunks) {
    EXPECT_TRUE(chunk.crc_ok) << chunk.type;
  }
  // Nine bytes: horizontal and vertical density as big-endian 32-bit numbers, then unit 1 for the
  // metre. 300 / 0.0254 is 11811.02, stored as 11811, or 0x2E23.
  const Bytes phys(chunks[1].data.begin(), chunks[1].data.end());
  EXPECT_EQ(phys, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1})) << "11811 pixels per metre both ways";
  EXPECT_EQ(inflate_iccp({chunks[2].data.begin(), chunks[2].data.end()}), profile);

  // The outer mode's other resolutions, and none at all.
  for (const auto& [dpi, per_metre] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{166, 6535}, {1, 39}}) {
    // The same division by 0.0254, rounded to a whole number: 166 gives 6535.4 and so 6535, 1
    // gives 39.4 and so 39.
    const auto with = test::png_chunks_of(save(dir, "dpi.png", photo(4, 4), dpi));
    ASSERT_EQ(with[1].type, "pHYs");
    EXPECT_EQ(test::read_be32(with[1].data.data()), per_metre);
  }
  // Without a resolution the chunk must be absent, not present with zeros.
  const auto types = test::png_chunk_types(save(dir, "none.png", photo(4, 4), 0));
  EXPECT_EQ(std::count(types.begin(), types.end(), "pHYs"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 0);
}

// --- JPEG ------------------------------------------------------------------------

struct JpegSegment {
  std::uint8_t marker;
  Bytes data;  // after the length
};

std::vector<JpegSegment> segments_before_scan(const Bytes& file) {
  std::vector<JpegSegment> segments;
  // Starts at 2 to skip the start-of-image marker and stops at 0xDA, start of scan, because the
  // compressed data after it is no longer a chain of segments with lengths.
  for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA;) {
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    segments.push_back({file[at + 1], Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                            file.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))});
    // The length counts its own two bytes but not the two of the marker. A JFIF segment of length
    // 16 holds 14 bytes of data, and the next marker is 18 bytes on.
    at += 2 + length;
  }
  return segments;
}

Bytes jpeg_pixels(const Bytes& file) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, file.data(), file.size(), &width, &height, &subsampling, &colorspace), 0);
  Bytes pixels(std::size_t(width) * height * 3);
  // A pitch of 0 tells TurboJPEG that rows are packed with no padding, which matches the buffer of
  // width * height * 3 bytes.
  EXPECT_EQ(tjDecompress2(decoder, file.data(), file.size(), pixels.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(decoder);
  return pixels;
}

TEST(PrintMetadata, JpegRecordsDotsPerInchAndTheProfileInOrderedSegmentsWithTheSamePixels) {
  test::TempDir dir;
  // Three segments: two full pieces of 65519 bytes and the rest.
  const Bytes profile = large_rgb_profile(150000);
  // The same pixels with no resolution and no profile: the baseline for the size and pixel
  // comparisons below.
  const Bytes plain = save(dir, "plain.jpg", photo(64, 48), 0);
  const Bytes file = save(dir, "out.jpg", photo(64, 48), 300, profile);

  const auto segments = segments_before_scan(file);
  ASSERT_GE(segments.size(), 4u);
  const Bytes& jfif = segments[0].data;
  EXPECT_EQ(segments[0].marker, 0xE0);
  ASSERT_EQ(jfif.size(), 14u);
  EXPECT_EQ(Bytes(jfif.begin(), jfif.begin() + 5), (Bytes{'J', 'F', 'I', 'F', 0}));
  // After the five-byte identifier and a two-byte version comes the unit, 1 for inches, then two
  // big-endian densities: 300 is 0x012C.
  EXPECT_EQ(Bytes(jfif.begin() + 7, jfif.begin() + 12), (Bytes{1, 0x01, 0x2C, 0x01, 0x2C})) << "inches, 300 × 300";
  Bytes joined;
  // Segment 0 is the JFIF one and ICC pieces are numbered from 1, so i is both the index and the
  // expected sequence number.
  for (std::size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const Bytes& app2 = segments[i].data;
    EXPECT_EQ(segments[i].marker, 0xE2);
    ASSERT_GT(app2.size(), 14u);
    // The length 12 is needed because the identifier includes its NUL, where a plain C string
    // would end after 11 characters.
    EXPECT_EQ(std::string(app2.begin(), app2.begin() + 12), std::string("ICC_PROFILE\0", 12));
    EXPECT_EQ(app2[12], i);
    EXPECT_EQ(app2[13], 3);
    joined.insert(joined.end(), app2.begin() + 14, app2.end());
  }
  EXPECT_EQ(joined, profile);
  // Besides its share of the profile, a segment costs 18 bytes: marker 2, length 2, identifier 12,
  // piece number and count 2. The resolution adds nothing, since it is written into the JFIF
  // segment that is there anyway.
  EXPECT_EQ(file.size(), plain.size() + profile.size() + 3 * 18);
  EXPECT_EQ(jpeg_pixels(file), jpeg_pixels(plain)) << "the compressed data is as it was";
  EXPECT_EQ(segments_before_scan(plain)[0].data[7], 0) << "no resolution: the encoder's aspect ratio only";
}

TEST(PrintMetadata, AProfileTooLargeForJpegIsLeftOutWithAWarningAndKeptByPng) {
  test::TempDir dir;
  // The piece count is a single byte, so 255 pieces of 65519 bytes is the most JPEG can carry. One
  // byte more would need a 256th piece.
  const Bytes profile = large_rgb_profile(255 * 65519 + 1);
  test::CapturedLog log;
  const Bytes jpeg = save(dir, "out.jpg", photo(16, 16), 300, profile);
  for (const auto& segment : segments_before_scan(jpeg)) {
    EXPECT_NE(segment.marker, 0xE2);
  }
  EXPECT_EQ(log.messages_at(LogLevel::Warn).size(), 1u);
  // Drops the JPEG's warning so that the last check counts what the PNG save logs and nothing
  // else.
  log.clear();
  const auto chunks = test::png_chunks_of(save(dir, "out.png", photo(16, 16), 300, profile));
  ASSERT_EQ(chunks[2].type, "iCCP");
  EXPECT_EQ(inflate_iccp({chunks[2].data.begin(), chunks[2].data.end()}), profile);
  EXPECT_TRUE(log.messages_at(LogLevel::Warn).empty());
}

// --- WebP, TIFF, BMP ---------------------------------------------------------------

TEST(PrintMetadata, WebpCarriesTheProfileAndAnExifResolutionInTheExtendedContainer) {
  test::TempDir dir;
  const Bytes profile = shipped_profile("LStar-RGB.icc");
  const Bytes file = save(dir, "out.webp", photo(20, 10), 300, profile);
  const WebPData data{file.data(), file.size()};
  WebPDemuxer* demuxer = WebPDemux(&data);
  ASSERT_NE(demuxer, nullptr);
  const auto flags = WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS);
  EXPECT_NE(flags & ICCP_FLAG, 0u);
  EXPECT_NE(flags & EXIF_FLAG, 0u);
  WebPChunkIterator chunk;
  ASSERT_TRUE(WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk));
  EXPECT_EQ(Bytes(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size), profile);
  WebPDemuxReleaseChunkIterator(&chunk);
  ASSERT_TRUE(WebPDemuxGetChunk(demuxer, "EXIF", 1, &chunk));
  // Copied before the iterator and the demuxer are released; the checks below use the copy.
  const Bytes exif(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  WebPDemuxDelete(demuxer);
  // Six bytes of prefix and the eight-byte TIFF header.
  ASSERT_GE(exif.size(), 14u);
  EXPECT_EQ(Bytes(exif.begin(), exif.begin() + 10), (Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0}))
      << "the APP1 prefix, then a TIFF header";

  // Still lossless, still the same pixels.
  int width = 0;
  int height = 0;
  std::uint8_t* pixels = WebPDecodeRGB(file.data(), file.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  const RasterImage expected = photo(20, 10);
  EXPECT_TRUE(std::equal(expected.bytes().begin(), expected.bytes().end(), pixels));
  WebPFree(pixels);

  // The first 12 bytes are RIFF, the size and WEBP; the next four name the first chunk, which
  // would be VP8X in the extended container.
  const Bytes plain = save(dir, "plain.webp", photo(20, 10), 0);
  EXPECT_EQ(std::string(plain.begin() + 12, plain.begin() + 16), "VP8L") << "nothing to add: the simple format";
}

TEST(PrintMetadata, TiffAndBmpRecordTheResolution) {
  test::TempDir dir;
  const Bytes profile = shipped_profile("Gray.icc");
  // A gray profile on gray pixels, a pairing that fits and is therefore kept.
  save(dir, "out.tif", photo(9, 7, PixelLayout::Gray8), 250, profile);
  TIFF* tif = TIFFOpen(dir.file("out.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  float x = 0;
  float y = 0;
  std::uint16_t unit = 0;
  std::uint32_t size = 0;
  void* data = nullptr;
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x), 1);
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y), 1);
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit), 1);
  ASSERT_EQ(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data), 1);
  EXPECT_EQ(x, 250.0f);
  EXPECT_EQ(y, 250.0f);
  EXPECT_EQ(unit, RESUNIT_INCH);
  // libtiff owns the memory behind `data`, so the comparison has to come before TIFFClose.
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size), profile);
  TIFFClose(tif);

  const Bytes bmp = save(dir, "out.bmp", photo(9, 7), 300);
  ASSERT_GE(bmp.size(), 54u);
  // The file header takes 14 bytes and the densities start 24 bytes into the info header, hence
  // 38.
  EXPECT_EQ(Bytes(bmp.begin() + 38, bmp.begin() + 46), (Bytes{0x23, 0x2E, 0, 0, 0x23, 0x2E, 0, 0}))
      << "11811 pixels per metre, little-endian";
}

// --- Which profile goes where --------------------------------------------------------

TEST(PrintMetadata, AProfileThatNoLongerDescribesThePixelsIsInNoFormat) {
  Bytes cmyk = shipped_profile("compatibleWithAdobeRGB1998.icc");
  // Bytes 16 to 19 of an ICC header name the colour space of the data.
  std::copy_n("CMYK", 4, cmyk.begin() + 16);
  Bytes cut = shipped_profile("sRGB.icc");
  // The header still states the full size, so the profile is visibly damaged. That earns a
  // warning, whereas a sound profile for other colours is dropped silently.
  cut.resize(cut.size() / 2);
  struct Case {
    std::string what;
    Bytes profile;
    PixelLayout layout;
    std::size_t warnings;
  };
  const std::vector<Case> cases{
      {"CMYK profile, RGB pixels", cmyk, PixelLayout::Rgb8, 0},
      {"gray profile, RGB pixels (gray + alpha is saved as RGB)", shipped_profile("Gray.icc"),
       PixelLayout::GrayAlpha8, 0},
      {"RGB profile, gray pixels", shipped_profile("sRGB.icc"), PixelLayout::Gray8, 0},
      {"cut in half", cut, PixelLayout::Rgb8, 1},
  };
  for (const Case& c : cases) {
    for (const std::string name : {"out.png", "out.jpg", "out.webp", "out.tif"}) {
      SCOPED_TRACE(c.what + " -> " + name);
      test::TempDir dir;
      test::CapturedLog log;
      const Bytes file = save(dir, name, photo(8, 8, c.layout), 300, c.profile);
      EXPECT_EQ(log.messages_at(LogLevel::Warn).size(), c.warnings);
      // The profile's own bytes appear nowhere in the file.
      const Bytes needle(c.profile.begin() + 128, c.profile.begin() + 200);
      // This search works where a profile is stored as it is. The bytes come from just after the
      // 128-byte header, which keeps the needle specific to the profile.
      EXPECT_EQ(std::search(file.begin(), file.end(), needle.begin(), needle.end()), file.end());
      // PNG compresses the profile, so the raw search could not find it there; the chunk list has
      // to be checked as well.
      if (name == "out.png") {
        const auto types = test::png_chunk_types({file.begin(), file.end()});
        EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 0);
      }
    }
  }
}

// --- Alpha on paper ------------------------------------------------------------------------

TEST(PrintMetadata, AlphaIsComposedOverWhiteWithTheSameRoundingInEverySampleType) {
  // (colour, alpha) as fractions of full scale, and the 8-bit result.
  struct Case {
    // The types can differ by one. Black at alpha 0.5: in 8 bits alpha becomes 128 and (255 * 127
    // + 127) / 255 is 127; in 16 bits 32767 reduces to 127; as float 0.5 * 255 = 127.5 rounds to
    // 128. For 100 at alpha 200, (20000 + 14025 + 127) / 255 gives 133.
    double colour, alpha;
    std::uint8_t u8, u16, f32;
  };
  // 8-bit: (c·a + 255·(255 − a) + 127) / 255 on 8-bit values; 16-bit the same
  // on 16-bit values, then (s + 128) / 257; float c·a + 1 − a, then × 255 rounded.
  const Case cases[] = {
      {0.0, 0.0, 255, 255, 255},     {1.0, 0.0, 255, 255, 255}, {0.0, 1.0, 0, 0, 0},
      {0.2, 1.0, 51, 51, 51},        {0.0, 128 / 255.0, 127, 127, 127},
      {100 / 255.0, 200 / 255.0, 133, 133, 133}, {0.0, 0.5, 127, 127, 128},
  };
  const PixelLayout layouts[] = {PixelLayout::Rgba8, PixelLayout::Rgba16, PixelLayout::RgbaF32};
  for (const PixelLayout layout : layouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout_name(layout)) + " colour " + std::to_string(c.colour) + " alpha " +
                   std::to_string(c.alpha));
      const double full = layout == PixelLayout::Rgba8 ? 255 : layout == PixelLayout::Rgba16 ? 65535 : 1;
      // Integer samples are rounded to the nearest step, so 0.5 becomes 128 or 32768; float
      // samples keep the exact fraction.
      const auto scaled = [&](double v) { return layout == PixelLayout::RgbaF32 ? v : std::floor(v * full + 0.5); };
      RasterImage image = test::make_image(1, 1, layout, [&](std::uint32_t, std::uint32_t, std::size_t channel) {
        return channel == 3 ? scaled(c.alpha) : scaled(c.colour);
      });
      test::TempDir dir;
      // The lambda runs first: it saves the image and then hands over the path, so the file exists
      // when it is read.
      const auto decoded = test::decode_png_with_libpng(test::read_file_bytes([&] {
        save(dir, "out.png", std::move(image), 300);
        return dir.file("out.png");
      }()));
      ASSERT_TRUE(decoded);
      const std::uint8_t want = layout == PixelLayout::Rgba8 ? c.u8 : layout == PixelLayout::Rgba16 ? c.u16 : c.f32;
      // The colour is equal in R, G and B, so one value is expected three times; a fourth would
      // mean that alpha was still in the file.
      EXPECT_EQ(decoded->pixels, (std::vector<unsigned char>{want, want, want}));
    }
  }
}

TEST(PrintMetadata, AnOpaqueSourceWithAlphaGivesTheSameFileAsWithout) {
  test::TempDir dir;
  for (const std::string name : {"out.png", "out.jpg", "out.webp"}) {
    SCOPED_TRACE(name);
    // At full alpha the composition gives the colour back unchanged, (c * 255 + 127) / 255 = c, so
    // whole files can be compared, metadata included.
    EXPECT_EQ(save(dir, "rgba." + name, photo(33, 21, PixelLayout::Rgba8), 300),
              save(dir, "rgb." + name, photo(33, 21, PixelLayout::Rgb8), 300));
    EXPECT_EQ(save(dir, "rgba16." + name, photo(33, 21, PixelLayout::Rgba16), 300),
              save(dir, "rgb16." + name, photo(33, 21, PixelLayout::Rgb16), 300));
  }
}

}  // namespace
}  // namespace orlavo::bleed
