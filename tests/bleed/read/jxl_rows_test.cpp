// The JPEG XL reader on files cjxl makes at test time, against what djxl
// decodes from the same files: layouts (8, 16-bit, float, gray, alpha), an
// orientation, the first frame of an animation, colour as a profile, rows in
// bands the same as the whole picture, limits and damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/image/icc_profile.hpp"
#include "support/row_reading.hpp"
#include "support/sample_difference.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::load_or_fail;
using test::run_quietly;
using test::sample_difference;


// Gives each channel its own pattern, so swapped channels, flipped axes or shifted rows show up as
// differences: a ramp across, a ramp down, a step at a third of the width, and a checker of 7 x 5
// blocks. Two-channel layouts take the first two patterns, so the alpha of gray and alpha is the
// ramp down. Width and height must be at least 2, because the ramps divide by size minus one.
RasterImage picture(PixelLayout layout, std::uint32_t width = 64, std::uint32_t height = 48) {
  // Tells one-byte samples from wider ones only, so a float layout would be filled up to 65535;
  // float pictures are built elsewhere, with values from 0 to 1.
  const double top = bytes_per_sample(layout) == 1 ? 255 : 65535;
  return test::make_image(width, height, layout, [=](std::uint32_t x, std::uint32_t y, std::size_t c) {
    const double v[4] = {x * top / (width - 1), y * top / (height - 1), x < width / 3 ? top : top / 5,
                         ((x / 7 + y / 5) % 2) != 0 ? top : top / 2};
    // Rounding gives whole sample values that an integer layout holds exactly, which the lossless
    // cases with a tolerance of 0 rely on. At width 64 and 8 bits, x = 10 gives 10 * 255 / 63 =
    // 40.48, stored as 40.
    return std::round(v[std::min<std::size_t>(c, 3)]);
  });
}

// A PFM as djxl writes it: "PF", size, a scale whose sign is the byte order
// (negative: little endian), rows bottom up.
RasterImage read_pfm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 0;
  in >> magic >> width >> height >> scale;
  // The extraction of the scale stops before the single whitespace byte that ends the header. Left
  // unread, it would shift every float that follows by one byte.
  in.get();
  EXPECT_EQ(magic, "PF");
  auto image = RasterImage::create(width, height, PixelLayout::RgbF32);
  // Counts from height - 1 down to 0 without the unsigned index wrapping inside the body, so the
  // first row in the file lands in the bottom row of the image.
  for (std::uint32_t y = height; y-- > 0;) {
    std::uint8_t* row = image->row(y);
    in.read(reinterpret_cast<char*>(row), static_cast<std::streamsize>(image->row_bytes()));
    // A positive scale means big endian, so each four-byte float is reversed in place; a negative
    // one skips the loop. Both paths take the host to be little endian.
    for (std::size_t i = 0; scale > 0 && i < image->row_bytes(); i += 4) {
      std::reverse(row + i, row + i + 4);
    }
  }
  // Stream failures stick, so this one check covers the header and every row. A file that ends
  // exactly after the last row still passes, since no read went beyond it.
  EXPECT_TRUE(in) << path;
  return std::move(*image);
}

// Writes the floats as they lie in memory under a scale of -1.0, which is true only on a
// little-endian host. "PF" promises three floats per pixel, so the image has to be RgbF32.
void write_pfm(const std::string& path, const RasterImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << "PF\n" << image.width() << ' ' << image.height() << "\n-1.0\n";
  for (std::uint32_t y = image.height(); y-- > 0;) {
    out.write(reinterpret_cast<const char*>(image.row(y)), static_cast<std::streamsize>(image.row_bytes()));
  }
}

struct ToolCase {
  const char* what;
  PixelLayout source;  // written as a PNG (a PFM for float), cjxl's input
  const char* options;
  PixelLayout layout;    // what the reader gives
  double off_reference;  // largest difference from djxl's
  double off_source;     // largest difference from the source
};

