// The bleed commands' bodies, each call as the page or an older caller makes
// it: a call without print choices saves with the save's progress and its
// Cancel, its preview is its file, and its size is answered from the plan
// without decoding the source.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/save_report.hpp"
#include "support/png_chunks.hpp"
#include "support/png_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bridge {
namespace {

using Json = nlohmann::json;

// The save dialog answers with one path.
class FixedDestination final : public FileDialogs {
 public:
  explicit FixedDestination(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> choose_file_to_open(const OpenDialog&) override { return std::nullopt; }
  std::optional<std::string> choose_file_to_save(const SaveDialog&) override { return path_; }

 private:
  std::string path_;
};

Answer run(const std::string& command, const Json& arguments, FileDialogs& dialogs) {
  const Command* found = find_command(command);
  EXPECT_NE(found, nullptr) << command;
  return found->body(ArgumentReader(command, arguments), dialogs);
}

Answer run(const std::string& command, const Json& arguments) {
  FixedDestination nowhere("");
  return run(command, arguments, nowhere);
}

// A save and a preview of one request, without print choices unless `extra` adds them.
struct Call {
  const char* name;
  const char* save;
  const char* preview;
  const char* source_key;  // of the preview
  Json arguments;          // without the source
};

Json with_source(const Call& call, const char* key, const std::string& source) {
  Json arguments = call.arguments;
  arguments[key] = source;
  return arguments;
}

// 329 × 386 for 2.6 × 3 inches is planned otherwise by keeping proportions,
// and 273 × 126 to 442 × 229 pixels by rounding: a call without print choices
// keeps the two modes' own numbers.
std::vector<Call> old_calls() {
  return {
      {"outer", "download_image_with_bleed", "load_image_with_bleed_bytes", "path",
       Json{{"printWidthInches", 2.6}, {"printHeightInches", 3.0}, {"bleedSizeInches", 0.75}}},
      {"outer mirrored", "download_image_with_bleed", "load_image_with_bleed_bytes", "path",
       Json{{"printWidthInches", 2.6}, {"printHeightInches", 3.0}, {"bleedSizeInches", 0.25}, {"fill", "mirror"}}},
      {"inner", "download_image_with_inner_bleed_added", "load_image_with_inner_bleed_bytes", "sourcePath",
       Json{{"finalWidthPx", 808u}, {"finalHeightPx", 872u}, {"bleedSizeInches", 0.25}}},
      {"inner coloured", "download_image_with_inner_bleed_added", "load_image_with_inner_bleed_bytes", "sourcePath",
       Json{{"finalWidthPx", 389u}, {"finalHeightPx", 426u}, {"bleedSizeInches", 0.1}, {"fill", "#204060"}}},
  };
}

class BleedCommands : public ::testing::Test {
 protected:
  void SetUp() override { test::write_photo_png(source, 329, 386); }
  test::TempDir dir;
  const std::string source = dir.file("source.png");
};

struct Told {
  std::uint32_t done;
  std::uint32_t total;
};

TEST_F(BleedCommands, ACallWithoutPrintChoicesReportsItsRowsToTheLast) {
  for (const Call& call : old_calls()) {
    SCOPED_TRACE(call.name);
    const std::string destination = dir.file(std::string(call.name) + ".png");
    FixedDestination dialogs(destination);
    std::vector<Told> told;
    const ScopedSaveReport report({.on_rows =
                                       [&](std::uint32_t done, std::uint32_t total) {
                                         told.push_back({done, total});
                                       },
                                   .stop = {}});
    const Answer answer = run(call.save, with_source(call, "sourcePath", source), dialogs);
    ASSERT_EQ(answer.form, AnswerForm::Json) << answer.json;
    const auto file = test::decode_png_with_libpng(test::read_file_bytes(destination));
    ASSERT_TRUE(file);
    ASSERT_GE(told.size(), 2u) << "rows are told as they are done, not only at the end";
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].total, file->height);
      if (i > 0) {
        EXPECT_GT(told[i].done, told[i - 1].done);
      }
    }
    EXPECT_EQ(told.back().done, file->height);
  }
}

