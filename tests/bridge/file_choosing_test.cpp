// The filters the commands hand to the native dialogs: a save may write PDF
// beside the images, an open only picks what the engine can read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/commands.hpp"

namespace orlavo::bridge {
namespace {

// Records each dialog's filter and cancels it.
class RecordingDialogs final : public FileDialogs {
 public:
  std::optional<std::string> choose_file_to_open(const FileFilter& filter) override {
    record("open", filter);
    return std::nullopt;
  }
  std::optional<std::string> choose_file_to_save(const FileFilter& filter) override {
    record("save", filter);
    return std::nullopt;
  }
  std::vector<std::string> shown;

 private:
  void record(const std::string& kind, const FileFilter& filter) {
    std::string line = kind;
    line.append(" \"").append(filter.name).append("\":");
    for (const std::string_view extension : filter.extensions) {
      line.append(" ").append(extension);
    }
    shown.push_back(line);
  }
};

TEST(FileChoosing, TheSaveDialogOffersPdfAfterTheImagesAndTheOpenDialogDoesNot) {
  RecordingDialogs dialogs;
  const std::string outer =
      R"({"sourcePath":"/a.png","printWidthInches":6,"printHeightInches":4,"bleedSizeInches":0.25})";
  const std::string inner = R"({"sourcePath":"/a.png","finalWidthPx":600,"finalHeightPx":400,"bleedSizeInches":0.1})";
  download_image_with_bleed(ArgumentReader("download_image_with_bleed", JsonArguments{outer}), dialogs);
  download_image_with_inner_bleed_added(ArgumentReader("download_image_with_inner_bleed_added", JsonArguments{inner}),
                                        dialogs);
  select_file(ArgumentReader("select_file", JsonArguments{"{}"}), dialogs);
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{
                               R"(save "Save To": png jpg jpeg webp pdf)",
                               R"(save "Save To": png jpg jpeg webp pdf)",
                               R"(open "My Filter": png jpg jpeg webp)",
                           }));
}

}  // namespace
}  // namespace orlavo::bridge
