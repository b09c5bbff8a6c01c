// The printer's profile the window's CONDITION choice takes: the open dialog
// it is chosen in, and the engine's check of the file chosen (or remembered)
// before the page may use it, answered as the page reads it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bleed/colour/output_condition.hpp"
#include "bridge/commands.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bridge {
namespace {

// Answers every open dialog with `answer`, and keeps the dialogs shown.
class AnsweringDialogs final : public FileDialogs {
 public:
  explicit AnsweringDialogs(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  std::optional<std::string> choose_file_to_open(const OpenDialog& dialog) override {
    shown.push_back(dialog);
    return answer_;
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog&) override {
    ADD_FAILURE() << "no save dialog is shown";
    return std::nullopt;
  }
  std::vector<OpenDialog> shown;

 private:
  std::optional<std::string> answer_;
};

Answer chosen(const std::string& path) {
  AnsweringDialogs dialogs(path);
  return choose_printer_profile(ArgumentReader("choose_printer_profile", JsonArguments{"{}"}), dialogs);
}

Answer checked(const std::string& path) {
  AnsweringDialogs dialogs(std::nullopt);
  const std::string arguments = nlohmann::json{{"path", path}}.dump();
  auto answer = check_printer_profile(ArgumentReader("check_printer_profile", JsonArguments{arguments}), dialogs);
  EXPECT_TRUE(dialogs.shown.empty());
  return answer;
}

TEST(PrinterProfile, TheDialogOffersOnlyIccProfilesAndLeavesThePicturesFolderAlone) {
  AnsweringDialogs dialogs(std::nullopt);
  const Answer answer = choose_printer_profile(ArgumentReader("choose_printer_profile", JsonArguments{"{}"}), dialogs);
  EXPECT_EQ(answer.form, AnswerForm::CommandError);
  EXPECT_EQ(answer.json, R"({"kind":"userCancelled"})");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const OpenDialog& shown = dialogs.shown.front();
  EXPECT_EQ(shown.title, "Choose Printer's Profile");
  ASSERT_EQ(shown.filters.size(), 1u);
  EXPECT_EQ(shown.filters[0].name, "ICC profiles");
  EXPECT_EQ(shown.filters[0].extensions, (std::vector<std::string_view>{"icc", "icm"}));
  EXPECT_FALSE(shown.remembers_folder);
}

// A CMYK output profile, under any name a saved print can take it by, is
// accepted chosen or remembered, with the description it gives itself.
TEST(PrinterProfile, ACmykOutputProfileIsAcceptedWithItsDescription) {
  const test::TempDir dir;
  const auto swop = bleed::shipped_condition("swop");
  ASSERT_TRUE(swop.has_value());
  for (const std::string name : {"My Press.icc", "druckerei ünï.ICM"}) {
    const std::string path = dir.file(name);
    test::write_file_bytes(path, std::vector<unsigned char>(swop->profile.begin(), swop->profile.end()));
    for (const Answer& answer : {chosen(path), checked(path)}) {
      ASSERT_EQ(answer.form, AnswerForm::Json) << answer.json;
      const auto record = nlohmann::json::parse(answer.json);
      EXPECT_EQ(record.at("path"), path);
      EXPECT_EQ(record.at("description"), swop->description);
      EXPECT_FALSE(swop->description.empty());
      // What lcms2 measures the tables to reach: at most the limit the profile was made with.
      EXPECT_GT(record.at("totalInk").get<double>(), 200);
      EXPECT_LE(record.at("totalInk").get<double>(), 301);
    }
  }
}

// Every refusal is a CommandError whose message names the file and what is wrong.
TEST(PrinterProfile, AFileThatIsNoPrintersCmykProfileIsRefusedByName) {
  const test::TempDir dir;
  const auto fogra = bleed::shipped_condition("fogra39");
  ASSERT_TRUE(fogra.has_value());
  const std::vector<unsigned char> whole(fogra->profile.begin(), fogra->profile.end());
  test::write_file_bytes(dir.file("cut short.icc"), std::vector<unsigned char>(whole.begin(), whole.begin() + 2000));
  test::write_file_bytes(dir.file("press.txt"), whole);
  test::write_file_bytes(dir.file("huge.icc"), std::vector<unsigned char>(bleed::kMaxPrinterProfileBytes + 1, 0));
  std::filesystem::create_directory(dir.file("profiles.icc"));
  struct Case {
    std::string path;
    std::string kind;
    std::string words;
  };
  const Case cases[] = {
      // Debian's sRGB (icc-profiles-free): an RGB display profile.
      {"/usr/share/color/icc/sRGB.icc", "img", "The profile sRGB.icc is a display profile, not a printer's output profile"},
      {dir.file("cut short.icc"), "img", "The profile cut short.icc is damaged or not an ICC profile"},
      {dir.file("huge.icc"), "img", "The profile huge.icc is too large"},
      {dir.file("gone.icc"), "io", "The profile gone.icc cannot be read: "},
      {dir.file("profiles.icc"), "img", "The profile profiles.icc is not a file"},
      // The saves know a printer's profile by its extension.
      {dir.file("press.txt"), "img", "The file press.txt is not an ICC profile (.icc or .icm)"},
  };
  for (const Case& c : cases) {
    for (const Answer& answer : {chosen(c.path), checked(c.path)}) {
      ASSERT_EQ(answer.form, AnswerForm::CommandError) << c.path;
      const auto record = nlohmann::json::parse(answer.json);
      EXPECT_EQ(record.at("kind"), c.kind) << answer.json;
      EXPECT_TRUE(record.at("message").get<std::string>().starts_with(c.words)) << answer.json;
    }
  }
}

TEST(PrinterProfile, ACheckWithoutAPathIsRejectedByTheBridge) {
  AnsweringDialogs dialogs(std::nullopt);
  const Answer answer = check_printer_profile(ArgumentReader("check_printer_profile", JsonArguments{"{}"}), dialogs);
  EXPECT_EQ(answer.form, AnswerForm::Rejection);
  EXPECT_NE(answer.json.find("path"), std::string::npos) << answer.json;
}

}  // namespace
}  // namespace orlavo::bridge
