// Resizing a source read row by row must give exactly the pixels of resizing
// the whole image, in every layout, pass order and direction, and must report
// a decoding failure as it came, whenever it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "bleed/image/row_source.hpp"
#include "bleed/resample/lanczos_resample.hpp"
#include "bleed/resample/resample.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Noise images are resized twice, once from the whole image and once through a source that serves
// the same rows from top to bottom, and the two results are compared byte by byte. The source can
// also be told to fail at a chosen row or at its end, which drives the error cases, and it
// remembers whether its end was asked for. Its position only moves forward, so every run builds a
// new source from a fresh copy of the image.
constexpr PixelLayout kAllLayouts[] = {
    PixelLayout::Gray8,       PixelLayout::GrayAlpha8, PixelLayout::Rgb8,   PixelLayout::Rgba8,  PixelLayout::Gray16,
    PixelLayout::GrayAlpha16, PixelLayout::Rgb16,      PixelLayout::Rgba16, PixelLayout::RgbF32, PixelLayout::RgbaF32,
};

// Each sample is a hash of its position and channel, so two calls with the same arguments give the
// same picture. The hash is cut to 0..999 and divided by 999, which reaches both ends of the
// sample range: at x = y = 0, channel 0 gives 0, and channel 1 gives 791 / 999 * 255, about 201.9,
// for 8-bit samples.
RasterImage noisy(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const double full = sample_type(layout) == SampleType::U8 ? 255.0 : sample_type(layout) == SampleType::U16 ? 65535.0 : 1.0;
  return test::make_image(width, height, layout, [full](std::uint32_t x, std::uint32_t y, std::size_t c) {
    const unsigned h = (x * 73856093u) ^ (y * 19349663u) ^ static_cast<unsigned>(c * 83492791u);
    return full * static_cast<double>(h % 1000) / 999.0;
  });
}

RasterImage copy_of(const RasterImage& image) { return std::move(*image.clone()); }

// Hands out the rows of an image, failing at a chosen row or at the end.
class ScriptedRows final : public RowSource {
 public:
  ScriptedRows(RasterImage image, std::optional<std::uint32_t> fail_at, bool fail_at_end)
      : image_(std::move(image)), fail_at_(fail_at), fail_at_end_(fail_at_end) {}

  std::uint32_t width() const override { return image_.width(); }
  std::uint32_t height() const override { return image_.height(); }
  PixelLayout layout() const override { return image_.layout(); }
  bool finished() const { return finished_; }

 protected:
  // The position carries over from call to call, so the outcome does not depend on how many rows
  // are asked for at once. The failure is tested before the copy: with a failure at row 7, rows 0
  // to 6 are delivered, the error is returned, and the position stays at 7.
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    for (std::uint8_t* row : rows) {
      if (fail_at_ && next_ == *fail_at_) {
        return std::unexpected(image_failure("Premature end of data"));
      }
      std::memcpy(row, image_.row(next_++), image_.row_bytes());
    }
    return {};
  }
  Result<void> read_end() override {
    // Set before the failure is considered, so finished() means that the end was asked for, not
    // that it was sound.
    finished_ = true;
    if (fail_at_end_) {
      return std::unexpected(image_failure("The end of the file is damaged"));
    }
    return {};
  }

 private:
  RasterImage image_;
  std::optional<std::uint32_t> fail_at_;
  bool fail_at_end_;
  std::uint32_t next_ = 0;
  bool finished_ = false;
};

