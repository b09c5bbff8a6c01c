// The two bleed preview commands through the real runner.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>


#include <nlohmann/json.hpp>

#include "bridge/invoke_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

using bleed::PixelLayout;
using Bytes = std::vector<unsigned char>;

// Builds the JSON for the keys both outer-bleed previews require, with every size in inches. Tests
// that need an optional key (a fill, a preview size, a region) parse this string back and add the
// key to it.
std::string bleed_args(const std::string& path, double width, double height, double bleed) {
  return nlohmann::json{{"path", path}, {"printWidthInches", width}, {"printHeightInches", height}, {"bleedSizeInches", bleed}}
      .dump();
}

// The expected size works out at 300 pixels per inch with the bleed on both sides: (6 + 2 × 0.25)
// × 300 = 1950 and (4 + 2 × 0.25) × 300 = 1350. The source itself has 3000 / 6 = 500 pixels per
// inch, so this case also takes the path that scales down.
TEST(RunnerBleedPreview, SixByFourInchesWithAQuarterInchBleedFromA3000By2000Source) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 3000, 2000);
  const auto args = bleed_args(dir.file("source.png"), 6, 4, 0.25);

  const auto details = run_invoke({"load_image_with_bleed_image_details", args});
  // The whole line is compared as text, which holds the key order and the closing newline too. The
  // original_ pair carries the composed size, not the 3000 × 2000 of the source.
  EXPECT_EQ(details.out, R"({"ok":{"original_width":1950,"original_height":1350,"width":1950,"height":1350}})"
                         "\n");
  EXPECT_EQ(details.exit_code, 0);
  // Only lines logged under exactly this target count here; the engine's lines under a longer
  // target are left out, or the list would have more than three entries.
  EXPECT_EQ(messages_of(details.err, "quennet_lib"),
            (std::vector<std::string>{"Starting load_image_with_bleed", "Starting load_image_with_bleed complete",
                                      "Starting pass to front end"}));
  // The engine's own lines come between the first two, under its own target.
  const auto lines = log_lines(details.err);
  // Three lines of the command and at least one of the engine's make four. It is an ASSERT because
  // the next line indexes into the list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1].target, "quennet_lib::bleed::image");

  const auto bytes = run_invoke({"load_image_with_bleed_bytes", args});
  // Without --bytes the runner prints only the count: 1950 × 1350 × 3 = 7897500.
  EXPECT_EQ(bytes.out, "{\"bytes\":" + std::to_string(1950 * 1350 * 3) + "}\n");
  EXPECT_EQ(messages_of(bytes.err, "quennet_lib"), messages_of(details.err, "quennet_lib"));
}

TEST(RunnerBleedPreview, BytesAreTheThreeSampleFormWithAlphaComposedOverWhiteAsTheFileHasIt) {
  TempDir dir;
  // 300 × 200 at 3 × 2 inches is exactly 100 dpi: no resizing, and no bleed, so
  // the composed image is the source itself. Thirds: transparent, half, opaque.
  const auto alpha_at = [](std::uint32_t x) { return x < 100 ? 0.0 : x < 200 ? 128.0 : 255.0; };
  // The colour changes with column, row and channel, so a shifted row or swapped channels would
  // show. Pixel (150, 1) is 199, 206, 213.
  const auto source = make_image(300, 200, PixelLayout::Rgba8, [&](auto x, auto y, auto c) {
    return c == 3 ? alpha_at(x) : static_cast<double>((x * 3 + y * 5 + c * 7) % 256);
  });
  write_png(dir.file("transparent.png"), source);
  const auto args = bleed_args(dir.file("transparent.png"), 3, 2, 0);

  EXPECT_EQ(run_invoke({"load_image_with_bleed_image_details", args}).out,
            R"({"ok":{"original_width":300,"original_height":200,"width":300,"height":200}})"
            "\n");
  const auto result = run_invoke({"--bytes", dir.file("out.rgb"), "load_image_with_bleed_bytes", args});
  // 300 × 200 × 3 = 180000: the alpha sample is gone, as four samples a pixel would make 240000.
  EXPECT_EQ(result.out, "{\"bytes\":180000}\n");
  const Bytes written = read_file_bytes(dir.file("out.rgb"));
  ASSERT_EQ(written.size(), 300u * 200u * 3u);
  for (std::uint32_t y : {0u, 1u, 199u}) {
    // Both outer columns, both sides of the step from transparent to half at 99 and 100, and the
    // first opaque column.
    for (std::uint32_t x : {0u, 99u, 100u, 150u, 200u, 299u}) {
      for (std::size_t c = 0; c < 3; ++c) {
        // On white paper: (c·a + 255·(255 − a) + 127) / 255, as the writers compose it.
        const unsigned colour = sample_at<std::uint8_t>(source, x, y, c);
        const unsigned a = static_cast<unsigned>(alpha_at(x));
        // At x = 150, y = 0, c = 0 the colour is 450 % 256 = 194 and a is 128: (24832 + 32385 +
        // 127) / 255 = 224 in whole numbers. Adding 127 turns the cut-off of integer division into
        // rounding to nearest.
        const unsigned expected = (colour * a + 255 * (255 - a) + 127) / 255;
        EXPECT_EQ(written[(y * 300 + x) * 3 + c], expected) << x << "," << y;
      }
    }
  }
  // The first pixel is fully transparent but has the colour 0, 7, 14 in the file; white here means
  // that hidden colour does not leak into the preview.
  EXPECT_EQ((Bytes{written.begin(), written.begin() + 3}), (Bytes{255, 255, 255}));
}

