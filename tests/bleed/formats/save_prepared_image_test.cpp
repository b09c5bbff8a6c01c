// Saving the prepared image: written files are read back with independent
// decoders (libpng, TurboJPEG, libwebp, libtiff, stb_image, qoi.h, and plain
// parsing for netpbm and farbfeld), never through our own loader.

#include "bleed/formats/save_prepared_image.hpp"

#include <gtest/gtest.h>
#include <qoi.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bleed/write/phys_png_writer.hpp"
#include "support/png_reading.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

namespace fs = std::filesystem;
using test::make_image;
using Bytes = std::vector<unsigned char>;

// Takes the image by value and moves it on, so a test that still needs its pixels passes a clone
// or computes the expected bytes first. The dpi is what the PNG tests find again in the pHYs
// chunk, where 300 becomes 11811 pixels per metre.
PreparedImage prepared(RasterImage image, std::uint32_t dpi = 300) { return {std::move(image), dpi}; }

// Distinct values in every channel, so that a swapped or dropped channel shows.
RasterImage sample_image(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  return make_image(width, height, layout, [](std::uint32_t x, std::uint32_t y, std::size_t c) {
    // The step of 53 per channel keeps up to four channels apart even after the wrap at 256: pixel
    // (1, 0) gets 48, 101, 154 and, as alpha, 207. Alpha therefore varies too, and a writer that
    // merely dropped it would give other bytes than one that composes over white.
    return static_cast<double>((37 * x + 91 * y + 53 * c + 11) % 256);
  });
}

RasterImage noise_image(std::uint32_t width, std::uint32_t height) {
  // The fixed seed gives the same noise on every run, so the size of the compressed file, which
  // the full disk test depends on, does not vary.
  std::mt19937 engine(7);
  return make_image(width, height, PixelLayout::Rgb8,
                    [&](std::uint32_t, std::uint32_t, std::size_t) { return static_cast<double>(engine() % 256); });
}

// The image as 8-bit RGB by the writer's rules, computed independently: alpha
// composed over white in the samples' own type, then narrowed.
Bytes expected_rgb8(const RasterImage& image) {
  const std::size_t channels = image.channels();
  // Two channels are gray with alpha and four are RGB with alpha; in both, alpha is the last
  // sample of the pixel.
  const bool alpha = channels == 2 || channels == 4;
  const std::size_t pixels = std::size_t{image.width()} * image.height();
  Bytes rgb;
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Gray layouts read the same sample for all three output channels. With gray and alpha,
      // pixel 5 reads its gray at index 10 three times and its alpha at index 11. Without alpha,
      // the index in a is computed but not used.
      const std::size_t i = p * channels + (channels <= 2 ? 0 : c);
      const std::size_t a = p * channels + channels - 1;
      switch (sample_type(image.layout())) {
        case SampleType::U8: {
          std::uint32_t s = image.samples<std::uint8_t>()[i];
          if (alpha) {
            const std::uint32_t k = image.samples<std::uint8_t>()[a];
            // Adding 127 before dividing by 255 rounds to the nearest value instead of down. A
            // sample of 100 with alpha 128 gives 12800 + 32385 + 127 = 45312, and 45312 / 255 is
            // 177.
            s = (s * k + 255 * (255 - k) + 127) / 255;
          }
          rgb.push_back(static_cast<unsigned char>(s));
          break;
        }
        case SampleType::U16: {
          std::uint64_t s = image.samples<std::uint16_t>()[i];
          if (alpha) {
            const std::uint64_t k = image.samples<std::uint16_t>()[a];
            // Composed at the full 16 bits and narrowed only afterwards; narrowing the sample and
            // its alpha first would round twice and could land on a neighbouring byte.
            s = (s * k + 65535 * (65535 - k) + 32767) / 65535;
          }
          // 257 is 65535 / 255, so this rounds to the nearest 8-bit value: 128 still gives 0, 129
          // gives 1, 385 gives 1, 386 gives 2 and 65535 gives 255.
          rgb.push_back(static_cast<unsigned char>((s + 128) / 257));
          break;
        }
        case SampleType::F32: {
          float s = image.samples<float>()[i];
          if (alpha) {
            // Only alpha is clamped before composing; the colour keeps its excess until the sum is
            // made. A sample of -0.25 with alpha 0.5 gives 0.375 and so the byte 96, while
            // clamping it to 0 first would give 0.5 and the byte 128.
            const float k = std::clamp(image.samples<float>()[a], 0.0f, 1.0f);
            s = s * k + (1.0f - k);
          }
          s = std::clamp(s, 0.0f, 1.0f);
          rgb.push_back(static_cast<unsigned char>(std::lround(s * 255.0f)));
          break;
        }
      }
    }
  }
  return rgb;
}

