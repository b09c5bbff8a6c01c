// Both bleed modes read a JPEG, PNG or TIFF source a band of rows at a time; what they build
// must be exactly what the whole-image steps build from the decoded source,
// and a damaged source must fail as loading it whole does.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/general_writer.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/resample/resample.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Encodes a generated photo at quality 90. The subsampling and the flags are the caller's, so one
// helper gives baseline, progressive and gray files. If encoding fails, the result is empty.
std::vector<std::uint8_t> jpeg_of(std::uint32_t width, std::uint32_t height, int subsampling, int flags) {
  const RasterImage photo = test::make_photo(width, height);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> bytes;
  // A pitch of 0 tells TurboJPEG that the rows are packed without padding. As out starts as null,
  // the library allocates the buffer itself, which is why it is freed with tjFree and not by other
  // means.
  if (tjCompress2(handle, photo.bytes().data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &out,
                  &size, subsampling, 90, flags) == 0) {
    // Copied before the library's buffer is released below.
    bytes.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

// The file lives in a temporary folder of its own and is read back before the folder goes out of
// scope, so the caller gets bytes that depend on no path.
std::vector<std::uint8_t> png_of(const RasterImage& image) {
  test::TempDir dir;
  test::write_png(dir.file("source.png"), image);
  return test::read_file_bytes(dir.file("source.png"));
}

std::vector<std::uint8_t> tiff_of(RasterImage image) {
  test::TempDir dir;
  const auto written = write_image_by_extension(dir.file("source.tif"), std::move(image));
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. A
  // failed write therefore yields an empty vector.
  EXPECT_TRUE(written) << written.error().message;
  return written ? test::read_file_bytes(dir.file("source.tif")) : std::vector<std::uint8_t>{};
}

// The whole-image steps: decode, plan, resize, compose.
Result<RasterImage> whole_outer(const std::string& path, float width, float height, float bleed) {
  auto source = load_source(path);
  if (!source) {
    return std::unexpected(source.error());
  }
  // The plan needs the decoded width and height, so loading comes first, and a file that cannot be
  // read reports its load error before any size is judged.
  const auto plan = plan_outer_bleed(source->width(), source->height(), width, height, bleed);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  auto image = exact_resize(*source, plan->image_width, plan->image_height);
  if (!image) {
    return image;
  }
  // One planned bleed serves both axes here; the inner steps pass two.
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
  // The vertical bleed is the bands above and below, bleed_y, and the horizontal one is the bands
  // at the sides, bleed_x. Swapping them would give a canvas of the wrong size wherever the two
  // differ.
  return compose_bleed(*image, {.vertical_bleed = plan->bleed_y, .horizontal_bleed = plan->bleed_x});
}

// Either both sides succeed with the same pixels or both fail with the same kind and message. An
// ASSERT in here leaves only this helper, so the caller goes on with its next case.
void expect_same(const Result<RasterImage>& whole, const Result<PreparedImage>& streamed, const std::string& what) {
  ASSERT_EQ(whole.has_value(), streamed.has_value()) << what;
  if (!whole) {
    EXPECT_EQ(streamed.error().kind, whole.error().kind) << what;
    EXPECT_EQ(streamed.error().message, whole.error().message) << what;
    return;
  }
  // The sizes are settled before memcmp, which knows only a run of bytes and not where its rows
  // end.
  ASSERT_EQ(streamed->image.width(), whole->width()) << what;
  ASSERT_EQ(streamed->image.height(), whole->height()) << what;
  EXPECT_EQ(std::memcmp(streamed->image.bytes().data(), whole->bytes().data(), whole->bytes().size()), 0) << what;
}

TEST(StreamedBleed, BothModesBuildWhatTheWholeImageStepsBuild) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The default suits the JPEG entries; the others give a name whose extension matches their
    // bytes.
    const char* file = "source.jpg";
  } sources[] = {
      {"4:2:0", jpeg_of(1203, 801, TJSAMP_420, 0)},
      {"progressive 4:4:4, odd size", jpeg_of(457, 611, TJSAMP_444, TJFLAG_PROGRESSIVE)},
      {"gray", jpeg_of(640, 480, TJSAMP_GRAY, 0)},
      {"PNG RGB 8-bit", png_of(test::make_photo(1001, 667)), "source.png"},
      {"PNG RGBA 16-bit, odd size",
       png_of(test::make_image(457, 611, PixelLayout::Rgba16,
                               [](std::uint32_t x, std::uint32_t y, std::size_t c) {
                                 // The factors make neighbouring pixels and channels differ
                                 // strongly over the 16-bit range, so a band read from the wrong
                                 // row shows. Alpha falls by 7 a column and stays above 0: 65535 -
                                 // 7 * 456 = 62343 at the last one.
                                 const std::size_t colour = (x * 97 + y * 131 + c * 8191) % 65536;
                                 return static_cast<double>(c == 3 ? 65535 - 7 * x : colour);
                               })),
       "source.png"},
      {"TIFF RGB 8-bit, odd size", tiff_of(test::make_photo(811, 537)), "source.tif"},
  };
  for (const auto& source : sources) {
    const std::string path = dir.file(source.file);
    test::write_file_bytes(path, source.bytes);
    const struct {
      float width, height, bleed;
    } prints[] = {{2, 1.5f, 0.25f}, {3.3f, 2.7f, 0}, {10, 10, 0.5f} /* under 300 dpi: no resize */};
    for (const auto& print : prints) {
      expect_same(whole_outer(path, print.width, print.height, print.bleed),
                  build_print_image(path, PrintMode::size, outer_mode_request(print.width, print.height, print.bleed)),
                  std::string(source.name) + " outer " + std::to_string(print.width));
    }
    // A size without a plan is a case too, and then the refusals are compared. 301 columns with
    // 150 pixels a side leave a single column, and 801 / 1203 of a row is not a whole height.
    const struct {
      std::uint32_t width, height;
      float bleed;
    } exact[] = {{600, 400, 0.25f}, {2400, 1600, 0} /* enlarged */, {301, 500, 0.5f}};
    for (const auto& e : exact) {
      expect_same(whole_inner(path, e.width, e.height, e.bleed),
                  build_print_image(path, PrintMode::pixels, inner_mode_request(e.width, e.height, e.bleed)),
                  std::string(source.name) + " inner " + std::to_string(e.width));
    }
  }
}