TEST(RunnerBleedPreview, ThePreviewShowsTheChosenFill) {
  TempDir dir;
  // 300 × 200 at 3 × 2 inches with 0.25 in: 25 px of bleed at 100 dpi, no resizing.
  const auto source = make_image(300, 200, PixelLayout::Rgb8, [](auto x, auto y, auto c) {
    return static_cast<double>((x * 3 + y * 5 + c * 70) % 256);
  });
  write_png(dir.file("source.png"), source);
  // A null fill leaves the key out altogether, to reach the command's default. Every call uses the
  // same output file, so the bytes are read back before the next call.
  const auto preview = [&](const nlohmann::json& fill) {
    auto args = nlohmann::json::parse(bleed_args(dir.file("source.png"), 3, 2, 0.25));
    if (!fill.is_null()) {
      args["fill"] = fill;
    }
    const auto out = dir.file("preview.rgb");
    const auto result = run_invoke({"--bytes", out, "load_image_with_bleed_bytes", args.dump()});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    return read_file_bytes(out);
  };
  const Bytes stretch = preview(nullptr);
  // 300 + 2 × 25 = 350 columns and 200 + 2 × 25 = 250 rows. The size must hold before the pixel
  // lookups below, which do not check their index.
  ASSERT_EQ(stretch.size(), 350u * 250u * 3u);
  // Naming the stretch fill gives the same bytes as naming none, so it is the default.
  EXPECT_EQ(preview("stretch"), stretch);
  const auto at = [](const Bytes& bytes, std::uint32_t x, std::uint32_t y, std::size_t c) {
    return bytes[(y * 350 + x) * 3 + c];
  };
  // Row 100 of the picture, 10 columns left of the trim line: the stretch
  // repeats column 0, the mirror shows column 9, the colour is the colour.
  const Bytes mirror = preview("mirror");
  const Bytes red = preview("#ff0000");
  for (std::size_t c = 0; c < 3; ++c) {
    // The picture starts at column 25 and row 25 of the canvas, so (15, 125) is row 100, ten
    // columns outside it. Mirrored, canvas column 24 shows column 0 and column 15 shows 24 − 15 =
    // 9. The source differs there (244 against 15 in the first channel), so the two fills cannot
    // be confused.
    EXPECT_EQ(at(stretch, 15, 125, c), sample_at<std::uint8_t>(source, 0, 100, c));
    EXPECT_EQ(at(mirror, 15, 125, c), sample_at<std::uint8_t>(source, 9, 100, c));
    EXPECT_EQ(at(red, 15, 125, c), c == 0 ? 255 : 0);
  }
}