// Each case makes one JPEG XL file and checks the reader's result twice: against djxl's decoding
// of that file, and against the picture that went into cjxl.
TEST(JxlRows, FilesCjxlMakesDecodeAsDjxlDecodesThem) {
  const ToolCase cases[] = {
      {"lossless RGB", PixelLayout::Rgb8, "-d 0", PixelLayout::Rgb8, 0, 0},
      {"lossless RGBA", PixelLayout::Rgba8, "-d 0", PixelLayout::Rgba8, 0, 0},
      {"lossless gray", PixelLayout::Gray8, "-d 0", PixelLayout::Gray8, 0, 0},
      {"lossless gray and alpha", PixelLayout::GrayAlpha8, "-d 0", PixelLayout::GrayAlpha8, 0, 0},
      {"lossless 16-bit RGB", PixelLayout::Rgb16, "-d 0", PixelLayout::Rgb16, 0, 0},
      {"lossless 16-bit gray", PixelLayout::Gray16, "-d 0", PixelLayout::Gray16, 0, 0},
      {"lossy RGB", PixelLayout::Rgb8, "-d 1", PixelLayout::Rgb8, 1, 64},
      {"lossless float", PixelLayout::RgbF32, "-d 0", PixelLayout::RgbF32, 0, 1e-6},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // Float cases travel as PFM and the others as PNG. The file extension tells djxl which format
    // to write, so the names below must agree with this flag.
    const bool floating = c.source == PixelLayout::RgbF32;
    RasterImage source = floating ? test::make_image(64, 48, PixelLayout::RgbF32,
                                                     [](std::uint32_t x, std::uint32_t y, std::size_t ch) {
                                                       const double v[3] = {x / 63.0, y / 47.0, x < 20 ? 1.0 : 0.25};
                                                       return v[ch];
                                                     })
                                  : picture(c.source);
    const std::string input = dir.file(floating ? "source.pfm" : "source.png");
    floating ? write_pfm(input, source) : test::write_png(input, source);
    run_quietly("cjxl " + input + " " + dir.file("picture.jxl") + " " + c.options);
    const std::string reference = dir.file(floating ? "reference.pfm" : "reference.png");
    run_quietly("djxl " + dir.file("picture.jxl") + " " + reference);
    const RasterImage image = load_or_fail(dir.file("picture.jxl"));
    EXPECT_EQ(layout_name(image.layout()), layout_name(c.layout));
    const RasterImage expected = floating ? read_pfm(reference) : load_or_fail(reference);
    // Samples can only be paired when both images have the same number of channels. Otherwise this
    // check is skipped and the comparison with the source below still judges the case.
    if (expected.channels() == image.channels()) {
      EXPECT_LE(sample_difference(image, expected).largest, c.off_reference);
    }
    EXPECT_LE(sample_difference(image, source).largest, c.off_source);
  }
}

TEST(JxlRows, RowsInBandsAreTheWholePicture) {
  // Larger than one 256-pixel group each way, so rows come in pieces and out of order.
  test::TempDir dir;
  test::write_png(dir.file("source.png"), picture(PixelLayout::Rgb16, 600, 530));
  run_quietly("cjxl " + dir.file("source.png") + " " + dir.file("large.jxl") + " -d 1 -e 3");
  run_quietly("djxl " + dir.file("large.jxl") + " " + dir.file("reference.png"));
  const RasterImage reference = load_or_fail(dir.file("reference.png"));
  // The heights cover single rows, bands that do not divide the picture (530 = 75 * 7 + 5, so the
  // last has 5 rows), bands as high as a group (256 + 256 + 18), and the whole picture at once.
  for (const std::uint32_t band : {1u, 7u, 256u, 530u}) {
    SCOPED_TRACE(band);
    // Opened anew for each band height, so every pass starts at the first row.
    auto rows = open_source_rows(dir.file("large.jxl"));
    ASSERT_TRUE(rows) << rows.error().message;
    auto banded = test::read_in_bands(**rows, band);
    ASSERT_TRUE(banded) << banded.error().message;
    EXPECT_LE(sample_difference(banded->image, reference).largest, 1);
  }
}