// Copies the raw bytes, so the result stays usable after the image itself has been moved into a
// save.
Bytes bytes_of(const RasterImage& image) { return {image.bytes().begin(), image.bytes().end()}; }

bool png_chunks_include(const Bytes& file, const std::string& type) {
  const auto types = test::png_chunk_types(file);
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::uint8_t ihdr_colour_type(const Bytes& file) {
  // Byte 9 of IHDR is the colour type: 0 for gray, 2 for RGB, 6 for RGBA. A file without chunks
  // gives 255, which is none of them, so the comparison in the test fails instead of an element
  // being read that is not there.
  const auto chunks = test::png_chunks_of(file);
  return chunks.empty() ? 255 : chunks.front().data[9];
}

// --- The general writer --------------------------------------------------------

TEST(SavePreparedImage, RgbaSourceSavedAsPngGivesAnRgbPngWithoutAlphaAndOnlyPhysBesideThePixels) {
  test::TempDir dir;
  const std::string destination = dir.file("out.png");
  const RasterImage image = sample_image(33, 21, PixelLayout::Rgba8);
  const Bytes expected = expected_rgb8(image);
  // The source path names a file that does not exist in the folder, and the save still has to
  // succeed. The image is cloned because the save takes over the one it is given.
  auto result = save_prepared_image(dir.file("photo.png"), destination, prepared(image.clone().value()));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->message, "Image saved.");
  EXPECT_EQ(result->file_path, destination);

  const Bytes file = test::read_file_bytes(destination);
  const auto types = test::png_chunk_types(file);
  // IHDR, pHYs, at least one IDAT and IEND make four. The check comes first because the lines
  // below index into the list.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types[1], "pHYs");
  EXPECT_EQ(types.back(), "IEND");
  for (std::size_t i = 2; i + 1 < types.size(); ++i) {
    EXPECT_EQ(types[i], "IDAT") << "no other ancillary chunks: gAMA, sRGB, text…";
  }
  EXPECT_EQ(ihdr_colour_type(file), 2);
  const auto decoded = test::decode_png_with_libpng(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channels, 3u);
  EXPECT_EQ(decoded->pixels, expected);
  // The listing also catches a temporary file left beside the destination.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});
}

TEST(SavePreparedImage, EveryLayoutBecomesGrayOrRgbBytesByTheConversionRules) {
  struct Case {
    PixelLayout layout;
    std::uint8_t colour_type;
  };
  // Gray8 is the only layout that stays gray in the file. Gray16 and the gray layouts with alpha
  // are written as RGB with three equal channels.
  const std::vector<Case> cases{
      {PixelLayout::Gray8, 0},   {PixelLayout::GrayAlpha8, 2}, {PixelLayout::Rgb8, 2},        {PixelLayout::Rgba8, 2},
      {PixelLayout::Gray16, 2},  {PixelLayout::GrayAlpha16, 2}, {PixelLayout::Rgb16, 2},       {PixelLayout::Rgba16, 2},
      {PixelLayout::RgbF32, 2},  {PixelLayout::RgbaF32, 2},
  };
  for (const auto& [layout, colour_type] : cases) {
    SCOPED_TRACE(std::string(layout_name(layout)));
    // 16-bit values around the rounding edges, floats beyond 0 to 1.
    const RasterImage image = make_image(19, 6, layout, [layout](std::uint32_t x, std::uint32_t y, std::size_t c) {
      switch (sample_type(layout)) {
        case SampleType::U8: return static_cast<double>((37 * x + 91 * y + 53 * c) % 256);
        case SampleType::U16: {
          // The edges sit on both sides of a rounding step: 128 narrows to 0 but 129 to 1, 385 to
          // 1 but 386 to 2. Adding a multiple of 257 moves the narrowed value by whole steps and
          // keeps the distance to the edge: 129 + 3 * 257 = 900 gives 1028 / 257 = 4.
          constexpr std::array<double, 8> edges{0, 128, 129, 385, 386, 32895, 65406, 65535};
          return edges[(x + y + c) % edges.size()] + 257.0 * static_cast<double>((x * 3 + c) % 7);
        }
        // Runs from -0.25 up to 1.475 in the four-channel layout, at x = 18, y = 5, c = 3. Alpha
        // leaves the range 0 to 1 as well, so the clamping of alpha is exercised together with
        // that of the colours.
        case SampleType::F32: return -0.25 + 1.5 * static_cast<double>(x + 5 * y + c) / 40.0;
      }
      return 0.0;
    });
    test::TempDir dir;
    const std::string destination = dir.file("out.png");
    auto result = save_prepared_image(dir.file("photo.tif"), destination, prepared(image.clone().value()));
    ASSERT_TRUE(result) << result.error().message;
    const Bytes file = test::read_file_bytes(destination);
    EXPECT_EQ(ihdr_colour_type(file), colour_type);
    const auto decoded = test::decode_png_with_libpng(file);
    ASSERT_TRUE(decoded);
    // Gray8 decodes to one byte per pixel and is compared with the samples as they are;
    // expected_rgb8 would give three bytes per pixel.
    EXPECT_EQ(decoded->pixels, layout == PixelLayout::Gray8 ? bytes_of(image) : expected_rgb8(image));
  }
}