TEST(RunnerBleedPreview, FailuresOfTheSourceAndOfTheRequest) {
  TempDir dir;
  // Three bytes are too short for a PNG signature: the file can be read but not decoded, which
  // sets "img" apart from the "io" of a missing file.
  write_file_bytes(dir.file("broken.png"), Bytes{1, 2, 3});
  write_photo_png(dir.file("photo.png"), 30, 20);
  struct Case {
    std::string args;
    std::string kind;
  };
  const Case cases[] = {
      {bleed_args(dir.file("missing.png"), 6, 4, 0.25), "io"},
      {bleed_args(dir.file("broken.png"), 6, 4, 0.25), "img"},
      // A bleed of a billion inches cannot fit any canvas: the composition fails.
      {bleed_args(dir.file("photo.png"), 0.3, 0.2, 1e9), "general"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"load_image_with_bleed_image_details", "load_image_with_bleed_bytes"}) {
      const auto result = run_invoke({command, c.args});
      // Exit status 1 is a command that ran and failed; arguments refused beforehand give 2.
      EXPECT_EQ(result.exit_code, 1) << command << " " << c.args;
      EXPECT_EQ(nlohmann::json::parse(result.out)["error"]["kind"], c.kind) << command << " " << result.out;
      // Only the first line: the later two are written on success alone.
      EXPECT_EQ(messages_of(result.err, "quennet_lib"), std::vector<std::string>{"Starting load_image_with_bleed"});
    }
  }
}

TEST(RunnerBleedPreview, AScreenSizedPreviewOfEitherPanelAndItsRefusals) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 3000, 2000);
  // The inches panel's 6 × 4 in (1950 × 1350 in the file) at 650 × 450.
  auto outer = nlohmann::json::parse(bleed_args(dir.file("source.png"), 6, 4, 0.25));
  // 650 × 450 is exactly a third of 1950 × 1350, so the proportions agree and the answer has the
  // size asked for.
  outer["previewWidth"] = 650;
  outer["previewHeight"] = 450;
  const auto small = run_invoke({"--bytes", dir.file("outer.rgb"), "load_image_with_bleed_bytes", outer.dump()});
  EXPECT_EQ(small.out, "{\"bytes\":" + std::to_string(650 * 450 * 3) + "}\n");
  // Larger than the print: the print's own size.
  outer["previewWidth"] = 4000;
  outer["previewHeight"] = 3000;
  EXPECT_EQ(run_invoke({"load_image_with_bleed_bytes", outer.dump()}).out,
            "{\"bytes\":" + std::to_string(1950 * 1350 * 3) + "}\n");

  // The pixels panel: its saving command's arguments, whole or screen-sized.
  nlohmann::json inner{{"sourcePath", dir.file("source.png")}, {"finalWidthPx", 1800}, {"finalHeightPx", 1200},
                       {"bleedSizeInches", 0.125}};
  // The final size already includes the bleed: 1800 × 1200 comes back unchanged, with nothing
  // added for the 0.125 inches.
  EXPECT_EQ(run_invoke({"load_image_with_inner_bleed_bytes", inner.dump()}).out,
            "{\"bytes\":" + std::to_string(1800 * 1200 * 3) + "}\n");
  inner["previewWidth"] = 600;
  inner["previewHeight"] = 400;
  EXPECT_EQ(run_invoke({"load_image_with_inner_bleed_bytes", inner.dump()}).out,
            "{\"bytes\":" + std::to_string(600 * 400 * 3) + "}\n");

  struct Case {
    std::string key;
    nlohmann::json value;
    std::string reason;
  };
  // An empty reason is found in any text, so the case of −2 checks only the exit status and the
  // key named.
  for (const auto& c : {Case{"previewWidth", 0, "expected a size of at least 1"},
                        Case{"previewHeight", nullptr, "found null"},
                        Case{"previewHeight", -2, ""}}) {
    auto args = inner;
    // Each case must have one fault only. The good height is removed, then either replaced by the
    // bad value or, when the width is the bad one, put back as 400.
    args.erase("previewHeight");
    args[c.key] = c.value;
    if (c.key == "previewWidth") {
      args["previewHeight"] = 400;
    }
    const auto result = run_invoke({"load_image_with_inner_bleed_bytes", args.dump()});
    EXPECT_EQ(result.exit_code, 2) << args.dump() << " " << result.out;
    const auto answer = nlohmann::json::parse(result.out);
    ASSERT_TRUE(answer.contains("rejected")) << result.out;
    const auto text = answer["rejected"].get<std::string>();
    EXPECT_TRUE(text.find("`" + c.key + "`") != std::string::npos) << text;
    EXPECT_TRUE(text.find(c.reason) != std::string::npos) << text;
  }
}

