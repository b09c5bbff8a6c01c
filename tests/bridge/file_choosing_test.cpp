// What the commands hand to the native dialogs: titles and filters (a save
// may write PDF beside the images, an open only picks what the engine can
// read), and where the save dialog opens with which name proposed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/commands.hpp"
#include "bridge/file_choosing.hpp"

namespace orlavo::bridge {
namespace {

// Records each dialog and cancels it.
class RecordingDialogs final : public FileDialogs {
 public:
  std::optional<std::string> choose_file_to_open(const OpenDialog& dialog) override {
    shown.push_back(describe("open", dialog.title, dialog.filter));
    return std::nullopt;
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog& dialog) override {
    shown.push_back(describe("save", dialog.title, dialog.filter) + " in \"" + dialog.folder + "\" as \"" +
                    dialog.name + "\"");
    return std::nullopt;
  }
  std::vector<std::string> shown;

 private:
  static std::string describe(const std::string& kind, std::string_view title, const FileFilter& filter) {
    std::string line = kind;
    line.append(" \"").append(title).append("\" \"").append(filter.name).append("\":");
    for (const std::string_view extension : filter.extensions) {
      line.append(" ").append(extension);
    }
    return line;
  }
};

TEST(FileChoosing, BothSavingCommandsAndTheOpenDialogShowTheirTitlesFiltersAndPlaces) {
  RecordingDialogs dialogs;
  const std::string outer =
      R"({"sourcePath":"/photos/summer/beach.jpg","printWidthInches":6,"printHeightInches":4,"bleedSizeInches":0.25})";
  const std::string inner =
      R"({"sourcePath":"/photos/ünï/a.b.PNG","finalWidthPx":600,"finalHeightPx":400,"bleedSizeInches":0.1})";
  const auto outer_answer =
      download_image_with_bleed(ArgumentReader("download_image_with_bleed", JsonArguments{outer}), dialogs);
  const auto inner_answer = download_image_with_inner_bleed_added(
      ArgumentReader("download_image_with_inner_bleed_added", JsonArguments{inner}), dialogs);
  const auto open_answer = select_file(ArgumentReader("select_file", JsonArguments{"{}"}), dialogs);
  EXPECT_EQ(dialogs.shown,
            (std::vector<std::string>{
                R"(save "Save Image" "Save To": png jpg jpeg webp pdf in "/photos/summer" as "beach-bleed.png")",
                R"(save "Save Image" "Save To": png jpg jpeg webp pdf in "/photos/ünï" as "a.b-bleed.png")",
                R"(open "Open Image" "My Filter": png jpg jpeg webp)",
            }));
  // Each dialog was dismissed: nothing was read or written.
  for (const Answer* answer : {&outer_answer, &inner_answer, &open_answer}) {
    EXPECT_EQ(answer->form, AnswerForm::CommandError);
    EXPECT_EQ(answer->json, R"({"kind":"userCancelled"})");
  }
}

TEST(FileChoosing, TheSaveDialogOpensInTheSourcesFolderWithItsNameAndBleedPng) {
  struct Case {
    std::string_view source;
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {"/photos/photo.jpg", "/photos", "photo-bleed.png"},
      {"/photo.webp", "/", "photo-bleed.png"},
      {"/photos/photo", "/photos", "photo-bleed.png"},         // no extension
      {"/photos/.hidden", "/photos", ".hidden-bleed.png"},     // a dot file's name is all stem
      {"/photos/archive.tar.gz", "/photos", "archive.tar-bleed.png"},
      {"/photos/with space.PNG", "/photos", "with space-bleed.png"},
      {"photo.png", "", "photo-bleed.png"},                   // no folder: the platform's choice
      {"/photos/", "/photos", ""},                             // no file name: nothing proposed
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    const SaveDialog dialog = save_dialog_for(c.source);
    EXPECT_EQ(dialog.title, "Save Image");
    EXPECT_EQ(dialog.filter.name, "Save To");
    EXPECT_EQ(dialog.folder, c.folder);
    EXPECT_EQ(dialog.name, c.name);
  }
}

}  // namespace
}  // namespace orlavo::bridge
