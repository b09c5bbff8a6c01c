// Both bleed modes read a JPEG or PNG source a band of rows at a time; what they build
// must be exactly what the whole-image steps build from the decoded source,
// and a damaged source must fail as loading it whole does.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <string>
#include <vector>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/inner_bleed.hpp"
#include "bleed/compose/outer_bleed.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/resample/resample.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

std::vector<std::uint8_t> jpeg_of(std::uint32_t width, std::uint32_t height, int subsampling, int flags) {
  const RasterImage photo = test::make_photo(width, height);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> bytes;
  if (tjCompress2(handle, photo.bytes().data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out,
                  &size, subsampling, 90, flags) == 0) {
    bytes.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

std::vector<std::uint8_t> png_of(const RasterImage& image) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), image);
  return test::read_file_bytes(dir.file("source.png"));
}

// The whole-image steps: decode, plan, resize, compose.
Result<RasterImage> whole_outer(const std::string& path, float width, float height, float bleed) {
  auto source = load_source(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  const auto plan = plan_outer_bleed(source->width(), source->height(), width, height, bleed);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  auto image = exact_resize(*source, plan->image_width, plan->image_height);
  if (!image) {
    return image;
  }
  return compose_bleed(*image, {.vertical_bleed = plan->bleed, .horizontal_bleed = plan->bleed});
}

Result<RasterImage> whole_inner(const std::string& path, std::uint32_t width, std::uint32_t height, float bleed) {
  auto source = load_source(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  const auto plan = plan_inner_bleed(source->width(), source->height(), width, height, bleed);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  auto image = exact_resize(*source, plan->image_width, plan->image_height);
  if (!image) {
    return image;
  }
  return compose_bleed(*image, {.vertical_bleed = plan->bleed_y, .horizontal_bleed = plan->bleed_x});
}

void expect_same(const Result<RasterImage>& whole, const Result<PreparedImage>& streamed, const std::string& what) {
  ASSERT_EQ(whole.has_value(), streamed.has_value()) << what;
  if (!whole) {
    EXPECT_EQ(streamed.error().kind, whole.error().kind) << what;
    EXPECT_EQ(streamed.error().message, whole.error().message) << what;
    return;
  }
  ASSERT_EQ(streamed->image.width(), whole->width()) << what;
  ASSERT_EQ(streamed->image.height(), whole->height()) << what;
  EXPECT_EQ(std::memcmp(streamed->image.bytes().data(), whole->bytes().data(), whole->bytes().size()), 0) << what;
}

TEST(StreamedBleed, BothModesBuildWhatTheWholeImageStepsBuild) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* file = "source.jpg";
  } sources[] = {
      {"4:2:0", jpeg_of(1203, 801, TJSAMP_420, 0)},
      {"progressive 4:4:4, odd size", jpeg_of(457, 611, TJSAMP_444, TJFLAG_PROGRESSIVE)},
      {"gray", jpeg_of(640, 480, TJSAMP_GRAY, 0)},
      {"PNG RGB 8-bit", png_of(test::make_photo(1001, 667)), "source.png"},
      {"PNG RGBA 16-bit, odd size",
       png_of(test::make_image(457, 611, PixelLayout::Rgba16,
                               [](std::uint32_t x, std::uint32_t y, std::size_t c) {
                                 const std::size_t colour = (x * 97 + y * 131 + c * 8191) % 65536;
                                 return static_cast<double>(c == 3 ? 65535 - 7 * x : colour);
                               })),
       "source.png"},
  };
  for (const auto& source : sources) {
    const std::string path = dir.file(source.file);
    test::write_file_bytes(path, source.bytes);
    const struct {
      float width, height, bleed;
    } prints[] = {{2, 1.5f, 0.25f}, {3.3f, 2.7f, 0}, {10, 10, 0.5f} /* under 300 dpi: no resize */};
    for (const auto& print : prints) {
      expect_same(whole_outer(path, print.width, print.height, print.bleed),
                  build_outer_bleed_image(path, print.width, print.height, print.bleed),
                  std::string(source.name) + " outer " + std::to_string(print.width));
    }
    const struct {
      std::uint32_t width, height;
      float bleed;
    } exact[] = {{600, 400, 0.25f}, {2400, 1600, 0} /* enlarged */, {301, 500, 0.5f}};
    for (const auto& e : exact) {
      expect_same(whole_inner(path, e.width, e.height, e.bleed), build_inner_bleed_image(path, e.width, e.height, e.bleed),
                  std::string(source.name) + " inner " + std::to_string(e.width));
    }
  }
}

TEST(StreamedBleed, ADamagedSourceFailsAsLoadingItWholeDoes) {
  test::TempDir dir;
  const auto bytes = jpeg_of(900, 600, TJSAMP_420, 0);
  for (const std::size_t keep : {bytes.size() / 5, bytes.size() / 2, bytes.size() - 10}) {
    const std::string path = dir.file("cut.jpg");
    test::write_file_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
    expect_same(whole_outer(path, 2, 1.5f, 0.25f), build_outer_bleed_image(path, 2, 1.5f, 0.25f),
                "outer cut to " + std::to_string(keep));
    expect_same(whole_inner(path, 600, 400, 0), build_inner_bleed_image(path, 600, 400, 0),
                "inner cut to " + std::to_string(keep));
  }
}

}  // namespace
}  // namespace orlavo::bleed
