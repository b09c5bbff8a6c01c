// orlavo-invoke's own command line: where arguments come from and the usage errors.

#include <gtest/gtest.h>

#include "bridge/invoke_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

TEST(RunnerUsage, UsageErrorsExitWith64AndPrintNoAnswer) {
  TempDir dir;
  // In order: no command, an option without its value, an unknown option, a third positional
  // argument, a repeated option, a payload together with JSON arguments, and a payload file that
  // cannot be read.
  const std::vector<std::string> wrong[] = {
      {},
      {"--open"},
      {"--frobnicate", "x", "select_file"},
      {"select_file", "{}", "extra"},
      {"--open", "a", "--open", "b", "select_file"},
      {"--payload-bytes", dir.file("payload"), "select_file", "{}"},
      {"--payload-bytes", dir.file("does-not-exist"), "select_file"},
  };
  // The payload must exist before the loop, or its first case would fail for a missing file
  // instead of for the combination with JSON arguments.
  write_file_bytes(dir.file("payload"), {1});
  for (const auto& arguments : wrong) {
    const auto result = run_invoke(arguments);
    // 64 keeps a wrong command line apart from a command that ran and failed, which exits with 1.
    EXPECT_EQ(result.exit_code, 64) << testing::PrintToString(arguments);
    EXPECT_EQ(result.out, "") << testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("usage: orlavo-invoke"), std::string::npos);
  }
}

TEST(RunnerUsage, ArgumentsFromStandardInput) {
  TempDir dir;
  write_photo_png(dir.file("photo.png"), 5, 6);
  // The dash takes the JSON from the second parameter, which stands for standard input; its
  // trailing newline does no harm.
  const auto result = run_invoke({"get_image_dimensions", "-"}, "{\"path\": \"" + dir.file("photo.png") + "\"}\n");
  EXPECT_EQ(result.out, R"({"ok":{"original_width":5,"original_height":6,"width":5,"height":6}})"
                        "\n");
}

TEST(RunnerUsage, APayloadIsFineForACommandWithoutArguments) {
  TempDir dir;
  write_file_bytes(dir.file("payload"), {1, 2, 3});
  // The answer is the --open path as given; the test never creates that file.
  const auto result = run_invoke({"--payload-bytes", dir.file("payload"), "--open", "/x.png", "select_file"});
  EXPECT_EQ(result.out, "{\"ok\":\"/x.png\"}\n");
}

TEST(RunnerUsage, BytesAreWrittenOnlyWhenTheAnswerIsBytes) {
  TempDir dir;
  write_photo_png(dir.file("photo.png"), 2, 2);
  const auto json = run_invoke({"--bytes", dir.file("out"), "get_image_dimensions", R"({"path":")" + dir.file("photo.png") + "\"}"});
  EXPECT_EQ(json.exit_code, 0);
  const auto error = run_invoke({"--bytes", dir.file("out"), "load_image_preview_bytes", R"({"path":"/nope.png"})"});
  EXPECT_EQ(error.exit_code, 1);
  // Neither the JSON answer nor the error created "out", although --bytes named it both times.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.png"});

  const auto bytes = run_invoke({"load_image_preview_bytes", R"({"path":")" + dir.file("photo.png") + "\"}"});
  // 16 is 2 × 2 pixels at four bytes each.
  EXPECT_EQ(bytes.out, "{\"bytes\":16}\n");  // counted, even with nowhere to write them
}

}  // namespace
}  // namespace orlavo::test