TEST(StreamedBleed, ADamagedSourceFailsAsLoadingItWholeDoes) {
  test::TempDir dir;
  const auto bytes = jpeg_of(900, 600, TJSAMP_420, 0);
  // Cut at a fifth, at half, and 10 bytes before the end, so the damage shows at different stages
  // of the band-by-band reading.
  for (const std::size_t keep : {bytes.size() / 5, bytes.size() / 2, bytes.size() - 10}) {
    const std::string path = dir.file("cut.jpg");
    test::write_file_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
    expect_same(whole_outer(path, 2, 1.5f, 0.25f),
                build_print_image(path, PrintMode::size, outer_mode_request(2, 1.5f, 0.25f)),
                "outer cut to " + std::to_string(keep));
    // 900x600 scales to 600x400 without a remainder and no bleed is asked for, so the size can be
    // planned and a failure comes from the damaged data.
    expect_same(whole_inner(path, 600, 400, 0),
                build_print_image(path, PrintMode::pixels, inner_mode_request(600, 400, 0)),
                "inner cut to " + std::to_string(keep));
  }
}

// A file's bytes with a PDF's creation date and identifier blanked: two saves
// a second apart differ there and nowhere else.
std::vector<std::uint8_t> without_date(std::vector<std::uint8_t> bytes) {
  // The date, and the identifier made from the content that holds it.
  for (const std::string key : {"/CreationDate (", "/ID ["}) {
    // Only the first occurrence of each key is blanked. In a file without the key the search gives
    // end(), the loop does not run, and the bytes stay as they are, so the helper can be applied
    // to every format.
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    // Overwrites up to the closing bracket and removes nothing, so files of different lengths
    // still compare as different.
    for (auto it = at == bytes.end() ? at : at + static_cast<long>(key.size()); it != bytes.end() && *it != ')' && *it != ']';
         ++it) {
      *it = '-';
    }
  }
  return bytes;
}

