/*
 * Checks how remembered settings travel between memory, JSON and disk, and what is dropped on the
 * way. The file functions come first: a write followed by a read, files that cannot be understood,
 * single values that fail their check, and destinations that cannot be written. The store is then
 * tested on top of them, with a second store opened on the same path standing for the next run.
 * Tests that touch the disk work in a temporary folder of their own. The last test changes the
 * process's environment and restores it, so it must not run alongside threads that read those
 * variables.
 */
#include "shell/settings_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/captured_log.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::shell {
namespace {

// The smallest size, then the largest, which is itself allowed: 920 by 920 is kept, while a width
// of 639 or a height of 921 is dropped. Cases below sit one pixel outside these bounds, so a
// change here means changing them too.
const PageAreaLimits kLimits{{640, 480}, {920, 920}};
// Captured lines are picked out by level and by this target, so it has to match the name the
// settings code logs under or the counts of one line below fail.
constexpr std::string_view kLogTarget = "orlavo::shell::settings";

// Goes by the view's length, so text with NUL characters in it is passed on whole, as the binary
// case below needs.
void write_text(const std::filesystem::path& path, std::string_view text) {
  test::write_file_bytes(path.string(), std::vector<unsigned char>(text.begin(), text.end()));
}

// The string is built from a pair of iterators, so a NUL does not end it and a comparison covers
// the complete file.
std::string read_text(const std::filesystem::path& path) {
  const auto bytes = test::read_file_bytes(path.string());
  return {bytes.begin(), bytes.end()};
}

// Matches the fixed start of the name, since the rest differs from file to file. The results are
// bare names in directory order: callers join them to the folder and must not rely on which comes
// first.
std::vector<std::string> set_aside_files(const test::TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.entries()) {
    if (name.starts_with("settings.json.damaged-")) {
      found.push_back(name);
    }
  }
  return found;
}

TEST(SettingsFile, WhatIsWrittenIsReadBack) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "pictures");
  std::filesystem::create_directories(dir.path() / "prints");
  RememberedSettings settings;
  settings.open_folder = (dir.path() / "pictures").string();
  settings.save_folder = (dir.path() / "prints").string();
  settings.page_area = PageAreaSize{800, 600};
  // Nested three objects deep (outer, size, id), so the round trip covers more than flat values
  // while staying within the depth allowed.
  settings.choices = nlohmann::json::parse(
      R"({"unit":"mm","outer":{"size":{"id":"custom","width":5,"height":7},"fit":"crop"},"output":{"marks":false}})");
  const auto path = dir.path() / "orlavo" / "settings.json";  // the folder is made on the way

  ASSERT_TRUE(write_settings_file(path, settings));
  const RememberedSettings read = read_settings_file(path, kLimits);

  EXPECT_EQ(read.open_folder, settings.open_folder);
  EXPECT_EQ(read.save_folder, settings.save_folder);
  EXPECT_EQ(read.page_area, settings.page_area);
  EXPECT_EQ(read.choices, settings.choices);
  // The caller sets no version, so the writer has to add it. Without it the next read would set
  // the file aside as one without a version.
  EXPECT_EQ(nlohmann::json::parse(read_text(path))["version"], kSettingsVersion);
  // Written through a temporary file that is gone once renamed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

// A missing file is the normal first run, not damage. The empty folder at the end shows both that
// nothing was set aside and that reading created no file.
TEST(SettingsFile, AMissingFileGivesTheDefaultsAndLeavesNothingBehind) {
  test::TempDir dir;
  const RememberedSettings read = read_settings_file(dir.path() / "settings.json", kLimits);
  EXPECT_FALSE(read.open_folder);
  EXPECT_FALSE(read.save_folder);
  EXPECT_FALSE(read.page_area);
  EXPECT_EQ(read.choices, nlohmann::json::object());
  EXPECT_TRUE(dir.entries().empty());
}

