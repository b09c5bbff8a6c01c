// A save in print colour converts each canvas row as it is final, a batch of
// rows at a time on 1, 2 or 7 threads, into the ring the encoder reads: the
// file must hold exactly the whole canvas converted row by row, for every
// geometry whose fill looks ahead or back, every layout the canvas holds, and
// a stop part way leaves no file.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/cores.hpp"
#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/compose/bleed_job.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/write/byte_sink.hpp"
#include "support/banded_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::BandedRows;

// Builds the test photo in any layout by scaling its 8-bit samples to the layout's full range.
// Gray layouts take the photo's green channel. Alpha, the second of two channels or the fourth of
// four, is a slanting ramp, so transparency varies from pixel to pixel: at x = 10, y = 5 it is 85,
// which becomes 65535 * 85 / 255 = 21845 in 16 bits.
RasterImage picture_of(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const RasterImage photo = test::make_photo(width, height);
  const double top = sample_type(layout) == SampleType::U16 ? 65535.0 : sample_type(layout) == SampleType::F32 ? 1.0 : 255.0;
  const std::size_t channels = channel_count(layout);
  return test::make_image(width, height, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    if ((channels == 2 && c == 1) || (channels == 4 && c == 3)) {
      return top * ((x * 7 + y * 3) % 256) / 255.0;
    }
    return top * photo.row(y)[std::size_t{x} * 3 + (channels <= 2 ? 1 : c)] / 255.0;
  });
}

// The CMYK samples of a separated TIFF, row after row.
std::vector<std::uint8_t> tiff_cmyk(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
  std::vector<std::uint8_t> samples;
  // When the file can't be opened the result is empty and width and height keep the caller's
  // values.
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    return samples;
  }
  std::uint16_t photometric = 0;
  std::uint16_t per_pixel = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &per_pixel);
  // Any other colour model or sample count also gives an empty result, though width and height are
  // then set. Rows are packed at four bytes a pixel, so at 300 pixels wide row 2 starts at byte
  // 2400.
  if (photometric == PHOTOMETRIC_SEPARATED && per_pixel == 4) {
    samples.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
      TIFFReadScanline(tif, samples.data() + std::size_t{y} * width * 4, y, 0);
    }
  }
  TIFFClose(tif);
  return samples;
}

constexpr std::uint32_t kWidth = 300;
constexpr std::uint32_t kHeight = 200;

// Makes a fresh job for each run, because the job owns its row source and is moved into the call
// that uses it. The fill argument replaces whatever fill the bleed layout brought along.
BleedJob job_of(PixelLayout layout, const BleedLayout& bleed, const BleedFill& fill) {
  BleedJob job{.source = std::make_unique<BandedRows>(picture_of(kWidth, kHeight, layout)),
               .image_width = kWidth,
               .image_height = kHeight,
               .layout = bleed,
               .record = {.dpi = 300}};
  job.layout.fill = fill;
  job.colour = PrintColour{.condition = *shipped_condition("swop"), .cmyk = true};
  return job;
}

TEST(CmykRingSave, TheFileIsTheWholeCanvasConvertedRowByRow) {
  const test::TempDir dir;
  const BleedLayout geometries[] = {
      {.vertical_bleed = 24, .horizontal_bleed = 24},
      {.vertical_bleed = 9, .horizontal_bleed = 31, .right_bleed = 5, .bottom_bleed = 40},
      {.vertical_bleed = 0, .horizontal_bleed = 0},
      // Bleed deeper than the picture: the mirror reads far back and ahead.
      {.vertical_bleed = 230, .horizontal_bleed = 12, .bottom_bleed = 210},
  };
  const BleedFill fills[] = {{}, {.mode = FillMode::Mirror, .colour = {}},
                             {.mode = FillMode::Colour, .colour = Rgba8Color{10, 200, 30, 255}}};
  const PixelLayout layouts[] = {PixelLayout::Rgb8, PixelLayout::Gray8, PixelLayout::Rgba16, PixelLayout::RgbaF32};
  // Numbers the output files, so that none of the 144 saves (4 geometries, 3 fills, 4 layouts, 3
  // thread counts) can be checked against a file left by another.
  int case_number = 0;
  for (const BleedLayout& geometry : geometries) {
    for (const BleedFill& fill : fills) {
      for (const PixelLayout layout : layouts) {
        SCOPED_TRACE(testing::Message() << "geometry " << geometry.vertical_bleed << "/" << geometry.horizontal_bleed
                                        << ", fill " << bleed_fill_name(fill) << ", " << layout_name(layout));
        BleedJob whole_job = job_of(layout, geometry, fill);
        // Without a print colour the canvas stays in the source's layout, which is what the
        // converter below takes as input. Its condition must match the one in job_of, or the
        // expected bytes would differ.
        whole_job.colour.reset();
        auto whole = build_bleed_image(std::move(whole_job));
        ASSERT_TRUE(whole);
        const RasterImage& canvas = whole->image;
        auto converter = CmykConverter::create({}, layout, *shipped_condition("swop"), RenderingIntent::relative);
        ASSERT_TRUE(converter);
        std::vector<std::uint8_t> expected(std::size_t{canvas.width()} * canvas.height() * 4);
        for (std::uint32_t y = 0; y < canvas.height(); ++y) {
          converter->convert(canvas.row(y), expected.data() + std::size_t{y} * canvas.width() * 4, canvas.width());
        }
        // The rows converted on 1, 2 or 7 threads.
        for (const unsigned threads : {1u, 2u, 7u}) {
          limit_cores(threads);
          const std::string path = dir.file("out" + std::to_string(case_number++) + ".tif");
          auto target = settle_save_target("", path);
          ASSERT_TRUE(target);
          const auto saved = save_bleed_image(job_of(layout, geometry, fill), "", *target);
          // Set back before the result is asserted: a failed ASSERT returns at once and would
          // leave the thread limit in force for later tests.
          limit_cores(0);
          ASSERT_TRUE(saved) << saved.error().message;
          std::uint32_t width = 0;
          std::uint32_t height = 0;
          const auto file = tiff_cmyk(path, width, height);
          ASSERT_EQ(width, canvas.width());
          ASSERT_EQ(height, canvas.height());
          // Vector equality also compares lengths, so the empty result for a file that isn't
          // four-channel separated fails here too.
          EXPECT_TRUE(file == expected) << threads << " threads";
        }
      }
    }
  }
}

TEST(CmykRingSave, AStopPartWayLeavesNoFile) {
  const test::TempDir dir;
  const std::string path = dir.file("stopped.tif");
  auto target = settle_save_target("", path);
  ASSERT_TRUE(target);
  std::stop_source stop;
  BleedJob job = job_of(PixelLayout::Rgb8, {.vertical_bleed = 20, .horizontal_bleed = 20}, {});
  // Asks for the stop from inside the save, once 40 rows are reported. That is well short of the
  // picture's 200 rows and the canvas's 240, so work is under way but not complete. The callback
  // holds stop by reference, so stop has to outlive the save.
  job.progress.on_rows = [&](std::uint32_t done, std::uint32_t) {
    if (done >= 40) {
      stop.request_stop();
    }
  };
  job.progress.stop = stop.get_token();
  const auto saved = save_bleed_image(std::move(job), "", *target);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), save_cancelled());
  EXPECT_TRUE(test::read_file_bytes(path).empty());
}

}  // namespace
}  // namespace orlavo::bleed