TEST(SavePreparedImage, TheExtensionPicksTheFormatWhateverItsCase) {
  // In x.y.png only the part after the last dot counts. The source is named as a JPEG in each
  // case, so PNG chunks in the result show that the destination alone decided the format.
  for (const std::string name : {"out.PNG", "out.Png", "x.y.png"}) {
    test::TempDir dir;
    auto result = save_prepared_image("in.jpg", dir.file(name), prepared(sample_image(8, 8, PixelLayout::Rgb8)));
    ASSERT_TRUE(result) << name << ": " << result.error().message;
    EXPECT_FALSE(test::png_chunk_types(test::read_file_bytes(dir.file(name))).empty()) << name;
  }
}

std::vector<int> jpeg_luminance_table(const Bytes& file) {
  // Walks the segments after the two bytes of the start marker. Each segment is 0xFF, a marker
  // byte and a big-endian length that counts its own two bytes but not the marker, hence the step
  // of 2 + length. A table segment at 20 with length 67 is followed by the next one at 89.
  for (std::size_t at = 2; at + 4 < file.size();) {
    // Something other than 0xFF here means that the walk is no longer at the start of a segment.
    // The empty result cannot equal the 64 expected values, so the test fails.
    if (file[at] != 0xFF) {
      return {};
    }
    const unsigned marker = file[at + 1];
    const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
    // 0xDB marks quantization tables, and the low four bits of the byte after the length are the
    // table number, 0 being the one used for luminance. Its 64 values follow that byte. Only the
    // first table of a segment is looked at.
    if (marker == 0xDB && (file[at + 4] & 0x0F) == 0) {
      return {file.begin() + static_cast<std::ptrdiff_t>(at + 5), file.begin() + static_cast<std::ptrdiff_t>(at + 69)};
    }
    at += 2 + length;
  }
  return {};
}