// A file the program cannot make sense of is renamed beside itself, with a
// log line naming both, and the defaults are used; it is never read again.
TEST(SettingsFile, ADamagedOrUnknownFileIsSetAsideWithALogLine) {
  // The text is a std::string because the binary case ends in two NULs: its length of 10 is given,
  // where a plain pointer would stop after 8. The last two cases bracket the size cap. The large
  // one is 307,222 bytes and is refused for its size; the nested one is 254,030 bytes and has to
  // get past the size check to be refused for its depth.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"cut short", R"({"version":1,"folders":{"open":"/tm)", "not JSON"},
      {"empty", "", "not JSON"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "not JSON"},
      {"an array", R"([1,2,3])", "not a JSON object"},
      {"no version", R"({"choices":{}})", "without a version"},
      {"a version as text", R"({"version":"1"})", "without a version"},
      {"a later version", R"({"version":2,"choices":{"unit":"mm"}})", "of version 2, not 1"},
      {"version 0", R"({"version":0})", "of version 0, not 1"},
      {"far too large", R"({"version":1,"pad":")" + std::string(300 * 1024, 'x') + "\"}", "far too large"},
      // Under the size cap, and deep enough to overflow any walk that recurses.
      {"nested 127,000 deep", R"({"version":1,"choices":{"a":)" + std::string(127'000, '[') +
                                  std::string(127'000, ']') + "}}",
       "nested deeper than 6 levels"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.what);
    // A new folder and a new log for each case, so that exactly one file set aside and one warning
    // can be expected each time.
    test::TempDir dir;
    test::CapturedLog log;
    const auto path = dir.path() / "settings.json";
    write_text(path, example.text);

    const RememberedSettings read = read_settings_file(path, kLimits);

    EXPECT_EQ(read.choices, nlohmann::json::object());
    EXPECT_FALSE(read.page_area);
    // With the path free again, the next read finds no file and takes the defaults quietly.
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto aside = set_aside_files(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(dir.path() / aside[0]), example.text);  // kept as it was, for the user to look at
    const auto lines = log.messages_at(orlavo::LogLevel::Warn, kLogTarget);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(example.reason), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(aside[0]), std::string::npos) << lines[0];
    // The same sentence, for the window to say.
    EXPECT_EQ(read.set_aside_notice, lines[0]);
  }
}

TEST(SettingsFile, ASecondDamagedFileInTheSameSecondDoesNotReplaceTheFirst) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  write_text(path, "first");
  (void)read_settings_file(path, kLimits);
  // The same path can be written again because the first read moved the damaged file away.
  write_text(path, "second");
  (void)read_settings_file(path, kLimits);
  const auto aside = set_aside_files(dir);
  // Both reads usually fall within one second, so a name made from the time in seconds alone would
  // repeat, and a plain POSIX rename would silently replace the first file, leaving one here.
  ASSERT_EQ(aside.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& name : aside) {
    texts.push_back(read_text(dir.path() / name));
  }
  // Directory order is unspecified, so the contents are sorted before they are compared.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

// Values of a file of the right version are each checked: one that fails is
// dropped, the others stay, and the file itself is not set aside.
TEST(SettingsFile, ValuesThatFailTheirCheckAreDroppedAlone) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "good");
  // An existing absolute path that is not a folder, so that case can fail only on the kind of
  // file.
  write_text(dir.path() / "a-file", "x");
  const std::string good = (dir.path() / "good").string();
  // Six objects inside one another, which is too deep for choices.
  const std::string deep = R"({"a":{"b":{"c":{"d":{"e":{"f":1}}}}}})";
  // A flag is also false when the case gives no such value. The window that is too small comes
  // with a good folder, which shows that the folder outlives its neighbour. In the last case the
  // padding alone is as long as the limit, so the quotes, key and braces around it push the
  // choices over.
  const struct {
    const char* what;
    nlohmann::json file;
    bool open_kept;
    bool window_kept;
    bool choices_kept;
  } cases[] = {
      {"all good", {{"folders", {{"open", good}}}, {"window", {{"width", 700}, {"height", 500}}}, {"choices", {{"unit", "mm"}}}},
       true, true, true},
      {"a relative folder", {{"folders", {{"open", "good"}}}}, false, false, false},
      {"a folder that is gone", {{"folders", {{"open", good + "/gone"}}}}, false, false, false},
      {"a file, not a folder", {{"folders", {{"open", (dir.path() / "a-file").string()}}}}, false, false, false},
      {"a folder as a number", {{"folders", {{"open", 7}}}}, false, false, false},
      {"folders as a list", {{"folders", nlohmann::json::array({good})}}, false, false, false},
      {"a window too small", {{"folders", {{"open", good}}}, {"window", {{"width", 639}, {"height", 500}}}}, true, false, false},
      {"a window too tall", {{"window", {{"width", 700}, {"height", 921}}}}, false, false, false},
      {"a negative window", {{"window", {{"width", -700}, {"height", 500}}}}, false, false, false},
      {"a window in fractions", {{"window", {{"width", 700.5}, {"height", 500}}}}, false, false, false},
      {"a window without height", {{"window", {{"width", 700}}}}, false, false, false},
      {"the largest window", {{"window", {{"width", 920}, {"height", 920}}}}, false, true, false},
      {"choices as a list", {{"choices", nlohmann::json::array({1, 2})}}, false, false, false},
      {"choices as text", {{"choices", "unit=mm"}}, false, false, false},
      {"choices too deep", {{"choices", nlohmann::json::parse(deep)}}, false, false, false},
      {"choices too large", {{"choices", {{"pad", std::string(kMaxChoicesBytes, 'x')}}}}, false, false, false},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.what);
    nlohmann::json file = example.file;
    // Added here so that each case is judged by its own value and not by a missing version.
    file["version"] = kSettingsVersion;
    const auto read = settings_from_json(file, kLimits);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->open_folder.has_value(), example.open_kept);
    EXPECT_EQ(read->page_area.has_value(), example.window_kept);
    // Choices are not optional like the other values: an empty object stands for none.
    EXPECT_EQ(read->choices != nlohmann::json::object(), example.choices_kept);
    EXPECT_FALSE(read->save_folder);
  }
}

