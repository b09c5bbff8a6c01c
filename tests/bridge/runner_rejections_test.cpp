// The bridge's own refusals, through the real runner: the exact texts, exit
// status 2, no command body run and nothing logged.

#include <gtest/gtest.h>

#include "bridge/invoke_runner.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {
namespace {

// The text is put in as it stands, without JSON escaping, so a caller whose message contains
// quotes has to pass them already escaped.
std::string rejected(const std::string& text) { return R"({"rejected":")" + text + "\"}\n"; }

// Status 2 sets a refused call apart from a command that ran and failed, which gives 1. The last
// argument labels a failure, so the list must not be empty.
void expect_rejected(const std::vector<std::string>& arguments, const std::string& text) {
  const auto result = run_invoke(arguments);
  EXPECT_EQ(result.out, rejected(text)) << arguments.back();
  EXPECT_EQ(result.exit_code, 2) << arguments.back();
  EXPECT_EQ(result.err, "") << arguments.back();  // a refused call logs nothing
}

// The name is repeated in the answer exactly as given. The trailing space in "select_file "
// therefore gives two spaces before "not found", and so does the empty name.
TEST(RunnerRejections, NamesAreMatchedWholeAndCaseSensitive) {
  expect_rejected({"Select_File"}, "Command Select_File not found");
  expect_rejected({"select_file "}, "Command select_file  not found");
  expect_rejected({"get_image"}, "Command get_image not found");
  expect_rejected({"", "{}"}, "Command  not found");
}

TEST(RunnerRejections, MissingMembersAndNonObjects) {
  // No arguments, an empty object, an object with other members, an array and a bare string all
  // give this one text: anything without a member `path` counts as missing it.
  const std::string missing_path =
      "invalid args `path` for command `get_image_dimensions`: command get_image_dimensions missing required key path";
  expect_rejected({"get_image_dimensions"}, missing_path);
  expect_rejected({"get_image_dimensions", "{}"}, missing_path);
  expect_rejected({"get_image_dimensions", R"({"sourcePath":"/x.png"})"}, missing_path);
  expect_rejected({"get_image_dimensions", R"(["/x.png"])"}, missing_path);
  expect_rejected({"get_image_dimensions", R"("/x.png")"}, missing_path);
  expect_rejected({"load_image_preview_bytes", "{}"},
                  "invalid args `path` for command `load_image_preview_bytes`: command load_image_preview_bytes "
                  "missing required key path");
  // The other three arguments are present and well formed, so the check gets past them and names
  // the last one. That /x.png need not exist shows nothing is read first.
  expect_rejected({"load_image_with_bleed_bytes", R"({"path":"/x.png","printWidthInches":6,"printHeightInches":4})"},
                  "invalid args `bleedSizeInches` for command `load_image_with_bleed_bytes`: command "
                  "load_image_with_bleed_bytes missing required key bleedSizeInches");
}

// A member that is present but null is reported by its type, unlike an absent one, which the test
// above reports as a missing key.
TEST(RunnerRejections, NullIsAWrongTypeNotAMissingKey) {
  expect_rejected({"get_image_dimensions", R"({"path":null})"},
                  "invalid args `path` for command `get_image_dimensions`: expected a string, found null");
  // The path is accepted first, so the complaint is about the second argument; the number of bytes
  // in the type is part of the text.
  expect_rejected({"load_image_with_bleed_image_details",
                   R"({"path":"/x.png","printWidthInches":null,"printHeightInches":4,"bleedSizeInches":0})"},
                  "invalid args `printWidthInches` for command `load_image_with_bleed_image_details`: expected a "
                  "32-bit float, found null");
}

TEST(RunnerRejections, ABytesPayloadIsRefusedAtTheFirstArgument) {
  TempDir dir;
  write_file_bytes(dir.file("payload"), {0x89, 'P', 'N', 'G'});
  // No JSON member can be looked up in a bytes payload, so the refusal falls on whichever argument
  // the command asks for first: `path` here, `sourcePath` for the saving command below.
  expect_rejected({"--payload-bytes", dir.file("payload"), "get_image_dimensions"},
                  "invalid args `path` for command `get_image_dimensions`: command get_image_dimensions expected a "
                  "value for key path but the IPC call used a bytes payload");
  expect_rejected({"--payload-bytes", dir.file("payload"), "download_image_with_bleed"},
                  "invalid args `sourcePath` for command `download_image_with_bleed`: command "
                  "download_image_with_bleed expected a value for key sourcePath but the IPC call used a bytes payload");
}

