// Saving through the ring of canvas rows (composed a picture row at a time,
// encoded as the rows are final, never held whole) gives the file that the
// whole canvas gives, byte for byte, for every geometry of the print, every
// fill, every pixel layout the canvas holds, a picture resized or not, and
// every format that encodes rows as they come.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bleed/compose/bleed_job.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/image/row_source.hpp"
#include "support/banded_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::BandedRows;

// A photo-like picture in any layout, with a varying alpha where it has one.
RasterImage picture_of(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const RasterImage photo = test::make_photo(width, height);
  const bool is_float = sample_type(layout) == SampleType::F32;
  const double top = sample_type(layout) == SampleType::U16 ? 65535.0 : is_float ? 1.0 : 255.0;
  const std::size_t channels = channel_count(layout);
  return test::make_image(width, height, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
    if (alpha) {
      return top * ((x * 7 + y * 3) % 256) / 255.0;
    }
    const std::size_t from = channels <= 2 ? 1 : c;
    // 16-bit and float samples between the 8-bit steps, so narrowing shows.
    const double fine = is_float ? 0.37 / 255.0 : sample_type(layout) == SampleType::U16 ? 101.0 : 0.0;
    return std::min(top, top * photo.row(y)[std::size_t{x} * 3 + from] / 255.0 + fine * ((x + y) % 2));
  });
}

struct Geometry {
  const char* name;
  BleedLayout layout;
  std::uint32_t extra_width = 0;  // the image is this much wider and taller than the picture shown (a cut)
  std::uint32_t extra_height = 0;
  std::optional<Rect> trim = {};
};

// The picture shown is 420 × 260; a canvas well taller than the ring.
constexpr std::uint32_t kWidth = 420;
constexpr std::uint32_t kHeight = 260;

std::vector<Geometry> geometries() {
  std::vector<Geometry> all;
  all.push_back({"even", {.vertical_bleed = 24, .horizontal_bleed = 24}});
  all.push_back({"uneven", {.vertical_bleed = 9, .horizontal_bleed = 31, .right_bleed = 5, .bottom_bleed = 40}});
  all.push_back({"no bleed", {.vertical_bleed = 0, .horizontal_bleed = 0}});
  all.push_back({"marks off", {.vertical_bleed = 20, .horizontal_bleed = 20, .marks = false}});
  Geometry cut{"cut", {.vertical_bleed = 18, .horizontal_bleed = 18, .cut_x = 30, .cut_y = 17, .shown_width = kWidth,
                       .shown_height = kHeight},
               61, 40};
  all.push_back(cut);
  // A picture inside a larger trim (the rest filled like the bleed).
  const Rect trim{14, 10, kWidth + 40, kHeight + 60};
  Geometry inside{"inside trim", {.vertical_bleed = 40, .horizontal_bleed = 34, .right_bleed = 20, .bottom_bleed = 70}};
  inside.layout.trim = trim;
  inside.trim = trim;
  all.push_back(inside);
  // Bleed deeper than the picture is tall, for the mirror's repeats.
  all.push_back({"deep", {.vertical_bleed = 300, .horizontal_bleed = 12, .bottom_bleed = 280}});
  return all;
}

std::vector<std::uint8_t> without_date(std::vector<std::uint8_t> bytes) {
  // The date, and the identifier made from the content that holds it.
  for (const std::string key : {"/CreationDate (", "/ID ["}) {
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    for (auto it = at == bytes.end() ? at : at + static_cast<long>(key.size()); it != bytes.end() && *it != ')' && *it != ']';
         ++it) {
      *it = '-';
    }
  }
  return bytes;
}

// What the file records: the trim's bleed on each side (the picture's edge unless the geometry has a trim).
PrintRecord record_of(const Geometry& g) {
  const BleedLayout& l = g.layout;
  const std::uint32_t width = l.horizontal_bleed + kWidth + l.right();
  const std::uint32_t height = l.vertical_bleed + kHeight + l.bottom();
  const Rect trim = g.trim.value_or(Rect{l.horizontal_bleed, l.vertical_bleed, kWidth, kHeight});
  return {.dpi = 300,
          .bleed_x = trim.x,
          .bleed_y = trim.y,
          .bleed_right = width - trim.x - trim.width,
          .bleed_bottom = height - trim.y - trim.height};
}