TEST(SavePreparedImage, JpegIsQuality75WithChromaSubsampledOrGray) {
  // The standard luminance table scaled for quality 75 (factor 50 %).
  constexpr std::array<int, 64> kBaseLuminance{16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  std::vector<int> expected_table;
  for (const int q : kBaseLuminance) {
    // Rounds half up and never goes below 1, as a quantization step of 0 is not allowed: 16
    // becomes 8, 11 becomes 6 and 99 becomes 50.
    expected_table.push_back(std::max(1, (q * 50 + 50) / 100));
  }
  // The file stores its table in zigzag order while the one above is in rows. Sorting both
  // compares the values without undoing the zigzag.
  std::sort(expected_table.begin(), expected_table.end());

  for (const auto& [name, layout, subsampling] :
       std::vector<std::tuple<std::string, PixelLayout, int>>{{"out.jpg", PixelLayout::Rgb8, TJSAMP_420},
                                                              {"out.JPEG", PixelLayout::Rgba8, TJSAMP_420},
                                                              {"out.jfif", PixelLayout::Gray8, TJSAMP_GRAY}}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    RasterImage image = make_image(64, 48, layout, [](std::uint32_t x, std::uint32_t y, std::size_t c) {
      // A ramp of 2 per column and 1 per row has little fine detail for quality 75 to lose, which
      // is what allows the tight error limit at the end.
      return 60.0 + 2.0 * x + y + 20.0 * static_cast<double>(c);
    });
    // Must be taken before the next line, which moves the image away.
    const Bytes reference = layout == PixelLayout::Gray8 ? bytes_of(image) : expected_rgb8(image);
    auto result = save_prepared_image("photo.jpg", dir.file(name), prepared(std::move(image)));
    ASSERT_TRUE(result) << result.error().message;
    const Bytes file = test::read_file_bytes(dir.file(name));

    auto table = jpeg_luminance_table(file);
    std::sort(table.begin(), table.end());
    EXPECT_EQ(table, expected_table);

    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int file_subsampling = -1;
    int colorspace = -1;
    ASSERT_EQ(tjDecompressHeader3(decoder, file.data(), file.size(), &width, &height, &file_subsampling, &colorspace), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(file_subsampling, subsampling);
    const bool gray = subsampling == TJSAMP_GRAY;
    // 64 * 48 * 3 = 9216 bytes for colour and 3072 for gray. That matches what the decoder writes,
    // as a pitch of 0 means rows without padding.
    Bytes pixels(reference.size());
    ASSERT_EQ(tjDecompress2(decoder, file.data(), file.size(), pixels.data(), width, 0, height,
                            gray ? TJPF_GRAY : TJPF_RGB, 0),
              0);
    tjDestroy(decoder);
    double error = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // The difference is averaged over all samples, because a lossy format cannot be compared
      // byte for byte.
      error += std::abs(int{pixels[i]} - int{reference[i]});
    }
    EXPECT_LT(error / static_cast<double>(pixels.size()), 3.0) << "a smooth image survives quality 75 closely";
  }
}

TEST(SavePreparedImage, WebpIsLosslessAndTooLargeImagesAreRefusedWithoutHarm) {
  test::TempDir dir;
  const RasterImage image = sample_image(40, 30, PixelLayout::Rgba8);
  const Bytes expected = expected_rgb8(image);
  auto result = save_prepared_image("in.png", dir.file("out.webp"), prepared(image.clone().value()));
  ASSERT_TRUE(result) << result.error().message;
  const Bytes file = test::read_file_bytes(dir.file("out.webp"));
  WebPBitstreamFeatures features{};
  ASSERT_EQ(WebPGetFeatures(file.data(), file.size(), &features), VP8_STATUS_OK);
  // libwebp reports 1 for a lossy file and 2 for a lossless one.
  EXPECT_EQ(features.format, 2) << "lossless";
  int width = 0;
  int height = 0;
  std::uint8_t* decoded = WebPDecodeRGB(file.data(), file.size(), &width, &height);
  ASSERT_NE(decoded, nullptr);
  // The decoder returns rows without padding, here 40 * 30 * 3 = 3600 bytes. A match of every byte
  // also shows that alpha was composed over white before encoding.
  EXPECT_EQ(Bytes(decoded, decoded + expected.size()), expected);
  WebPFree(decoded);

  // 16384 pixels wide is one too many: the existing file stays as it was.
  const Bytes before = test::read_file_bytes(dir.file("out.webp"));
  auto refused = save_prepared_image("in.png", dir.file("out.webp"), prepared(sample_image(16384, 2, PixelLayout::Rgb8)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Image);
  EXPECT_NE(refused.error().message.find("too large for WebP"), std::string::npos) << refused.error().message;
  // The refusal must come before the destination is touched, so the earlier file is compared byte
  // for byte, and the listing after it shows that nothing was left beside it.
  EXPECT_EQ(test::read_file_bytes(dir.file("out.webp")), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.webp"});
}

// Netpbm and farbfeld are read by hand: a header, then the samples.
TEST(SavePreparedImage, OtherFormatsOfTheTableReadBackWithTheirOwnLibraries) {
  // The odd width matters for formats that pad their rows: 23 RGB pixels take 69 bytes, which BMP
  // fills up to 72, so a writer with wrong padding would shift every row after the first.
  const RasterImage rgb = sample_image(23, 17, PixelLayout::Rgb8);
  const RasterImage gray = sample_image(23, 17, PixelLayout::Gray8);
  const Bytes rgb_bytes = bytes_of(rgb);
  const Bytes gray_bytes = bytes_of(gray);
  const auto save = [](const test::TempDir& dir, const std::string& name, const RasterImage& image) {
    auto result = save_prepared_image("in.png", dir.file(name), prepared(image.clone().value()));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must return
    // the bytes. After a failed save the checks of the caller go on and report too.
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error().message);
    return test::read_file_bytes(dir.file(name));
  };
  test::TempDir dir;

  for (const auto& [name, image, channels] :
       std::vector<std::tuple<std::string, const RasterImage*, int>>{{"out.bmp", &rgb, 3},
                                                                     {"out.tga", &rgb, 3},
                                                                     {"gray.tga", &gray, 1},
                                                                     {"gray.bmp", &gray, 3}}) {
    const Bytes file = save(dir, name, *image);
    int width = 0;
    int height = 0;
    int file_channels = 0;
    // The last argument makes stb_image convert to that many channels whatever the file holds. The
    // gray BMP is therefore compared as three equal channels and the gray TGA as one.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                                            &file_channels, channels);
    ASSERT_NE(pixels, nullptr) << name;
    const Bytes expected = channels == 1 ? gray_bytes : expected_rgb8(*image);
    EXPECT_EQ(Bytes(pixels, pixels + expected.size()), expected) << name;
    stbi_image_free(pixels);
  }

  {
    const Bytes file = save(dir, "out.hdr", rgb);
    int width = 0;
    int height = 0;
    int channels = 0;
    float* pixels = stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 23);
    const auto linear = [&](std::size_t i) {
      const double v = rgb_bytes[i] / 255.0;
      // The HDR file holds linear light, so the expected value undoes the sRGB curve: a byte of
      // 128 gives about 0.216, and a byte of 10, on the straight part near black, about 0.00304.
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    for (std::size_t i = 0; i < rgb_bytes.size(); ++i) {
      // RGBE shares one exponent per pixel: 8 bits of mantissa below the brightest channel.
      const std::size_t p = i - i % 3;
      const double brightest = std::max({linear(p), linear(p + 1), linear(p + 2)});
      // The brightest channel has a mantissa of at least 128, so one step is at most 1/128 of it,
      // and the darker channels of the pixel share that step. The 1e-6 leaves a margin for black
      // pixels, where the first term is 0.
      ASSERT_NEAR(pixels[i], linear(i), brightest / 128 + 1e-6) << "sample " << i;
    }
    stbi_image_free(pixels);
  }

  for (const auto& [name, image] :
       std::vector<std::pair<std::string, const RasterImage*>>{{"out.qoi", &rgb}, {"gray.qoi", &gray}}) {
    const Bytes file = save(dir, name, *image);
    qoi_desc description{};
    // Asks for three channels in the output, while the description reports what the header says.
    // Both are checked, as a gray image has to be stored as RGB here.
    void* pixels = qoi_decode(file.data(), static_cast<int>(file.size()), &description, 3);
    ASSERT_NE(pixels, nullptr) << name;
    EXPECT_EQ(description.channels, 3);
    const Bytes expected = expected_rgb8(*image);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(pixels), static_cast<unsigned char*>(pixels) + expected.size()),
              expected)
        << name;
    std::free(pixels);
  }

  for (const auto& [name, image] :
       std::vector<std::pair<std::string, const RasterImage*>>{{"out.tif", &rgb}, {"gray.TIFF", &gray}}) {
    // The returned bytes are not needed, since libtiff opens the file by its path.
    save(dir, name, *image);
    TIFF* tif = TIFFOpen(dir.file(name).c_str(), "r");
    ASSERT_NE(tif, nullptr) << name;
    std::uint32_t width = 0;
    std::uint16_t samples = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(width, 23u);
    // Unlike QOI and BMP, TIFF keeps gray as a single sample per pixel, so the comparison below
    // uses the image's own bytes without expanding them.
    EXPECT_EQ(samples, image->channels());
    Bytes pixels(image->row_bytes() * image->height());
    for (std::uint32_t y = 0; y < image->height(); ++y) {
      ASSERT_EQ(TIFFReadScanline(tif, pixels.data() + y * image->row_bytes(), y, 0), 1);
    }
    TIFFClose(tif);
    EXPECT_EQ(pixels, bytes_of(*image)) << name;
  }

  const auto after_header = [](const Bytes& file, const std::string& header) {
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    // Everything after the header counts as samples, so a stray byte at the end of the file fails
    // the comparison just as a wrong sample does.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end());
  };
  EXPECT_EQ(after_header(save(dir, "out.ppm", rgb), "P6\n23 17\n255\n"), rgb_bytes);
  EXPECT_EQ(after_header(save(dir, "out.pgm", gray), "P5\n23 17\n255\n"), gray_bytes);
  EXPECT_EQ(after_header(save(dir, "out.PAM", rgb), "P7\nWIDTH 23\nHEIGHT 17\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"),
            rgb_bytes);

  const Bytes farbfeld = save(dir, "out.ff", gray);
  // A header of 16 bytes, then four 16-bit channels for each pixel: 16 + 391 * 8 = 3144.
  ASSERT_EQ(farbfeld.size(), 16u + 23u * 17u * 8u);
  EXPECT_EQ(std::string(farbfeld.begin(), farbfeld.begin() + 8), "farbfeld");
  EXPECT_EQ(test::read_be32(farbfeld.data() + 8), 23u);
  EXPECT_EQ(test::read_be32(farbfeld.data() + 12), 17u);
  for (std::size_t p = 0; p < gray_bytes.size(); ++p) {
    const unsigned char* pixel = farbfeld.data() + 16 + 8 * p;
    for (int c = 0; c < 3; ++c) {
      // Multiplying by 257 repeats the byte in both halves, 0xAB becoming 0xABAB, so 0 and 255
      // reach the ends of the 16-bit range exactly. The samples are big-endian.
      ASSERT_EQ((pixel[2 * c] << 8) | pixel[2 * c + 1], gray_bytes[p] * 257) << "pixel " << p;
    }
    ASSERT_EQ((pixel[6] << 8) | pixel[7], 65535);
  }
}