TEST(RunnerRejections, FinalSizesMustBeUnsigned32BitWholeNumbers) {
  TempDir dir;
  const std::string prefix =
      "invalid args `finalWidthPx` for command `download_image_with_inner_bleed_added`: expected an unsigned 32-bit "
      "integer written without fraction or exponent, found the number ";
  // Each pair holds the number as written in the JSON and as the message shows it. 3e3 is shown as
  // 3000.0 because an exponent makes it a floating-point value, and 4294967296 is 2^32, one more
  // than 32 bits can hold.
  const std::pair<std::string, std::string> refused[] = {
      {"3000.5", "3000.5"},
      {"3000.0", "3000.0"},
      {"3e3", "3000.0"},
      {"-1", "-1, which is out of range"},
      {"4294967296", "4294967296, which is out of range"},
  };
  // The value is joined into the text as it is spelled, so that its fraction or exponent reaches
  // the runner unchanged.
  for (const auto& [value, found] : refused) {
    // The dialog would answer with this file; a refused call never gets that far.
    expect_rejected({"--save", dir.file("out.png"), "download_image_with_inner_bleed_added",
                     R"({"sourcePath":"/x.png","finalWidthPx":)" + value +
                         R"(,"finalHeightPx":1200,"bleedSizeInches":0.125})"},
                    prefix + found);
  }
  // An empty folder confirms that no refused call wrote to the destination offered by --save.
  EXPECT_TRUE(dir.entries().empty());

  // 3000 passes decoding: the (cancelled) dialog is reached.
  const auto accepted = run_invoke({"download_image_with_inner_bleed_added",
                                    R"({"sourcePath":"/x.png","finalWidthPx":3000,"finalHeightPx":1200,"bleedSizeInches":0.125})"});
  EXPECT_EQ(accepted.out, "{\"error\":{\"kind\":\"userCancelled\"}}\n");
}

// Here `sourcePath` is missing and the bleed has the wrong type, but only the missing path is
// named.
TEST(RunnerRejections, OnlyTheFirstFailingArgumentIsReported) {
  expect_rejected({"download_image_with_bleed", R"({"printWidthInches":8,"printHeightInches":4,"bleedSizeInches":"wide"})"},
                  "invalid args `sourcePath` for command `download_image_with_bleed`: command download_image_with_bleed "
                  "missing required key sourcePath");
  // Three arguments are wrong this time, and the answer stops at the width, the first of them. The
  // string it found is shown in quotes, which are escaped because the text sits inside JSON.
  expect_rejected({"download_image_with_bleed",
                   R"({"sourcePath":"/x.png","printWidthInches":"8","printHeightInches":null,"bleedSizeInches":"wide"})"},
                  "invalid args `printWidthInches` for command `download_image_with_bleed`: expected a 32-bit float, "
                  "found the string \\\"8\\\"");
}

TEST(RunnerRejections, WholeInchesAndStrayMembersAreAccepted) {
  // A stray `path` is ignored and 8 reads as 8.0: decoding passes and the dialog (cancelled) is reached.
  const auto result = run_invoke({"download_image_with_bleed",
                                  R"({"sourcePath":"/x.png","path":7,"printWidthInches":8,"printHeightInches":4,"bleedSizeInches":0})"});
  // A cancelled dialog is an error of the command itself, so it comes under "error" with status 1
  // and not under "rejected" with status 2.
  EXPECT_EQ(result.out, "{\"error\":{\"kind\":\"userCancelled\"}}\n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST(RunnerRejections, ArgumentsThatAreNotJson) {
  const auto result = run_invoke({"get_image_dimensions", R"({"path":)"});
  EXPECT_EQ(result.exit_code, 2);
  // Only the beginning is compared, because the bracket is followed by details of the parse error
  // that this test does not pin down.
  EXPECT_TRUE(result.out.starts_with(
      R"({"rejected":"invalid args for command `get_image_dimensions`: the arguments are not JSON ()"))
      << result.out;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace orlavo::test