TEST(StreamedResample, EveryLayoutOrderAndDirectionMatchesTheWholeImageBitForBit) {
  const struct {
    std::uint32_t source_width, source_height, width, height;
  } sizes[] = {
      {97, 203, 31, 64},   // strong shrink, a tall window
      {64, 48, 150, 111},  // enlarge
      {200, 3, 40, 9},     // a source shorter than the window
      {1, 77, 5, 13},      // one column
      {123, 91, 123, 40},  // one axis only
  };
  for (const PixelLayout layout : kAllLayouts) {
    for (const auto& size : sizes) {
      const RasterImage source = noisy(size.source_width, size.source_height, layout);
      for (const PassOrder order : {PassOrder::VerticalFirst, PassOrder::HorizontalFirst, PassOrder::Automatic}) {
        auto whole = RasterImage::create(size.width, size.height, layout);
        auto streamed = RasterImage::create(size.width, size.height, layout);
        ASSERT_TRUE(whole && streamed);
        ASSERT_TRUE(lanczos_resample(source, *whole, {.threads = 2, .order = order}));
        // Rows made a batch at a time, shared out among 1, 2 or 7 threads,
        // their own or those of a crew the caller keeps (of another size).
        WorkCrew crew(3);
        for (const auto& [threads, given] : {std::pair{1u, false}, {2u, false}, {7u, false}, {2u, true}, {7u, true}}) {
          ScriptedRows rows(copy_of(source), std::nullopt, false);
          ASSERT_TRUE(lanczos_resample_rows(
              rows, *streamed, {.threads = threads, .order = order, .crew = given ? &crew : nullptr}));
          EXPECT_EQ(rows.rows_read(), size.source_height);
          EXPECT_TRUE(rows.finished());
          EXPECT_EQ(std::memcmp(whole->bytes().data(), streamed->bytes().data(), whole->bytes().size()), 0)
              << "layout " << static_cast<int>(layout) << ", " << size.source_width << "x" << size.source_height
              << " to " << size.width << "x" << size.height << ", order " << static_cast<int>(order) << ", "
              << threads << " threads" << (given ? " of a crew" : "");
        }
      }
    }
  }
}

// A reader of the outer bands alone gets those pixels exactly as the whole
// resize makes them, whichever pass order the sizes call for, however wide
// the bands (bands that meet in the middle make whole rows).
TEST(StreamedResample, OuterBandsAloneAreTheWholeResizesPixels) {
  const struct {
    std::uint32_t source_width, source_height, width, height;
  } sizes[] = {
      {97, 203, 31, 64},    // strong shrink
      {64, 48, 150, 111},   // enlarge
      {301, 157, 240, 90},  // mild shrink
  };
  const OuterBands bands[] = {{3, 5}, {1, 1}, {0, 0}, {20, 2}, {60, 90}};
  for (const PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::GrayAlpha16, PixelLayout::RgbaF32}) {
    for (const auto& size : sizes) {
      const RasterImage source = noisy(size.source_width, size.source_height, layout);
      auto whole = exact_resize(source, size.width, size.height);
      ASSERT_TRUE(whole);
      const std::size_t pixel = whole->pixel_bytes();
      for (const OuterBands band : bands) {
        ScriptedRows rows(copy_of(source), std::nullopt, false);
        std::uint32_t handed = 0;
        auto done = resize_bands_each(rows, size.width, size.height, band, [&](const std::uint8_t* row, std::uint32_t y) {
          // Rows must arrive once each, from the top down. A failed ASSERT here leaves only the
          // callback, not the test.
          ASSERT_EQ(y, handed++);
          // Adding to y instead of subtracting from the height keeps the unsigned arithmetic from
          // wrapping when the band is taller than the image. With a height of 64 and one row down,
          // row 63 is outer because 63 + 1 >= 64.
          const bool outer = y < band.down || y + band.down >= size.height;
          // Even a band of zero pixels is checked for one column at each side.
          const std::uint32_t across = std::max(band.across, 1u);
          // Side bands that touch or overlap leave no middle: 16 pixels across in a width of 31
          // give 32 >= 31, so the whole row must match. Otherwise the pixels between the bands are
          // not compared.
          if (outer || 2 * across >= size.width) {
            ASSERT_EQ(std::memcmp(row, whole->row(y), whole->row_bytes()), 0) << "row " << y;
            return;
          }
          const std::size_t side = across * pixel;
          ASSERT_EQ(std::memcmp(row, whole->row(y), side), 0) << "left of row " << y;
          ASSERT_EQ(std::memcmp(row + whole->row_bytes() - side, whole->row(y) + whole->row_bytes() - side, side), 0)
              << "right of row " << y;
        });
        ASSERT_TRUE(done);
        EXPECT_EQ(handed, size.height);
        EXPECT_TRUE(rows.finished());
      }
    }
  }
}