TEST(SavePreparedImage, NamesWithoutAKnownWritableFormatFailBeforeAnyFileIsLeft) {
  // Three different reasons: no extension at all, one that names no format, and one of a known
  // format that cannot be written. A leading dot, as in .png, starts a name and not an extension.
  // The text repeats an unknown extension in the case it was given.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"out", "The image format could not be determined"},
      {".png", "The image format could not be determined"},
      {"out.", "The image format could not be determined"},
      {"out.xyz", "The file extension xyz was not recognized as an image format"},
      {"out.Webp2", "The file extension Webp2 was not recognized as an image format"},
      {"out.gif", "The image format Gif is not supported"},
      {"out.ico", "The image format Ico is not supported"},
      {"out.dds", "The image format Dds is not supported"},
      {"out.exr", "The image format OpenExr is not supported"},
      {"out.avif", "The image format Avif is not supported"},
      {"out.pcx", "The image format Pcx is not supported"},
  };
  for (const auto& [name, message] : cases) {
    test::TempDir dir;
    auto result = save_prepared_image("in.png", dir.file(name), prepared(sample_image(4, 4, PixelLayout::Rgb8)));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), image_failure(message)) << name;
    // No empty or partial file may appear either, so the format has to be settled before anything
    // is created.
    EXPECT_TRUE(dir.entries().empty()) << name;
  }
}