// Saving while composing: the encoder starts on the canvas rows that are final
// while the source is still being decoded. The file must be the one the whole
// image saved afterwards gives, byte for byte.
TEST(StreamedBleed, SavingWhileComposingWritesTheFileTheWholeImageGives) {
  test::TempDir dir;
  const std::string jpeg = dir.file("photo.jpg");
  test::write_file_bytes(jpeg, jpeg_of(1200, 800, TJSAMP_420, 0));
  const std::string png = dir.file("photo.png");
  test::write_file_bytes(png, png_of(test::make_photo(1001, 667)));
  const std::string bmp = dir.file("photo.bmp");  // decoded whole, handed out from memory
  ASSERT_TRUE(write_image_by_extension(bmp, test::make_photo(640, 427), {}));
  const std::string rgba = dir.file("alpha.png");  // converted before encoding: waits for every row
  test::write_file_bytes(rgba, png_of(test::make_image(300, 200, PixelLayout::Rgba8,
                                                        [](std::uint32_t x, std::uint32_t y, std::size_t c) {
                                                          return static_cast<double>(c == 3 ? x % 256 : (x + y + c) % 256);
                                                        })));
  // Counts the inner files that were really compared, because sizes without a plan are skipped
  // further down.
  std::size_t inner_files = 0;
  for (const std::string& source : {jpeg, png, bmp, rgba}) {
    for (const char* extension : {"png", "jpg", "tif", "webp", "pdf"}) {
      const std::string what = source + " to " + extension;
      // Both names share the extension, since it selects the format to write. The two files are
      // overwritten for each source.
      const std::string reference = dir.file(std::string("whole.") + extension);
      const std::string streamed = dir.file(std::string("streamed.") + extension);

      // Saving takes the built image by move, so each reference file needs a build of its own.
      auto built = build_print_image(source, PrintMode::size, outer_mode_request(2, 1.5f, 0.25f));
      ASSERT_TRUE(built) << what;
      ASSERT_TRUE(save_prepared_image(source, reference, std::move(*built))) << what;
      auto saved = save_print_image(source, streamed, PrintMode::size, outer_mode_request(2, 1.5f, 0.25f));
      ASSERT_TRUE(saved) << what << ": " << saved.error().message;
      EXPECT_EQ(saved->message, "Image saved.");
      EXPECT_EQ(saved->file_path, streamed);
      EXPECT_EQ(without_date(test::read_file_bytes(streamed)), without_date(test::read_file_bytes(reference)))
          << "outer " << what;

      // The first size shrinks a 1200x800 source to 450x300 inside bands of 75 and 50; the second
      // enlarges it to twice its size without a bleed.
      for (const auto& [w, h, bleed] : {std::tuple{600u, 400u, 0.25f}, std::tuple{2400u, 1600u, 0.0f}}) {
        auto inner = build_print_image(source, PrintMode::pixels, inner_mode_request(w, h, bleed));
        const auto saved_inner = save_print_image(source, streamed, PrintMode::pixels, inner_mode_request(w, h, bleed));
        if (!inner) {  // no whole-pixel bleed for these proportions: the same refusal
          ASSERT_FALSE(saved_inner) << what;
          EXPECT_EQ(saved_inner.error(), inner.error()) << what;
          continue;
        }
        ASSERT_TRUE(saved_inner) << what;
        ASSERT_TRUE(save_prepared_image(source, reference, std::move(*inner))) << what;
        EXPECT_EQ(without_date(test::read_file_bytes(streamed)), without_date(test::read_file_bytes(reference)))
            << "inner " << w << " " << what;
        ++inner_files;
      }
    }
  }
  // The two 3:2 sources, 1200x800 and 300x200, can be planned at both sizes, which with five
  // extensions gives 2 * 2 * 5 = 20 files. A lower count than 16 means that comparisons were lost
  // to refusals.
  EXPECT_GE(inner_files, 16u);  // the inner mode's sizes work for most of these sources
}