BleedJob job_of(std::unique_ptr<RowSource> source, const Geometry& g, const BleedFill& fill) {
  BleedJob job{.source = std::move(source),
               .image_width = kWidth + g.extra_width,
               .image_height = kHeight + g.extra_height,
               .layout = g.layout,
               .record = record_of(g)};
  job.layout.fill = fill;
  return job;
}

// The file saved through the ring and the file of the whole canvas, compared.
void expect_same_files(const std::string& what, const std::function<std::unique_ptr<RowSource>()>& source,
                       const std::string& source_path, const Geometry& g, const BleedFill& fill,
                       const std::vector<std::string>& extensions, const test::TempDir& dir) {
  for (const std::string& extension : extensions) {
    const std::string streamed = dir.file("streamed." + extension);
    const std::string whole = dir.file("whole." + extension);
    auto target = settle_save_target(source_path, streamed);
    ASSERT_TRUE(target) << what;
    const auto saved = save_bleed_image(job_of(source(), g, fill), source_path, *target);
    auto built = build_bleed_image(job_of(source(), g, fill));
    if (!built) {
      // Both refuse alike (the fill's own source failure, say).
      ASSERT_FALSE(saved) << what << " " << extension;
      EXPECT_EQ(saved.error(), built.error()) << what << " " << extension;
      continue;
    }
    ASSERT_TRUE(saved) << what << " " << extension << ": " << saved.error().message;
    ASSERT_TRUE(save_prepared_image(source_path, whole, std::move(*built))) << what;
    // Compared as a whole: the two files are too long for a listing of their differences.
    EXPECT_TRUE(without_date(test::read_file_bytes(streamed)) == without_date(test::read_file_bytes(whole)))
        << what << " " << extension;
  }
}

// Every pixel layout, every geometry, the fills that need nothing of the
// picture beforehand, resized and not.
TEST(RingSave, EveryLayoutGeometryAndFillSavesTheWholeCanvasFile) {
  test::TempDir dir;
  const BleedFill fills[] = {*parse_bleed_fill("stretch"), *parse_bleed_fill("mirror"),
                             *parse_bleed_fill("#3a7fc2")};
  const PixelLayout layouts[] = {PixelLayout::Gray8,  PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                 PixelLayout::Rgba8,  PixelLayout::Gray16,     PixelLayout::GrayAlpha16,
                                 PixelLayout::Rgb16,  PixelLayout::Rgba16,     PixelLayout::RgbF32, PixelLayout::RgbaF32};
  for (const Geometry& g : geometries()) {
    for (const PixelLayout layout : layouts) {
      for (const BleedFill& fill : fills) {
        for (const bool resized : {true, false}) {
          // Resized: a source of another size; otherwise the picture's own size (read a row at a time).
          const std::uint32_t width = resized ? 333 : kWidth + g.extra_width;
          const std::uint32_t height = resized ? 301 : kHeight + g.extra_height;
          const RasterImage image = picture_of(width, height, layout);
          const auto source = [&] { return std::make_unique<BandedRows>(*image.clone()); };
          const std::string what = std::string(g.name) + " " + bleed_fill_name(fill) + " layout " +
                                   std::to_string(static_cast<int>(layout)) + (resized ? " resized" : " same size");
          const bool eight_bit = layout == PixelLayout::Gray8 || layout == PixelLayout::Rgb8;
          expect_same_files(what, source, "", g, fill,
                            eight_bit ? std::vector<std::string>{"png", "jpg"} : std::vector<std::string>{"png"}, dir);
        }
      }
    }
  }
}

// The fills worked out from the source file first (the edge colour and the
// content), and every format of the table, on a real file.
TEST(RingSave, FillsFromTheSourceAndEveryFormatSaveTheWholeCanvasFile) {
  test::TempDir dir;
  const std::string path = test::write_photo_png(dir.file("photo.png"), 350, 240);
  const std::vector<std::string> extensions{"png", "jpg", "pdf", "tif", "bmp", "tga",
                                            "qoi", "ppm", "pam", "hdr", "ff",  "webp"};
  const auto source = [&] { return *open_source_rows(path); };
  for (const Geometry& g : geometries()) {
    for (const char* fill : {"stretch", "edge", "content", "mirror"}) {
      // A cut picture's edge and content fills come from the cut picture's
      // own bands, as when the image is built whole.
      expect_same_files(std::string(g.name) + " " + fill, source, path, g, *parse_bleed_fill(fill),
                        std::string_view(fill) == "stretch" ? extensions : std::vector<std::string>{"png", "pdf"},
                        dir);
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
