// The HEIC/HEIF and AVIF reader on files heif-enc and avifenc make at test
// time, against what the libraries' own tools (heif-convert, avifdec) decode
// from the same files; a HEIC and an AVIF carrying both a rotation and an Exif
// orientation come out turned once; colour as a profile; limits and damage.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "bleed/image/icc_profile.hpp"
#include "support/sample_difference.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

// x265, which libheif's encoder runs for the turned HEIC made here, keeps a
// buffer for the life of the process: the engine's list of what the leak
// checker is to pass over names it (read/svg_decoder.cpp).

namespace orlavo::bleed {
namespace {

using test::load_or_fail;
using test::run_quietly;
using test::sample_difference;


// A picture whose every half differs, so a turn or a mirror shows.
RasterImage picture(PixelLayout layout, std::uint32_t width = 64, std::uint32_t height = 48) {
  const double top = bytes_per_sample(layout) == 1 ? 255 : 65535;
  return test::make_image(width, height, layout, [=](std::uint32_t x, std::uint32_t y, std::size_t c) {
    const double v[4] = {x * top / (width - 1), y * top / (height - 1), x < width / 3 ? top : top / 5,
                         y < height * 2 / 3 ? top : top / 2};
    return std::round(v[c]);
  });
}

struct ToolCase {
  const char* what;
  PixelLayout source;    // written as a PNG, the encoder's input
  const char* file;      // its name decides what the encoder makes
  const char* encode;    // {in} {out}
  const char* reference; // {in} {out}: the library's own decoder to a PNG
  PixelLayout layout;    // what the reader gives
  double off_reference;  // largest difference from the reference
  double off_source;     // mean difference from the source
  std::uint32_t width = 64;
  std::uint32_t height = 48;
};

std::string filled(std::string text, const std::string& in, const std::string& out) {
  text.replace(text.find("{in}"), 4, in);
  text.replace(text.find("{out}"), 5, out);
  return text;
}

TEST(DecodeHeif, FilesTheEncodersMakeDecodeAsTheirOwnDecodersDecodeThem) {
  const ToolCase cases[] = {
      {"lossy HEIC", PixelLayout::Rgb8, "photo.heic", "heif-enc -q 90 {in} -o {out}", "heif-convert {in} {out}",
       PixelLayout::Rgb8, 1, 3},
      {"lossless HEIC", PixelLayout::Rgb8, "exact.heif", "heif-enc -L -p chroma=444 {in} -o {out}",
       "heif-convert {in} {out}", PixelLayout::Rgb8, 1, 1},
      {"HEIC with alpha", PixelLayout::Rgba8, "alpha.heic", "heif-enc -q 90 {in} -o {out}",
       "heif-convert {in} {out}", PixelLayout::Rgba8, 1, 3},
      {"10-bit HEIC", PixelLayout::Rgb16, "deep.heic", "heif-enc -b 10 -q 90 {in} -o {out}",
       "heif-convert {in} {out}", PixelLayout::Rgb16, 128, 3 * 257},
      {"lossy AVIF", PixelLayout::Rgb8, "photo.avif", "avifenc -s 10 {in} {out}", "avifdec {in} {out}",
       PixelLayout::Rgb8, 1, 3},
      {"AVIF with alpha", PixelLayout::Rgba8, "alpha.avif", "avifenc -s 10 {in} {out}", "avifdec {in} {out}",
       PixelLayout::Rgba8, 1, 3},
      {"12-bit AVIF", PixelLayout::Rgb16, "deep.avif", "avifenc -s 10 -d 12 {in} {out}",
       "avifdec -d 16 {in} {out}", PixelLayout::Rgb16, 64, 3 * 257},
      // A grid's tiles are at least 64 pixels a side.
      {"AVIF grid of 2 × 2 tiles", PixelLayout::Rgb8, "grid.avif", "avifenc -s 10 -g 2x2 {in} {out}",
       "heif-convert {in} {out}", PixelLayout::Rgb8, 1, 3, 256, 192},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const RasterImage source = picture(c.source, c.width, c.height);
    test::write_png(dir.file("source.png"), source);
    run_quietly(filled(c.encode, dir.file("source.png"), dir.file(c.file)));
    run_quietly(filled(c.reference, dir.file(c.file), dir.file("reference.png")));
    const RasterImage image = load_or_fail(dir.file(c.file));
    EXPECT_EQ(layout_name(image.layout()), layout_name(c.layout));
    const RasterImage reference = load_or_fail(dir.file("reference.png"));
    if (image.layout() == reference.layout()) {
      EXPECT_LE(sample_difference(image, reference).largest, c.off_reference);
    } else {
      ADD_FAILURE() << "the reference is " << layout_name(reference.layout());
    }
    EXPECT_LE(sample_difference(image, source).mean, c.off_source);
  }
}

// The JPEG's pixels as stored, its Exif saying "turn 90° clockwise"; what a
// viewer shows is `upright`.
struct TurnedJpeg {
  std::string path;
  RasterImage upright;
};

TurnedJpeg turned_jpeg(const test::TempDir& dir) {
  run_quietly("/usr/bin/python3 -c \"from PIL import Image, ImageOps; import numpy as n;"
      " y, x = n.mgrid[0:48, 0:64];"
      " a = n.dstack([x * 4, y * 5, n.where(x < 20, 250, 40)]).astype(n.uint8);"
      " e = Image.Exif(); e[0x0112] = 6;"
      " Image.fromarray(a).save('" + dir.file("turned.jpg") + "', quality=98, exif=e.tobytes());"
      " ImageOps.exif_transpose(Image.open('" + dir.file("turned.jpg") + "')).save('" + dir.file("upright.png") +
      "')\"");
  return {dir.file("turned.jpg"), load_or_fail(dir.file("upright.png"))};
}

// A HEIC whose irot turns the stored pixels 90° clockwise, with the JPEG's
// Exif (orientation 6) kept beside: made with libheif's own encoder, since
// heif-enc writes no transforms.
void write_turned_heic(const std::string& jpeg, const std::string& out) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 95);
  auto stored = load_source(jpeg);  // the JPEG reader turns it: turn it back
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->width(), 48u);
  heif_image* image = nullptr;
  ASSERT_EQ(heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8).code, heif_error_Ok);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // Stored (x, y) is upright (47 - y, x).
  for (std::uint32_t y = 0; y < 48; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        plane[y * static_cast<std::uint32_t>(stride) + x * 3 + c] =
            test::sample_at<std::uint8_t>(*stored, 47 - y, x, c);
      }
    }
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = heif_orientation_rotate_90_cw;
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code, heif_error_Ok);
  // Exif with orientation 6, as a phone writes it beside the transform.
  const std::vector<std::uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                          0, 6, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size())).code,
            heif_error_Ok);
  ASSERT_EQ(heif_context_write_to_file(context, out.c_str()).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
}