TEST(StreamedBleed, SavingWhileComposingADamagedSourceFailsAndLeavesTheDestinationAsItWas) {
  test::TempDir dir;
  const auto bytes = jpeg_of(1800, 1200, TJSAMP_420, 0);
  const std::string destination = dir.file("out.png");
  // Known content put at the destination beforehand, so a truncated, replaced or removed file can
  // be told from an untouched one.
  const std::vector<std::uint8_t> before{'o', 'l', 'd'};
  test::write_file_bytes(destination, before);
  // Cut early, in the middle and just before the end (after every output row is made).
  for (const std::size_t keep : {bytes.size() / 5, bytes.size() / 2, bytes.size() - 10}) {
    const std::string path = dir.file("cut.jpg");
    test::write_file_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
    // The whole build gives the error to expect. 4x3 inches can be planned from 1800x1200, so the
    // failure has to come from the cut file.
    const auto whole = build_print_image(path, PrintMode::size, outer_mode_request(4, 3, 0.25f));
    ASSERT_FALSE(whole);
    const auto saved = save_print_image(path, destination, PrintMode::size, outer_mode_request(4, 3, 0.25f));
    ASSERT_FALSE(saved) << "cut to " << keep;
    EXPECT_EQ(saved.error(), whole.error()) << "cut to " << keep;
    const auto inner = save_print_image(path, destination, PrintMode::pixels, inner_mode_request(600, 400, 0));
    ASSERT_FALSE(inner);
    EXPECT_EQ(inner.error(), build_print_image(path, PrintMode::pixels, inner_mode_request(600, 400, 0)).error());
    // Read after both the outer and the inner save, so neither may have touched the old file.
    EXPECT_EQ(test::read_file_bytes(destination), before);
  }
  // A PNG whose every row decodes but whose end is damaged (IEND's checksum):
  // the last rows are final only once the end is checked, so no file is made.
  auto png = png_of(test::make_photo(1800, 1200));
  // Flipping all bits of the last byte is certain to change the stored checksum while every pixel
  // stays as it was.
  png.back() ^= 0xFF;
  const std::string damaged_end = dir.file("end.png");
  test::write_file_bytes(damaged_end, png);
  const auto whole = build_print_image(damaged_end, PrintMode::size, outer_mode_request(4, 3, 0.25f));
  ASSERT_FALSE(whole);
  const auto saved = save_print_image(damaged_end, destination, PrintMode::size, outer_mode_request(4, 3, 0.25f));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), whole.error());
  EXPECT_EQ(test::read_file_bytes(destination), before);

  // Nothing else was left in the folder: the saver's temporary file went too.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cut.jpg", "end.png", "out.png"}));
}

TEST(StreamedBleed, ADestinationThatCannotBeWrittenFailsAsSavingTheWholeImageDoes) {
  test::TempDir dir;
  const std::string source = dir.file("photo.jpg");
  test::write_file_bytes(source, jpeg_of(1203, 801, TJSAMP_420, 0));
  // An ordinary file, so the first destination names a path beneath something that cannot be a
  // folder.
  const std::string blocker = dir.file("file");
  test::write_file_bytes(blocker, {1});
  for (const std::string& destination :
       {dir.file("file/out.png"), dir.file("out.unknown"), dir.file("out.gif"), dir.file("out")}) {
    // Built again for each destination, because the save consumes the image even when it fails.
    auto built = build_print_image(source, PrintMode::size, outer_mode_request(2, 1.5f, 0.25f));
    ASSERT_TRUE(built);
    const auto whole = save_prepared_image(source, destination, std::move(*built));
    ASSERT_FALSE(whole) << destination;
    const auto saved = save_print_image(source, destination, PrintMode::size, outer_mode_request(2, 1.5f, 0.25f));
    ASSERT_FALSE(saved) << destination;
    // The streamed save must report the very error of the plain one, whether the path or the
    // extension is the reason.
    EXPECT_EQ(saved.error(), whole.error()) << destination;
  }
}

}  // namespace
}  // namespace orlavo::bleed