TEST_F(BleedCommands, ACallWithoutPrintChoicesStopsAtCancelAndLeavesTheDestinationAsItWas) {
  for (const Call& call : old_calls()) {
    SCOPED_TRACE(call.name);
    for (const char* extension : {".png", ".tif", ".webp"}) {
      SCOPED_TRACE(extension);
      const std::string destination = dir.file(std::string(call.name) + " cancelled" + extension);
      test::write_file_bytes(destination, {'o', 'l', 'd'});
      FixedDestination dialogs(destination);
      std::stop_source cancel;
      // Cancel pressed once the first rows are told.
      const ScopedSaveReport report(
          {.on_rows = [&](std::uint32_t, std::uint32_t) { cancel.request_stop(); }, .stop = cancel.get_token()});
      const Answer answer = run(call.save, with_source(call, "sourcePath", source), dialogs);
      EXPECT_EQ(answer.form, AnswerForm::CommandError);
      EXPECT_EQ(Json::parse(answer.json), (Json{{"kind", "cancelled"}, {"message", "Save cancelled"}}));
      EXPECT_TRUE(cancel.stop_requested());
      EXPECT_EQ(test::read_file_bytes(destination), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
  }
  // No temporary file is left beside the destinations.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(BleedCommands, ThePreviewOfACallWithoutPrintChoicesIsItsFile) {
  for (const Call& call : old_calls()) {
    SCOPED_TRACE(call.name);
    const std::string destination = dir.file(std::string(call.name) + " previewed.png");
    FixedDestination dialogs(destination);
    ASSERT_EQ(run(call.save, with_source(call, "sourcePath", source), dialogs).form, AnswerForm::Json);
    const auto file = test::decode_png_with_libpng(test::read_file_bytes(destination));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->channels, 3u);

    const Json arguments = with_source(call, call.source_key, source);
    const Answer whole = run(call.preview, arguments);
    ASSERT_EQ(whole.form, AnswerForm::Bytes) << whole.json;
    EXPECT_TRUE(std::ranges::equal(whole.byte_span(), file->pixels));

    // The window's preview at the file's own size is the file too.
    Json screen = arguments;
    screen["previewWidth"] = file->width;
    screen["previewHeight"] = file->height;
    const Answer shown = run(call.preview, screen);
    ASSERT_EQ(shown.form, AnswerForm::Bytes) << shown.json;
    EXPECT_TRUE(std::ranges::equal(shown.byte_span(), file->pixels));

    if (call.preview == std::string("load_image_with_bleed_bytes")) {
      const Answer details = run("load_image_with_bleed_image_details", arguments);
      EXPECT_EQ(Json::parse(details.json), (Json{{"original_width", file->width},
                                                 {"original_height", file->height},
                                                 {"width", file->width},
                                                 {"height", file->height}}));
    }
  }
}

// A PNG of a header and the start of its pixel data.
std::string header_only_png(const test::TempDir& dir, const std::string& name, std::uint32_t width,
                            std::uint32_t height) {
  test::Bytes file = test::png_signature();
  const test::Bytes ihdr = test::png_ihdr(width, height, 8, test::kPngRgb);
  file.insert(file.end(), ihdr.begin(), ihdr.end());
  const test::Bytes idat = test::png_chunk("IDAT", {0x78, 0x01});
  file.insert(file.end(), idat.begin(), idat.end());
  const std::string path = dir.file(name);
  test::write_file_bytes(path, file);
  return path;
}

// The size of the print comes from the source's header: a PNG whose header
// names 12000 × 8000 pixels (288 MB of samples) and whose pixel data is cut
// short is answered from the plan, while its pixels fail as the decoder finds
// them.
TEST_F(BleedCommands, DetailsArePlannedFromTheHeaderWithoutDecoding) {
  const std::string path = header_only_png(dir, "large.png", 12000, 8000);
  const Json arguments{{"path", path}, {"printWidthInches", 6}, {"printHeightInches", 4}, {"bleedSizeInches", 0.25}};

  const Answer details = run("load_image_with_bleed_image_details", arguments);
  ASSERT_EQ(details.form, AnswerForm::Json) << details.json;
  EXPECT_EQ(Json::parse(details.json),
            (Json{{"original_width", 1950}, {"original_height", 1350}, {"width", 1950}, {"height", 1350}}));
  EXPECT_EQ(run("load_image_with_bleed_bytes", arguments).form, AnswerForm::CommandError);
  // A PNG is read a few rows at a time: a source of any size is planned (the
  // memory limit counts what reading holds, not the decoded picture).
  const Json huge{{"path", header_only_png(dir, "huge.png", 200000, 100000)},
                  {"printWidthInches", 6},
                  {"printHeightInches", 4},
                  {"bleedSizeInches", 0}};
  EXPECT_EQ(run("load_image_with_bleed_image_details", huge).form, AnswerForm::Json);

  // What the header cannot answer is refused as the whole build refuses it.
  struct Refusal {
    const char* what;
    Json arguments;
    const char* kind;
  };
  test::write_file_bytes(dir.file("not a png.png"), {'n', 'o', 'p', 'e'});
  const Refusal refusals[] = {
      {"missing",
       {{"path", dir.file("gone.png")}, {"printWidthInches", 6}, {"printHeightInches", 4}, {"bleedSizeInches", 0}},
       "io"},
      {"not an image",
       {{"path", dir.file("not a png.png")}, {"printWidthInches", 6}, {"printHeightInches", 4}, {"bleedSizeInches", 0}},
       "img"},
      {"negative size",
       {{"path", path}, {"printWidthInches", -6}, {"printHeightInches", 4}, {"bleedSizeInches", 0}},
       "general"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const Answer refused = run("load_image_with_bleed_image_details", refusal.arguments);
    const Answer built = run("load_image_with_bleed_bytes", refusal.arguments);
    ASSERT_EQ(refused.form, AnswerForm::CommandError);
    EXPECT_EQ(Json::parse(refused.json)["kind"], refusal.kind);
    EXPECT_EQ(refused.json, built.json);
  }
}

// For every kind of source, the size planned from the header is the size of
// the print the pixels command composes.
TEST_F(BleedCommands, DetailsFromTheHeaderAreThePrintComposedForEveryFormat) {
  for (const char* name :
       {"png_interlaced.png", "png_rgb16.png", "jpeg_rgb.jpg", "jpeg_cmyk.jpg", "jpeg_gray.jpg", "webp_lossless.webp",
        "tiff_rgb8_tiles.tif", "tiff_ycbcr_jpeg.tif", "tiff_gray16_bigtiff.tif", "bmp_rgb24.bmp", "gif_rows.gif",
        "qoi_rgba.qoi", "ff_rgba16.ff", "pam_rgba8.pam", "exr_half_rgba_tiles.exr", "hdr_rle.hdr", "tga_rle.tga",
        "dds_dxt1.dds", "ico_three_sizes.ico"}) {
    SCOPED_TRACE(name);
    const Json arguments{{"path", test::fixture(name)},
                         {"printWidthInches", 0.05},
                         {"printHeightInches", 0.04},
                         {"bleedSizeInches", 0.01}};
    const Answer details = run("load_image_with_bleed_image_details", arguments);
    const Answer bytes = run("load_image_with_bleed_bytes", arguments);
    ASSERT_EQ(details.form, AnswerForm::Json) << details.json;
    ASSERT_EQ(bytes.form, AnswerForm::Bytes) << bytes.json;
    const Json size = Json::parse(details.json);
    EXPECT_EQ(size["width"].get<std::size_t>() * size["height"].get<std::size_t>() * 3, bytes.byte_span().size());
    EXPECT_GT(size["width"].get<std::size_t>(), 0u);
  }
}

}  // namespace
}  // namespace orlavo::bridge