// The window's source limits: kept when whole numbers of 1 to 2^53, each
// dropped alone otherwise; the built-in limit stands for one not set.
TEST(SettingsFile, SourceLimitsAreCheckedEachAloneAndWrittenBack) {
  // One more than this still fits in 64 bits, so it must be refused by the range check and not by
  // the number's type. The small literals below become signed JSON integers and this one unsigned,
  // so both kinds have to be accepted.
  const std::uint64_t most = kMaxLimitValue;
  const struct {
    const char* what;
    nlohmann::json limits;
    std::optional<std::uint64_t> pixels;
    std::optional<std::uint64_t> memory;
  } cases[] = {
      {"both", {{"max_pixels", 24000000}, {"max_source_memory", 2147483648}}, 24000000, 2147483648},
      {"the least and the most", {{"max_pixels", 1}, {"max_source_memory", most}}, 1, most},
      {"zero pixels", {{"max_pixels", 0}, {"max_source_memory", 1048576}}, std::nullopt, 1048576},
      {"beyond 2^53", {{"max_pixels", most + 1}}, std::nullopt, std::nullopt},
      {"negative", {{"max_pixels", -5}}, std::nullopt, std::nullopt},
      {"a fraction", {{"max_source_memory", 1.5}}, std::nullopt, std::nullopt},
      {"as text", {{"max_source_memory", "2G"}}, std::nullopt, std::nullopt},
      {"not an object", nlohmann::json::array({1, 2}), std::nullopt, std::nullopt},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.what);
    const auto read = settings_from_json({{"version", kSettingsVersion}, {"source_limits", example.limits}}, kLimits);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->source_limits.max_pixels, example.pixels);
    // The file's key is max_source_memory, while the field it fills is max_source_bytes.
    EXPECT_EQ(read->source_limits.max_source_bytes, example.memory);
    // What is kept is written back as it was read; nothing is written for none.
    const auto again = settings_from_json(settings_to_json(*read), kLimits);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->source_limits, read->source_limits);
    // Asks whether either limit is set, not what its number is. The key is left out when neither
    // is.
    EXPECT_EQ(settings_to_json(*read).contains("source_limits"), example.pixels || example.memory);
  }
  // Compared with a default-built object instead of fixed numbers, so the built-in limits can
  // change without touching this test.
  const bleed::DecodeLimits built_in;
  const auto made = decode_limits_of({.max_pixels = 100, .max_source_bytes = std::nullopt});
  EXPECT_EQ(made.max_pixels, 100u);
  EXPECT_EQ(made.max_source_bytes, built_in.max_source_bytes);
  EXPECT_EQ(made.max_rendered_pixels, built_in.max_rendered_pixels);
}

