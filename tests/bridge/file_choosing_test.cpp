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
    shown.push_back(describe("open", dialog.title, dialog.filters));
    return std::nullopt;
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog& dialog) override {
    shown.push_back(describe("save", dialog.title, dialog.filters) + " in \"" + dialog.folder + "\" as \"" +
                    dialog.name + "\"");
    return std::nullopt;
  }
  std::vector<std::string> shown;

 private:
  // The title and the first filter, which the dialog opens with.
  static std::string describe(const std::string& kind, std::string_view title, const std::vector<FileFilter>& filters) {
    std::string line = kind;
    line.append(" \"").append(title).append("\" \"").append(filters.at(0).name).append("\":");
    for (const std::string_view extension : filters.at(0).extensions) {
      line.append(" ").append(extension);
    }
    return line;
  }
};

const std::string kReadable =
    "png apng jpg jpeg jfif webp gif tif tiff bmp ico tga dds hdr exr pbm pam ppm pgm pnm ff qoi avif pdf heic heif "
    "hif jxl svg svgz";
const std::string kWritable = "png apng jpg jpeg jfif webp tif tiff bmp tga hdr pbm pam ppm pgm pnm ff qoi pdf";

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
                R"(save "Save Image" "Save To": )" + kWritable + R"( in "/photos/summer" as "beach-bleed.png")",
                R"(save "Save Image" "Save To": )" + kWritable + R"( in "/photos/ünï" as "a.b-bleed.png")",
                R"(open "Open Image" "Images": )" + kReadable,
            }));
  // Each dialog was dismissed: nothing was read or written.
  for (const Answer* answer : {&outer_answer, &inner_answer, &open_answer}) {
    EXPECT_EQ(answer->form, AnswerForm::CommandError);
    EXPECT_EQ(answer->json, R"({"kind":"userCancelled"})");
  }
}

// After the filter of every format, one filter per format under its label: the
// open dialog's for each format the engine reads, the save dialog's for each it
// writes, and the first filter is exactly their union.
TEST(FileChoosing, EachFormatHasItsOwnFilterAfterTheOneOfAll) {
  const auto named = [](const std::vector<FileFilter>& filters) {
    std::vector<std::string> lines;
    for (const FileFilter& filter : filters) {
      std::string line(filter.name);
      for (const std::string_view extension : filter.extensions) line.append(" ").append(extension);
      lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(named(open_image_filters()),
            (std::vector<std::string>{"Images " + kReadable, "PNG image png apng", "JPEG image jpg jpeg jfif",
                                      "WebP image webp", "GIF image gif", "TIFF image tif tiff", "BMP image bmp",
                                      "Windows icon ico", "TGA image tga", "DDS texture dds", "Radiance HDR image hdr",
                                      "OpenEXR image exr", "PNM image pbm pam ppm pgm pnm", "Farbfeld image ff",
                                      "QOI image qoi", "AVIF image avif", "PDF document pdf",
                                      "HEIF image heic heif hif", "JPEG XL image jxl", "SVG drawing svg svgz"}));
  EXPECT_EQ(named(save_image_filters()),
            (std::vector<std::string>{"Save To " + kWritable, "PNG image png apng", "JPEG image jpg jpeg jfif",
                                      "WebP image webp", "TIFF image tif tiff", "BMP image bmp", "TGA image tga",
                                      "Radiance HDR image hdr", "PNM image pbm pam ppm pgm pnm", "Farbfeld image ff",
                                      "QOI image qoi", "PDF document pdf"}));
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
    EXPECT_EQ(dialog.filters.at(0).name, "Save To");
    EXPECT_EQ(dialog.folder, c.folder);
    EXPECT_EQ(dialog.name, c.name);
  }
}

// A save in print colour offers only the formats that carry it, each noted,
// and proposes a name of one: the saving commands pass the panel's output on.
TEST(FileChoosing, ASaveInPrintColourOffersTheFormatsThatCarryItAndProposesOne) {
  const auto named = [](const SaveDialog& dialog) {
    std::vector<std::string> lines;
    for (const FileFilter& filter : dialog.filters) {
      std::string line(filter.name);
      line.append(" (").append(filter.note).append(")");
      for (const std::string_view extension : filter.extensions) line.append(" ").append(extension);
      lines.push_back(line);
    }
    return lines;
  };
  struct Case {
    const char* output;
    std::vector<std::string> filters;
    const char* name;
  };
  const Case cases[] = {
      {"cmyk",
       {"Save To (CMYK) jpg jpeg jfif tif tiff pdf", "JPEG image (CMYK) jpg jpeg jfif", "TIFF image (CMYK) tif tiff",
        "PDF document (CMYK) pdf"},
       "beach-bleed.tif"},
      {"pdfx4", {"Save To (PDF/X-4) pdf", "PDF document (PDF/X-4) pdf"}, "beach-bleed.pdf"},
      {"pdfx1a", {"Save To (PDF/X-1a, CMYK) pdf", "PDF document (PDF/X-1a, CMYK) pdf"}, "beach-bleed.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    class Keeping final : public FileDialogs {
     public:
      std::optional<std::string> choose_file_to_open(const OpenDialog&) override { return std::nullopt; }
      std::optional<std::string> choose_file_to_save(const SaveDialog& dialog) override {
        shown.push_back(dialog);
        return std::nullopt;
      }
      std::vector<SaveDialog> shown;
    } dialogs;
    const std::string outer = std::string(R"({"sourcePath":"/photos/beach.jpg","printWidthInches":6,)") +
                              R"("printHeightInches":4,"bleedSizeInches":0.25,"printOutput":")" + c.output + "\"}";
    const std::string inner = std::string(R"({"sourcePath":"/photos/beach.jpg","finalWidthPx":600,)") +
                              R"("finalHeightPx":400,"bleedSizeInches":0.1,"printOutput":")" + c.output + "\"}";
    (void)download_image_with_bleed(ArgumentReader("download_image_with_bleed", JsonArguments{outer}), dialogs);
    (void)download_image_with_inner_bleed_added(
        ArgumentReader("download_image_with_inner_bleed_added", JsonArguments{inner}), dialogs);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const SaveDialog& dialog : dialogs.shown) {
      EXPECT_EQ(named(dialog), c.filters);
      EXPECT_EQ(dialog.name, c.name);
    }
  }
  // The picture's own colours: every writable format, nothing noted.
  for (const FileFilter& filter : save_image_filters(bleed::ColourRequest{})) {
    EXPECT_EQ(filter.note, "") << filter.name;
  }
  EXPECT_EQ(save_image_filters(bleed::ColourRequest{}).size(), save_image_filters().size());
}

}  // namespace
}  // namespace orlavo::bridge