TEST(DecodeHeif, ARotationBesideAnExifOrientationTurnsThePictureOnce) {
  test::TempDir dir;
  const TurnedJpeg jpeg = turned_jpeg(dir);
  ASSERT_EQ(jpeg.upright.width(), 48u);
  write_turned_heic(jpeg.path, dir.file("turned.heic"));
  // avifenc keeps the JPEG's Exif; --irot 3 turns 270° anticlockwise.
  run_quietly("avifenc -s 10 --irot 3 " + jpeg.path + " " + dir.file("turned.avif"));
  run_quietly("exiftool -q -Orientation " + dir.file("turned.avif") + " | grep -q 'Rotate 90 CW'");
  for (const char* name : {"turned.heic", "turned.avif"}) {
    SCOPED_TRACE(name);
    const RasterImage image = load_or_fail(dir.file(name));
    ASSERT_EQ(image.width(), 48u);
    ASSERT_EQ(image.height(), 64u);
    EXPECT_LE(sample_difference(image, jpeg.upright).mean, 4);
    run_quietly("heif-convert " + dir.file(name) + " " + dir.file("reference.png"));
    EXPECT_LE(sample_difference(image, load_or_fail(dir.file("reference.png"))).largest, 1);
  }
}

// Colour stored multiplied by alpha comes out straight.
TEST(DecodeHeif, PremultipliedAlphaComesOutStraight) {
  test::TempDir dir;
  const RasterImage straight = picture(PixelLayout::Rgba8);
  const RasterImage premultiplied =
      test::make_image(64, 48, PixelLayout::Rgba8, [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
        const double a = test::sample_at<std::uint8_t>(straight, x, y, 3);
        const double v = test::sample_at<std::uint8_t>(straight, x, y, c);
        return c == 3 ? v : std::round(v * a / 255);
      });
  test::write_png(dir.file("premultiplied.png"), premultiplied);
  run_quietly("heif-enc -L -p chroma=444 --premultiplied-alpha " + dir.file("premultiplied.png") + " -o " +
      dir.file("premultiplied.heic"));
  const RasterImage image = load_or_fail(dir.file("premultiplied.heic"));
  ASSERT_EQ(layout_name(image.layout()), "Rgba8");
  // Alpha is at least half here: rounding twice leaves a straight value
  // within 3 of the source (left multiplied it would be off by up to 127).
  EXPECT_LE(sample_difference(image, straight).largest, 3);
}