TEST(SettingsFile, AnUnwritableFolderIsAnIoFailure) {
  test::TempDir dir;
  // A plain file in the folder's place stops the folder from being made even when the tests run as
  // root, which removing write permission would not.
  write_text(dir.path() / "orlavo", "a file where the folder should be");
  const auto written = write_settings_file(dir.path() / "orlavo" / "settings.json", RememberedSettings{});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, orlavo::FailureKind::Io);

  write_text(dir.path() / "settings.json", "x");
  std::filesystem::create_directories(dir.path() / "settings.json.folder");
  // The destination is a folder: refused, and the folder is left alone.
  const auto onto_folder = write_settings_file(dir.path() / "settings.json.folder", RememberedSettings{});
  EXPECT_FALSE(onto_folder);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "settings.json.folder"));
}

TEST(SettingsStore, RemembersFoldersSizeAndChoicesAndWritesEachChange) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "in");
  std::filesystem::create_directories(dir.path() / "out");
  const auto path = dir.path() / "config" / "settings.json";
  {
    // This store's scope ends before the second one opens, so what the second holds can only have
    // come from the file.
    SettingsStore store(path, kLimits);
    EXPECT_FALSE(store.open_folder());
    // The photo itself is not there: its folder is what has to exist.
    ASSERT_TRUE(store.remember_open_folder_of((dir.path() / "in" / "photo.jpg").string()));
    ASSERT_TRUE(store.remember_save_folder_of((dir.path() / "out" / "photo-bleed.png").string()));
    ASSERT_TRUE(store.remember_page_area({800, 600}));
    ASSERT_TRUE(store.remember_choices({{"unit", "mm"}}));
    // Out of bounds or not a folder: ignored, the earlier value stays.
    ASSERT_TRUE(store.remember_page_area({4000, 600}));
    ASSERT_TRUE(store.remember_open_folder_of("relative/photo.jpg"));
    // Refused choices answer with a failure, unlike the size and folder ignored above, which
    // answer with success.
    EXPECT_FALSE(store.remember_choices(nlohmann::json::array()));
    // Choices from the page nested far past the limit are refused, not walked.
    const std::string deep = R"({"a":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    EXPECT_FALSE(store.remember_choices(nlohmann::json::parse(deep)));
    EXPECT_EQ(store.choices(), nlohmann::json({{"unit", "mm"}}));
  }
  const SettingsStore again(path, kLimits);
  EXPECT_EQ(again.open_folder(), (dir.path() / "in").string());
  EXPECT_EQ(again.save_folder(), (dir.path() / "out").string());
  EXPECT_EQ(again.page_area(), (PageAreaSize{800, 600}));
  EXPECT_EQ(again.choices(), nlohmann::json({{"unit", "mm"}}));
}

TEST(SettingsStore, AFailedWriteIsAnsweredAndLoggedAndTheValueStaysForThisRun) {
  test::TempDir dir;
  // The settings path runs through this plain file, so reading finds nothing to set aside and
  // writing fails. The single warning expected at the end is therefore the write's.
  write_text(dir.path() / "blocker", "x");
  test::CapturedLog log;
  SettingsStore store(dir.path() / "blocker" / "settings.json", kLimits);
  const auto remembered = store.remember_choices({{"unit", "mm"}});
  ASSERT_FALSE(remembered);
  EXPECT_EQ(remembered.error().kind, orlavo::FailureKind::Io);
  EXPECT_TRUE(remembered.error().message.starts_with("The settings could not be saved: ")) << remembered.error().message;
  EXPECT_EQ(store.choices(), nlohmann::json({{"unit", "mm"}}));
  EXPECT_EQ(log.messages_at(orlavo::LogLevel::Warn, kLogTarget).size(), 1u);
}

TEST(SettingsStore, TheFolderFollowsXdgConfigHome) {
  const char* before = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because setenv may invalidate the text getenv pointed to. Afterwards the
  // pointer serves only to tell whether the variable was set.
  const std::string saved = before ? before : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  // EXPECT and not ASSERT, so that a mismatch still lets the lines below restore the environment.
  EXPECT_EQ(user_settings_folder().value(), std::filesystem::path("/somewhere/config/orlavo"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules ask
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(user_settings_folder().value(), std::filesystem::path("/home/someone/.config/orlavo"));
  ::setenv("HOME", home.c_str(), 1);
  // A variable that was unset has to be removed again; setting it to empty text would not be the
  // same.
  if (before) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace orlavo::shell