// --- Folders ---------------------------------------------------------------------

TEST(SavePreparedImage, MissingFoldersAreCreatedAndAFolderThatCannotBeIsAnIoFailure) {
  test::TempDir dir;
  const std::string nested = dir.file("a/b/c/out.png");
  auto result = save_prepared_image("in.png", nested, prepared(sample_image(3, 2, PixelLayout::Rgb8)));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->file_path, nested);
  EXPECT_TRUE(test::decode_png_with_libpng(test::read_file_bytes(nested)));

  test::write_file_bytes(dir.file("plain.txt"), {'x'});
  // An ordinary file stands where a folder would have to be, so creating the folders fails with
  // ENOTDIR.
  auto blocked = save_prepared_image("in.png", dir.file("plain.txt/sub/out.png"),
                                     prepared(sample_image(3, 2, PixelLayout::Rgb8)));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), io_failure(ENOTDIR));
}

// --- Never destroying what is there ------------------------------------------------

TEST(SavePreparedImage, AnExistingFileIsReplacedWholeAndKeepsItsPermissions) {
  test::TempDir dir;
  const std::string destination = dir.file("out.png");
  // Much longer than the new PNG, so that writing over the old bytes without replacing the file
  // would leave a tail; the size check below would show it.
  test::write_file_bytes(destination, Bytes(100000, 'x'));
  ASSERT_EQ(chmod(destination.c_str(), 0600), 0);
  ASSERT_TRUE(save_prepared_image("in.png", destination, prepared(sample_image(5, 5, PixelLayout::Rgb8))));
  const Bytes file = test::read_file_bytes(destination);
  EXPECT_TRUE(test::decode_png_with_libpng(file));
  EXPECT_LT(file.size(), 1000u);
  struct stat status {};
  ASSERT_EQ(stat(destination.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.png"});

  // A new file gets the permissions of any created file: 0666 less the umask.
  const mode_t old_mask = umask(027);
  const auto created = save_prepared_image("in.png", dir.file("new.png"), prepared(sample_image(5, 5, PixelLayout::Rgb8)));
  // The umask belongs to the whole process. It is restored before the assertion, so a failed save
  // cannot leave it changed for the tests that follow.
  umask(old_mask);
  ASSERT_TRUE(created);
  ASSERT_EQ(stat(dir.file("new.png").c_str(), &status), 0);
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(SavePreparedImage, ASymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "real");
  test::write_file_bytes(dir.file("real/target.png"), {'o', 'l', 'd'});
  fs::create_symlink(dir.path() / "real" / "target.png", dir.path() / "link.png");
  ASSERT_TRUE(save_prepared_image("in.png", dir.file("link.png"), prepared(sample_image(4, 4, PixelLayout::Rgb8))));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
  EXPECT_TRUE(test::decode_png_with_libpng(test::read_file_bytes(dir.file("real/target.png"))));
  // Only the link and the folder are left, so nothing temporary stays next to the link.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"link.png", "real"}));
}

TEST(SavePreparedImage, ADestinationThatIsAFolderFailsAndStaysAsItWas) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "out.png");
  // A file inside makes the folder non-empty, and finding its content unchanged at the end shows
  // that the folder was not removed or replaced on the way.
  test::write_file_bytes(dir.file("out.png/inside"), {'k'});
  auto general = save_prepared_image("in.png", dir.file("out.png"), prepared(sample_image(4, 4, PixelLayout::Rgb8)));
  ASSERT_FALSE(general);
  EXPECT_EQ(general.error(), image_failure(os_error_text(EISDIR)));

  fs::create_directory(dir.path() / "png");
  // Source and destination both named png choose the writer with the print resolution. The two
  // writers report the same EISDIR differently: the general one as an image failure carrying the
  // system's text, this one as an I/O failure.
  auto resolution = save_prepared_image(dir.file("png"), dir.file("png"), prepared(sample_image(4, 4, PixelLayout::Rgba8)));
  ASSERT_FALSE(resolution);
  EXPECT_EQ(resolution.error(), io_failure(EISDIR));

  EXPECT_TRUE(fs::is_directory(dir.path() / "out.png"));
  EXPECT_EQ(test::read_file_bytes(dir.file("out.png/inside")), Bytes{'k'});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.png", "png"}));
}