TEST(DecodeHeif, ColourComesAsAProfile) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), picture(PixelLayout::Rgb8));
  // An embedded ICC profile, byte for byte.
  const std::string icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  run_quietly("convert " + dir.file("source.png") + " -profile " + icc + " " + dir.file("profiled.png"));
  run_quietly("heif-enc -q 90 " + dir.file("profiled.png") + " -o " + dir.file("profiled.heic"));
  const auto profile = test::read_file_bytes(icc);
  EXPECT_TRUE(std::ranges::equal(load_or_fail(dir.file("profiled.heic")).icc_profile(), profile));

  // nclx code points (BT.709 primaries; sRGB, BT.709 and linear curves): an
  // RGB profile that fits the pixels; PQ has no such curve.
  for (const auto& [cicp, made] : {std::pair{"1/13/6", true}, std::pair{"1/1/6", true}, std::pair{"1/8/6", true},
                                   std::pair{"9/16/9", false}}) {
    SCOPED_TRACE(cicp);
    run_quietly(std::string("avifenc -s 10 --cicp ") + cicp + " " + dir.file("source.png") + " " + dir.file("nclx.avif"));
    const RasterImage image = load_or_fail(dir.file("nclx.avif"));
    EXPECT_EQ(!image.icc_profile().empty(), made);
    if (made) {
      EXPECT_EQ(icc_profile_fit(image.icc_profile(), image.layout()), IccProfileFit::Fits);
    }
  }
}

TEST(DecodeHeif, LimitsAndDamageAreRefusedWithTheirReasons) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), picture(PixelLayout::Rgb8));
  run_quietly("heif-enc -q 90 " + dir.file("source.png") + " -o " + dir.file("photo.heic"));
  // The picture is held twice: libheif's decoded image and ours.
  const std::uint64_t bytes = 2 * 64 * 48 * 3;

  EXPECT_TRUE(load_source(dir.file("photo.heic"), {.max_source_bytes = bytes}));
  auto over = load_source(dir.file("photo.heic"), {.max_source_bytes = bytes - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FailureKind::Image);
  EXPECT_EQ(over.error().message,
            "Memory limit exceeded: reading this source needs 18432 bytes, more than the source memory limit of "
            "18431 bytes "
            "(raise it with --max-source-memory)");
  auto many = load_source(dir.file("photo.heic"), {.max_pixels = 64 * 48 - 1});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message,
            "Pixel limit exceeded: the source has 64 × 48 = 3072 pixels, more than the pixel limit of 3071 "
            "(raise it with --max-pixels)");

  const auto whole = test::read_file_bytes(dir.file("photo.heic"));
  for (const std::size_t size : {std::size_t{0}, std::size_t{12}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(size);
    test::write_file_bytes(dir.file("cut.heic"), {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
    auto cut = load_source(dir.file("cut.heic"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, FailureKind::Image);
    EXPECT_TRUE(cut.error().message.starts_with("The HEIF image could not be decoded: ")) << cut.error().message;
  }
  // The extension decides: HEVC content named .avif, AV1 content named .heic
  // and a PNG named either are refused, not read as what they are.
  run_quietly("avifenc -s 10 " + dir.file("source.png") + " " + dir.file("photo.avif"));
  const struct {
    const char* from;
    const char* as;
    const char* message;
  } misnamed[] = {
      {"photo.heic", "heic.avif", "The file is not an AVIF image"},
      {"photo.avif", "avif.heic", "The file is an AVIF image, not HEIF"},
      {"source.png", "png.avif", "The file is not an AVIF image"},
  };
  for (const auto& m : misnamed) {
    SCOPED_TRACE(m.as);
    test::write_file_bytes(dir.file(m.as), test::read_file_bytes(dir.file(m.from)));
    auto other = load_source(dir.file(m.as));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), image_failure(m.message));
  }
  test::write_file_bytes(dir.file("png.heic"), test::read_file_bytes(dir.file("source.png")));
  auto png = load_source(dir.file("png.heic"));
  ASSERT_FALSE(png);
  EXPECT_TRUE(png.error().message.starts_with("The HEIF image could not be decoded: ")) << png.error().message;
}

}  // namespace
}  // namespace orlavo::bleed