TEST(JxlRows, AnOrientationTurnsThePictureAndAnAnimationGivesItsFirstFrame) {
  test::TempDir dir;
  // A JPEG whose Exif says "turn 90° clockwise", carried over losslessly:
  // the JPEG XL header records the orientation.
  run_quietly("/usr/bin/python3 -c \"from PIL import Image, ImageOps; import numpy as n;"
      " y, x = n.mgrid[0:48, 0:64];"
      " a = n.dstack([x * 4, y * 5, n.where(x < 20, 250, 40)]).astype(n.uint8);"
      " e = Image.Exif(); e[0x0112] = 6;"
      " Image.fromarray(a).save('" + dir.file("turned.jpg") + "', quality=98, exif=e.tobytes());"
      " ImageOps.exif_transpose(Image.open('" + dir.file("turned.jpg") + "')).save('" + dir.file("upright.png") +
      "');"
      " f = [Image.new('RGB', (32, 24), c) for c in [(200, 30, 40), (10, 220, 30)]];"
      " f[0].save('" + dir.file("moving.png") + "', save_all=True, append_images=f[1:], duration=100)\"");
  run_quietly("cjxl " + dir.file("turned.jpg") + " " + dir.file("turned.jxl"));
  const RasterImage turned = load_or_fail(dir.file("turned.jxl"));
  // The 64 x 48 photo must come out as 48 x 64. Stopping here on a wrong size keeps the sample
  // comparison from pairing images of different shapes.
  ASSERT_EQ(turned.width(), 48u);
  ASSERT_EQ(turned.height(), 64u);
  // Judged by the mean, not the largest difference: the upright reference comes from Pillow's own
  // JPEG decoding, which need not round as the JPEG XL path does.
  EXPECT_LE(sample_difference(turned, load_or_fail(dir.file("upright.png"))).mean, 3);

  run_quietly("cjxl " + dir.file("moving.png") + " " + dir.file("moving.jxl") + " -d 0");
  const RasterImage first = load_or_fail(dir.file("moving.jxl"));
  ASSERT_EQ(first.width(), 32u);
  ASSERT_EQ(first.height(), 24u);
  const RasterImage red = test::make_image(32, 24, PixelLayout::Rgb8, [](std::uint32_t, std::uint32_t, std::size_t c) {
    const double rgb[3] = {200, 30, 40};
    return rgb[c];
  });
  // The encoding is lossless, so the first frame must match exactly. The second frame, (10, 220,
  // 30), would be off by 190 in red and green.
  EXPECT_EQ(sample_difference(first, red).largest, 0);
}

TEST(JxlRows, ColourComesAsAProfile) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), picture(PixelLayout::Rgb8));
  const std::string icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  run_quietly("convert " + dir.file("source.png") + " -profile " + icc + " " + dir.file("profiled.png"));
  // Lossless keeps the embedded profile as it is.
  run_quietly("cjxl " + dir.file("profiled.png") + " " + dir.file("profiled.jxl") + " -d 0");
  // Compares the profile byte for byte with the system's file, so the test needs that file
  // installed.
  EXPECT_TRUE(std::ranges::equal(load_or_fail(dir.file("profiled.jxl")).icc_profile(), test::read_file_bytes(icc)));
  // Encoded colour (sRGB, no profile in the file) comes as a profile that fits.
  run_quietly("cjxl " + dir.file("source.png") + " " + dir.file("encoded.jxl") + " -d 1");
  const RasterImage encoded = load_or_fail(dir.file("encoded.jxl"));
  ASSERT_FALSE(encoded.icc_profile().empty());
  EXPECT_EQ(icc_profile_fit(encoded.icc_profile(), encoded.layout()), IccProfileFit::Fits);
}

TEST(JxlRows, LimitsAndDamageAreRefusedWithTheirReasons) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), picture(PixelLayout::Rgb8));
  run_quietly("cjxl " + dir.file("source.png") + " " + dir.file("photo.jxl") + " -d 1");
  // One byte for each of the three samples: 64 * 48 * 3 = 9216. The limit is inclusive, so exactly
  // this many bytes is accepted and 9215 is refused.
  const std::uint64_t bytes = 64 * 48 * 3;
  EXPECT_TRUE(open_source_rows(dir.file("photo.jxl"), {.max_source_bytes = bytes}));
  auto over = open_source_rows(dir.file("photo.jxl"), {.max_source_bytes = bytes - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), image_failure("Memory limit exceeded: reading this source needs 9216 bytes, more than the "
                                        "source memory limit of 9215 bytes (raise it with --max-source-memory)"));
  auto many = load_source(dir.file("photo.jxl"), {.max_pixels = 100});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message,
            "Pixel limit exceeded: the source has 64 × 48 = 3072 pixels, more than the pixel limit of 100 "
            "(raise it with --max-pixels)");

  const auto whole = test::read_file_bytes(dir.file("photo.jxl"));
  // Cuts to nothing, to a few bytes at the start, to half, and to all but the last byte: even one
  // missing byte at the end must give a failure and not a partly decoded picture.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(size);
    test::write_file_bytes(dir.file("cut.jxl"), {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)});
    auto cut = load_source(dir.file("cut.jxl"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, FailureKind::Image);
    // Only the opening words are fixed, so the rest of the message may differ with the place of
    // the cut.
    EXPECT_TRUE(cut.error().message.starts_with("The JPEG XL image ")) << cut.error().message;
  }
  // A valid PNG under a .jxl name: the extension picks the decoder, and the load must fail with
  // the JPEG XL message instead of falling back to the PNG reader.
  test::write_file_bytes(dir.file("png.jxl"), test::read_file_bytes(dir.file("source.png")));
  auto other = load_source(dir.file("png.jxl"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), image_failure("The JPEG XL image data is damaged"));
}

}  // namespace
}  // namespace orlavo::bleed