TEST(StreamedResample, FitAndExactResizeOfRowsMatchTheirWholeImageForms) {
  const RasterImage source = noisy(301, 157, PixelLayout::Rgb8);
  const struct {
    std::uint32_t width, height;
    // The second and third cases ask for the source's own size, and the last has a width of zero;
    // in each of them both forms must succeed and agree.
    bool fit;
  } cases[] = {{100, 100, true}, {301, 157, true}, {301, 157, false}, {90, 47, false}, {0, 5, false}};
  for (const auto& c : cases) {
    auto whole = c.fit ? fit_resize(source, c.width, c.height) : exact_resize(source, c.width, c.height);
    ScriptedRows rows(copy_of(source), std::nullopt, false);
    auto streamed = c.fit ? fit_resize_rows(rows, c.width, c.height) : exact_resize_rows(rows, c.width, c.height);
    ASSERT_TRUE(whole && streamed) << c.width << "x" << c.height;
    EXPECT_TRUE(rows.finished());
    // Sizes are compared with the whole-image result, not with the request, since fitting may
    // choose others. They come before std::equal, which reads as many bytes from the second image
    // as the first one holds.
    ASSERT_EQ(streamed->width(), whole->width());
    ASSERT_EQ(streamed->height(), whole->height());
    EXPECT_TRUE(std::equal(whole->bytes().begin(), whole->bytes().end(), streamed->bytes().begin()))
        << c.width << "x" << c.height;
  }
}

TEST(StreamedResample, ADecodingFailureAnywhereIsReturnedAsItCame) {
  const RasterImage source = noisy(120, 400, PixelLayout::Rgba8);
  const struct {
    std::optional<std::uint32_t> fail_at;
    bool fail_at_end;
    const char* message;
  } cases[] = {
      {0, false, "Premature end of data"},
      {7, false, "Premature end of data"},
      {250, false, "Premature end of data"},
      {399, false, "Premature end of data"},  // past the last row any output needs
      {std::nullopt, true, "The end of the file is damaged"},
  };
  for (const auto& c : cases) {
    // The width is halved from 120 to 60 each time, so at height 400 only the horizontal axis is
    // scaled.
    for (const std::uint32_t height : {40u, 400u, 900u}) {  // shrink, same size, enlarge
      ScriptedRows rows(copy_of(source), c.fail_at, c.fail_at_end);
      auto resized = exact_resize_rows(rows, 60, height);
      ASSERT_FALSE(resized) << height;
      // The complete error is compared, so added context or another wording would fail the test.
      EXPECT_EQ(resized.error(), image_failure(c.message)) << height;
    }
  }
}

// At the source's own size the rows are the source's, handed out in order,
// one by one or a batch at a time, as a second thread decodes ahead; a
// decoding failure is returned as it came, after the whole rows before it.
TEST(StreamedResample, AtItsOwnSizeTheRowsAreTheSourcesInOrderAndAFailureComesAsItCame) {
  const RasterImage source = noisy(90, 300, PixelLayout::Rgb8);
  const struct {
    std::optional<std::uint32_t> fail_at;
    bool fail_at_end;
  } cases[] = {{std::nullopt, false}, {0, false}, {77, false}, {299, false}, {std::nullopt, true}};
  for (const auto& c : cases) {
    for (const bool batches : {false, true}) {
      ScriptedRows rows(copy_of(source), c.fail_at, c.fail_at_end);
      std::uint32_t next = 0;
      bool in_order = true;
      const auto one = [&](const std::uint8_t* row, std::uint32_t y) {
        in_order = in_order && y == next && std::memcmp(row, source.row(y), source.row_bytes()) == 0;
        ++next;
      };
      const auto done =
          batches ? resize_row_batches(rows, 90, 300,
                                       [&](std::span<const std::uint8_t* const> batch, std::uint32_t first) {
                                         for (std::size_t k = 0; k < batch.size(); ++k) {
                                           one(batch[k], first + static_cast<std::uint32_t>(k));
                                         }
                                       })
                  : resize_rows_each(rows, 90, 300, one);
      EXPECT_TRUE(in_order) << (batches ? "batches" : "rows");
      if (!c.fail_at && !c.fail_at_end) {
        EXPECT_TRUE(done);
        EXPECT_EQ(next, 300u);
        continue;
      }
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), image_failure(c.fail_at ? "Premature end of data" : "The end of the file is damaged"));
      EXPECT_LE(next, c.fail_at.value_or(300));
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