TEST(SavePreparedImage, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
  test::TempDir dir;
  test::SmallTmpfs disk(dir.path() / "disk", 256 * 1024);
  // Mounting needs rights that not every machine gives, so the test is skipped there instead of
  // failing.
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  const Bytes old_png(1000, 'p');
  const Bytes old_resolution_png(1000, 'r');
  test::write_file_bytes(disk.file("out.png"), old_png);
  test::write_file_bytes(disk.file("png"), old_resolution_png);

  // Noise does not compress: about 480 KB of PNG for a 256 KiB disk.
  auto general = save_prepared_image("in.png", disk.file("out.png"), prepared(noise_image(400, 400)));
  ASSERT_FALSE(general);
  // What the file system says, as a failure of the file, not of the image.
  EXPECT_EQ(general.error(), io_failure(ENOSPC));

  std::mt19937 engine(3);
  RasterImage rgba = make_image(400, 400, PixelLayout::Rgba8,
                                [&](std::uint32_t, std::uint32_t, std::size_t) { return static_cast<double>(engine() % 256); });
  auto resolution = save_prepared_image(disk.file("png"), disk.file("png"), prepared(std::move(rgba)));
  ASSERT_FALSE(resolution);
  // This writer names the stage that failed in front of the system's text, as a general failure,
  // while the general writer above reports the same full disk as an I/O failure.
  EXPECT_EQ(resolution.error(), general_failure("Failed to write_image_data. " + os_error_text(ENOSPC)));

  // Both old files must survive byte for byte, which rules out truncating the destination before
  // the new content is complete.
  EXPECT_EQ(test::read_file_bytes(disk.file("out.png")), old_png);
  EXPECT_EQ(test::read_file_bytes(disk.file("png")), old_resolution_png);
  EXPECT_EQ(disk.entries(), (std::vector<std::string>{"out.png", "png"}));
}

TEST(SavePreparedImage, AReadOnlyFolderFailsEachWriterWithItsKind) {
  test::TempDir dir;
  test::SmallTmpfs disk(dir.path() / "disk", 64 * 1024);
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  }
  test::write_file_bytes(disk.file("out.jpg"), {'o', 'l', 'd'});
  // The old file has to be written before this point, since nothing can be created on the disk
  // afterwards.
  if (!disk.make_read_only()) {
    GTEST_SKIP() << "cannot remount read-only here";
  }
  auto general = save_prepared_image("in.png", disk.file("out.jpg"), prepared(sample_image(4, 4, PixelLayout::Rgb8)));
  ASSERT_FALSE(general);
  EXPECT_EQ(general.error(), io_failure(EROFS));
  auto resolution =
      save_prepared_image("/in/png", disk.file("png"), prepared(sample_image(4, 4, PixelLayout::Rgba8)));
  ASSERT_FALSE(resolution);
  EXPECT_EQ(resolution.error(), io_failure(EROFS));
  EXPECT_EQ(test::read_file_bytes(disk.file("out.jpg")), (Bytes{'o', 'l', 'd'}));
}

// --- The PNG writer with the print resolution -----------------------------------------