TEST(RunnerBleedPreview, ARegionAtThePrintsOwnResolutionAndItsRefusals) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 3000, 2000);
  // The inches panel's 6 × 4 in is 1950 × 1350: a region inside it, and one
  // reaching past its corner (answered up to the corner).
  auto outer = nlohmann::json::parse(bleed_args(dir.file("source.png"), 6, 4, 0.25));
  const auto whole = run_invoke({"--bytes", dir.file("whole.rgb"), "load_image_with_bleed_bytes", outer.dump()});
  ASSERT_EQ(whole.exit_code, 0) << whole.out;
  std::ifstream file(dir.file("whole.rgb"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as the declaration
  // of a function.
  const std::vector<char> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(all.size(), std::size_t{1950} * 1350 * 3);
  struct Region {
    std::uint32_t x, y, width, height, answered_width, answered_height;
  };
  // The second region has only 1950 − 1900 = 50 columns and 1350 − 1300 = 50 rows left before the
  // corner, hence 50 × 50 instead of 300 × 300.
  for (const Region r : {Region{700, 500, 320, 200, 320, 200}, Region{1900, 1300, 300, 300, 50, 50}}) {
    auto args = outer;
    args["regionX"] = r.x;
    args["regionY"] = r.y;
    args["regionWidth"] = r.width;
    args["regionHeight"] = r.height;
    const auto part = run_invoke({"--bytes", dir.file("part.rgb"), "load_image_with_bleed_bytes", args.dump()});
    ASSERT_EQ(part.out, "{\"bytes\":" + std::to_string(r.answered_width * r.answered_height * 3) + "}\n");
    std::ifstream in(dir.file("part.rgb"), std::ios::binary);
    const std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(got.size(), std::size_t{r.answered_width} * r.answered_height * 3);
    for (std::uint32_t y = 0; y < r.answered_height; ++y) {
      // Row y of the region starts at this byte of the whole print, whose rows are 1950 pixels
      // wide. For the corner region the last row ends at (1349 × 1950 + 1950) × 3, exactly the end
      // of the buffer, so a larger answered size would read past it.
      const auto from = all.begin() + (std::ptrdiff_t{r.y + y} * 1950 + r.x) * 3;
      // Equal bytes show that a region is cut from the very print the whole answer gives, with no
      // scaling of its own.
      EXPECT_TRUE(std::equal(from, from + r.answered_width * 3, got.begin() + std::ptrdiff_t{y} * r.answered_width * 3))
          << "row " << y << " of the region at " << r.x << "," << r.y;
    }
  }

  struct Case {
    std::string key;
    nlohmann::json value;
    std::string reason;
  };
  // In the last case the value is a marker, not something sent for regionX: it asks for a preview
  // size beside a good region, and the refusal of that pair names regionX.
  for (const auto& c : {Case{"regionWidth", 0, "expected a size of 1 to 4096"},
                        Case{"regionHeight", 5000, "expected a size of 1 to 4096"},
                        Case{"regionY", nullptr, "found null"},
                        Case{"regionX", "previewWidth", "expected either a region or a preview size"}}) {
    auto args = outer;
    args["regionX"] = 0;
    args["regionY"] = 0;
    args["regionWidth"] = 10;
    args["regionHeight"] = 10;
    if (c.value == "previewWidth") {
      args["previewWidth"] = 10;
      args["previewHeight"] = 10;
    } else {
      args[c.key] = c.value;
    }
    const auto result = run_invoke({"load_image_with_bleed_bytes", args.dump()});
    EXPECT_EQ(result.exit_code, 2) << args.dump() << " " << result.out;
    const auto answer = nlohmann::json::parse(result.out);
    ASSERT_TRUE(answer.contains("rejected")) << result.out;
    const auto text = answer["rejected"].get<std::string>();
    EXPECT_TRUE(text.find("`" + c.key + "`") != std::string::npos) << text;
    EXPECT_TRUE(text.find(c.reason) != std::string::npos) << text;
  }
  // Outside the print: a failure of the command, not a refusal of its arguments.
  auto outside = outer;
  // The columns run from 0 to 1949, so a region starting at 1950 holds no pixel of the print and
  // cannot be shortened to fit as the corner region was.
  outside["regionX"] = 1950;
  outside["regionY"] = 0;
  outside["regionWidth"] = 10;
  outside["regionHeight"] = 10;
  const auto result = run_invoke({"load_image_with_bleed_bytes", outside.dump()});
  EXPECT_EQ(result.exit_code, 1) << result.out;
}

}  // namespace
}  // namespace orlavo::test
