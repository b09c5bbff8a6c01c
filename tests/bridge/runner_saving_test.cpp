// The two saving commands through the real runner: the save dialog is answered
// by --save, or cancelled without it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "bridge/invoke_runner.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

// Sizes are in inches and the bleed is added outside them, so the saved image comes out larger
// than width × height.
std::string outer_args(const std::string& source, double width, double height, double bleed) {
  return nlohmann::json{{"sourcePath", source}, {"printWidthInches", width}, {"printHeightInches", height},
                        {"bleedSizeInches", bleed}}
      .dump();
}

// The sizes are unsigned integers on purpose: they are written without a fraction, as the command
// requires. A double would be written as 1800.0 and refused.
std::string inner_args(const std::string& source, std::uint32_t width, std::uint32_t height, double bleed) {
  return nlohmann::json{{"sourcePath", source}, {"finalWidthPx", width}, {"finalHeightPx", height},
                        {"bleedSizeInches", bleed}}
      .dump();
}

// Parses the arguments, sets one member and writes them out again, so a fill that is already there
// is replaced. The input has to be a JSON object.
std::string with_fill(std::string args, const char* fill) {
  auto json = nlohmann::json::parse(args);
  json["fill"] = fill;
  return json.dump();
}

// The path is dumped by the JSON library, which adds the quotes and the escapes but leaves UTF-8
// letters as they are, as the name with "ünï" below needs.
std::string saved(const std::string& path) {
  return R"({"ok":{"message":"Image saved.","file_path":)" + nlohmann::json(path).dump() + "}}\n";
}

// Reads the saved file back through the runner, so a match also shows that the file can be opened
// as an image. The final newline is included.
std::string size_of(const std::string& path) {
  return run_invoke({"get_image_dimensions", nlohmann::json{{"path", path}}.dump()}).out;
}

TEST(RunnerSaving, OuterBleedWritesTheFileTheDialogNamed) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 300, 200);
  // Folders that do not exist yet are created; the name may have spaces and non-Latin letters.
  const std::string destination = dir.file("new folder/ünï out.png");

  // 300 pixels over 3 inches and 200 over 2 give the same density on both axes. The quarter inch
  // adds 25 pixels at each edge: 300 + 2 × 25 = 350 and 200 + 2 × 25 = 250.
  const auto result = run_invoke({"--save", destination, "download_image_with_bleed",
                                  outer_args(dir.file("source.png"), 3, 2, 0.25)});
  EXPECT_EQ(result.out, saved(destination));
  EXPECT_EQ(result.exit_code, 0);
  // 100 dpi, 25 pixels of bleed on every side.
  EXPECT_EQ(size_of(destination), R"({"ok":{"original_width":350,"original_height":250,"width":350,"height":250}})"
                                  "\n");
}

TEST(RunnerSaving, InnerBleedWritesTheExactPixelSize) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 600, 400);
  const std::string destination = dir.file("out.jpg");
  // The size given is the final one with the bleed inside it, so nothing is added to 1800 × 1200,
  // even though the source has only 600 × 400 pixels.
  const auto result = run_invoke({"--save", destination, "download_image_with_inner_bleed_added",
                                  inner_args(dir.file("source.png"), 1800, 1200, 0.125)});
  EXPECT_EQ(result.out, saved(destination));
  EXPECT_EQ(size_of(destination), R"({"ok":{"original_width":1800,"original_height":1200,"width":1800,"height":1200}})"
                                  "\n");
}

// A call without print choices (the arguments the two commands always took,
// and a fill) writes the bytes it always wrote: its numbers are the two modes'
// own, where keeping proportions or rounding would plan otherwise too.
TEST(RunnerSaving, ACallWithoutPrintChoicesKeepsItsBytes) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 329, 386);
  // The digest covers the whole file, so a change in how an encoder writes it shows up just as a
  // changed pixel does.
  struct Case {
    const char* name;
    const char* command;
    std::string args;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"outer.png", "download_image_with_bleed", with_fill(outer_args(dir.file("source.png"), 2.6, 3.0, 0.75), "mirror"),
       0x3957114d891f08f8ull},
      {"outer.jpg", "download_image_with_bleed", outer_args(dir.file("source.png"), 4, 5, 0.125), 0x85c5ee83099c6277ull},
      {"inner.png", "download_image_with_inner_bleed_added",
       with_fill(inner_args(dir.file("source.png"), 389, 426, 0.1), "#204060"), 0x3cdb23609ea0e031ull},
      {"inner.tif", "download_image_with_inner_bleed_added", inner_args(dir.file("source.png"), 808, 872, 0.25), 0xdfeb82901a1f56f3ull},
  };
  for (const Case& c : cases) {
    const std::string destination = dir.file(c.name);
    const auto result = run_invoke({"--save", destination, c.command, c.args});
    // Stops the test if the save failed, since there would be no proper file to take a digest of.
    ASSERT_EQ(result.out, saved(destination)) << c.name;
    const std::uint64_t got = fnv1a_digest(read_file_bytes(destination));
    // When this variable is set, to whatever value, the digests are printed and not compared. They
    // come out as 16 hex digits with the suffix used in the table above, ready to be copied there
    // after an intended change.
    if (std::getenv("ORLAVO_PRINT_DIGESTS") != nullptr) {
      std::printf("%s 0x%016llxull\n", c.name, static_cast<unsigned long long>(got));
    } else {
      EXPECT_EQ(got, c.digest) << c.name;
    }
  }
}

TEST(RunnerSaving, CancellingTheDialogWritesNothing) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 30, 20);
  for (const auto& [command, args] : {std::pair{"download_image_with_bleed", outer_args(dir.file("source.png"), 3, 2, 0.25)},
                                      std::pair{"download_image_with_inner_bleed_added", inner_args(dir.file("source.png"), 90, 60, 0.25)}}) {
    // Leaving out --save is what cancels the dialog.
    const auto result = run_invoke({command, args});
    EXPECT_EQ(result.out, "{\"error\":{\"kind\":\"userCancelled\"}}\n") << command;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "") << command;  // the dialog comes before the source is read
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"source.png"});
}

TEST(RunnerSaving, AMissingSourceIsReportedAfterTheDialogAndNothingIsCreated) {
  TempDir dir;
  for (const auto& [command, args] : {std::pair{"download_image_with_bleed", outer_args(dir.file("gone.png"), 3, 2, 0.25)},
                                      std::pair{"download_image_with_inner_bleed_added", inner_args(dir.file("gone.png"), 90, 60, 0.25)}}) {
    // The dialog is answered this time, so the command goes on to the source and fails there with
    // "io" instead of "userCancelled".
    const auto result = run_invoke({"--save", dir.file("out.png"), command, args});
    EXPECT_EQ(result.out, R"x({"error":{"kind":"io","message":"No such file or directory (os error 2)"}})x"
                          "\n")
        << command;
  }
  // The folder was empty at the start, so this shows that no empty or partial out.png is left
  // behind.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(RunnerSaving, ADestinationWithoutAKnownExtensionFailsAsAnImageError) {
  TempDir dir;
  write_photo_png(dir.file("source.png"), 30, 20);
  // 30 × 20 pixels at 0.3 × 0.2 inches and no bleed make an ordinary request, which leaves the
  // name without an extension as the cause of the error.
  const auto result = run_invoke({"--save", dir.file("out"), "download_image_with_bleed", outer_args(dir.file("source.png"), 0.3, 0.2, 0)});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(nlohmann::json::parse(result.out)["error"]["kind"], "img") << result.out;
  // The failure must leave no file called "out" next to the source.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"source.png"});
}

}  // namespace
}  // namespace orlavo::test