TEST(SavePreparedImage, FilesNamedPngOnBothSidesGetAnRgbaPngWithPhysAndNothingElse) {
  test::TempDir dir;
  const RasterImage image = sample_image(31, 9, PixelLayout::Rgba8);
  const std::string destination = dir.file("png");
  auto result = save_prepared_image("/pictures/in/png", destination, prepared(image.clone().value(), 300));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->message, "Image saved.");
  EXPECT_EQ(result->file_path, destination);

  const Bytes file = test::read_file_bytes(destination);
  const auto chunks = test::png_chunks_of(file);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "pHYs");
  for (std::size_t i = 2; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT");
  }
  EXPECT_EQ(chunks.back().type, "IEND");
  const Bytes& ihdr = chunks[0].data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(test::read_be32(ihdr.data()), 31u);
  EXPECT_EQ(test::read_be32(ihdr.data() + 4), 9u);
  EXPECT_EQ(ihdr[8], 8);
  EXPECT_EQ(ihdr[9], 6);
  // Compression method, filter method and interlacing, all 0; the OR is 0 only if each of them is.
  EXPECT_EQ(ihdr[10] | ihdr[11] | ihdr[12], 0);
  const Bytes& phys = chunks[1].data;
  ASSERT_EQ(phys.size(), 9u);
  // 300 * 39.37 = 11811 pixels per metre on both axes; the 1 in the last byte says that the unit
  // is the metre.
  EXPECT_EQ(test::read_be32(phys.data()), 11811u);
  EXPECT_EQ(test::read_be32(phys.data() + 4), 11811u);
  EXPECT_EQ(phys[8], 1);
  for (const auto& chunk : chunks) {
    EXPECT_TRUE(chunk.crc_ok) << chunk.type;
  }
  const auto decoded = test::decode_png_with_libpng(file);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channels, 4u);
  // The pixels come back with their alpha, neither composed nor narrowed, unlike in the general
  // writer.
  EXPECT_EQ(decoded->pixels, bytes_of(image));
}

TEST(SavePreparedImage, PixelsPerMetreAreDpiTimes3937InSinglePrecisionTruncated) {
  // 250 dpi is 9842.5 and gives 9842, and 72 dpi is 2834.64 and gives 2834, so truncation differs
  // from rounding. The last case is far beyond 32 bits and must stop at the largest value instead
  // of wrapping.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{
      {300, 11811}, {250, 9842}, {166, 6535}, {72, 2834}, {1, 39}, {0, 0}, {4000000000u, 0xFFFFFFFFu}};
  for (const auto& [dpi, expected] : cases) {
    EXPECT_EQ(pixels_per_metre(dpi), expected) << dpi << " dpi";
  }
}

TEST(SavePreparedImage, OnlyWholePathComponentsNamedPngChooseTheResolutionWriter) {
  struct Case {
    std::string source;
    std::string destination;  // inside the test folder
    bool phys;  // the resolution writer: RGBA
    std::string failure;  // empty for success
  };
  // The last component of both paths must be exactly png, in lower case. If one of them differs,
  // the general writer takes over and needs an extension, which a bare png or PNG does not have.
  const std::vector<Case> cases{
      {"/in/png", "png", true, ""},
      {"png", "sub/png", true, ""},
      {"/in/png", "out.png", false, ""},
      {"/in/photo.png", "png", false, "The image format could not be determined"},
      {"/in/PNG", "png", false, "The image format could not be determined"},
      {"/in/png", "PNG", false, "The image format could not be determined"},
      {"/in/png.png", "png.png", false, ""},
  };
  for (const auto& [source, name, phys, failure] : cases) {
    SCOPED_TRACE(source + " -> " + name);
    test::TempDir dir;
    auto result = save_prepared_image(source, dir.file(name), prepared(sample_image(6, 5, PixelLayout::Rgba8), 250));
    if (!failure.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), image_failure(failure));
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    const Bytes file = test::read_file_bytes(dir.file(name));
    EXPECT_TRUE(png_chunks_include(file, "pHYs")) << "either writer records the resolution";
    // The colour type tells the writers apart for the same RGBA input: 6 keeps the alpha, 2 has it
    // composed away. The pHYs chunk cannot tell, as both write it.
    EXPECT_EQ(ihdr_colour_type(file), phys ? 6 : 2);
  }
}

TEST(SavePreparedImage, TheResolutionWriterTakesOnlyRgbaAndLeavesNothingBehindOtherwise) {
  test::TempDir dir;
  const Bytes old_file{'k', 'e', 'e', 'p'};
  test::write_file_bytes(dir.file("png"), old_file);
  // Covers three ways to miss 8-bit RGBA: no alpha, a single channel, and the right channels with
  // 16 bits. None of them is converted; each is refused with the same failure.
  for (const PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Gray8, PixelLayout::Rgba16}) {
    auto result = save_prepared_image("/in/png", dir.file("png"), prepared(sample_image(6, 5, layout)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), general_failure("Failed to convert to rgba8.")) << layout_name(layout);
  }
  // Checked after all three refusals, so the old file has to outlast each of them.
  EXPECT_EQ(test::read_file_bytes(dir.file("png")), old_file);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"png"});
}

}  // namespace
}  // namespace orlavo::bleed
