// The two saving commands meeting a fault after the user has chosen where to
// save: each fault must come back as the right CommandError while an existing
// destination stays exactly as it was and no temporary file is left behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/commands.hpp"
#include "support/small_tmpfs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bridge {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using test::SmallTmpfs;

// The save dialog answers the destination the test chose, after running
// whatever the test wants done while the dialog is open.
class ChosenDestinationDialogs final : public FileDialogs {
 public:
  std::string destination;
  std::function<void()> while_open;
  int save_dialogs = 0;

  std::optional<std::string> choose_file_to_open(const OpenDialog&) override {
    ADD_FAILURE() << "a saving command opened the open dialog";
    return std::nullopt;
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog&) override {
    ++save_dialogs;
    if (while_open) {
      while_open();
    }
    return destination;
  }
};

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Noise does not compress: its PNG is about as large as its pixels.
bleed::RasterImage noise_image(std::uint32_t width, std::uint32_t height) {
  std::mt19937 engine(7);
  return test::make_image(width, height, bleed::PixelLayout::Rgb8,
                          [&](std::uint32_t, std::uint32_t, std::size_t) { return static_cast<double>(engine() % 256); });
}

// A small real PNG that stands for the user's earlier output.
Bytes earlier_output(const std::string& scratch_path) {
  test::write_photo_png(scratch_path, 12, 8);
  Bytes bytes = test::read_file_bytes(scratch_path);
  fs::remove(scratch_path);
  return bytes;
}

// One fault, set up in a fresh folder. The source lives in <root>/source, so
// the folder that receives the output holds only what the fault put there.
struct World {
  test::TempDir root;
  std::vector<std::unique_ptr<SmallTmpfs>> mounts;  // unmounted before root goes

  std::string source;
  std::string destination;
  std::function<void()> while_dialog_open;
  fs::path watched_folder;                     // listed before and after the save
  std::optional<std::string> existing_file;    // must keep its bytes
  std::string kind;
  std::string message;
  // Extra checks after the save (a device that must still be a device...).
  std::function<void()> afterwards;

  World() {
    fs::create_directory(root.path() / "source");
    source = (root.path() / "source" / "photo.png").string();
    test::write_png(source, noise_image(300, 200));
  }
  ~World() {
    while (!mounts.empty()) {
      mounts.pop_back();
    }
  }
  SmallTmpfs* mount_tmpfs(const std::string& name, std::size_t bytes) {
    mounts.push_back(std::make_unique<SmallTmpfs>(root.path() / name, bytes));
    return mounts.back()->mounted() ? mounts.back().get() : nullptr;
  }
  void write_existing(const std::string& path) {
    test::write_file_bytes(path, earlier_output((root.path() / "scratch.png").string()));
    existing_file = path;
  }
};

// Sets up the world for its fault, or answers why this system cannot have it.
using Setup = std::function<std::optional<std::string>(World&)>;

struct Fault {
  std::string name;
  Setup setup;
};

// The character device keeps its identity: not replaced by a file, not renamed.
std::function<void()> still_the_device(const std::string& path) {
  struct stat before {};
  EXPECT_EQ(stat(path.c_str(), &before), 0);
  return [path, before] {
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << path;
    EXPECT_EQ(after.st_rdev, before.st_rdev) << path;
  };
}

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table = {
      {"ReadOnlyFolder",
       [](World& w) -> std::optional<std::string> {
         SmallTmpfs* disk = w.mount_tmpfs("disk", 64 * 1024);
         if (!disk) {
           return "cannot mount a small tmpfs here";
         }
         w.watched_folder = w.root.path() / "disk";
         w.destination = (w.watched_folder / "out.png").string();
         w.write_existing(w.destination);
         if (!disk->make_read_only()) {
           return "cannot remount read-only here";
         }
         w.kind = "io";
         w.message = "Read-only file system (os error 30)";
         return std::nullopt;
       }},
      // The missing folder cannot be created: an io failure, before any writer runs.
      {"MissingFolderOnReadOnlyDisk",
       [](World& w) -> std::optional<std::string> {
         SmallTmpfs* disk = w.mount_tmpfs("disk", 64 * 1024);
         if (!disk) {
           return "cannot mount a small tmpfs here";
         }
         w.watched_folder = w.root.path() / "disk";
         w.write_existing((w.watched_folder / "out.png").string());
         if (!disk->make_read_only()) {
           return "cannot remount read-only here";
         }
         w.destination = (w.watched_folder / "new folder" / "out.png").string();
         w.kind = "io";
         w.message = "Read-only file system (os error 30)";
         return std::nullopt;
       }},
      // About 260 KB of PNG for a 64 KiB disk that already holds the earlier output.
      {"FullDisk",
       [](World& w) -> std::optional<std::string> {
         if (!w.mount_tmpfs("disk", 64 * 1024)) {
           return "cannot mount a small tmpfs here";
         }
         w.watched_folder = w.root.path() / "disk";
         w.destination = (w.watched_folder / "out.png").string();
         w.write_existing(w.destination);
         w.kind = "io";
         w.message = "No space left on device (os error 28)";
         return std::nullopt;
       }},
      // "/dev/full" has no extension: refused before anything is opened.
      {"DevFullByItsOwnName",
       [](World& w) -> std::optional<std::string> {
         if (!fs::is_character_file("/dev/full")) {
           return "no /dev/full here";
         }
         w.destination = "/dev/full";
         w.watched_folder = w.root.path() / "source";
         w.kind = "img";
         w.message = "The image format could not be determined";
         w.afterwards = still_the_device("/dev/full");
         return std::nullopt;
       }},
      // A link named like an image leads the writer into /dev/full itself.
      {"DevFullBehindALink",
       [](World& w) -> std::optional<std::string> {
         if (!fs::is_character_file("/dev/full")) {
           return "no /dev/full here";
         }
         w.watched_folder = w.root.path() / "out";
         fs::create_directory(w.watched_folder);
         w.destination = (w.watched_folder / "out.png").string();
         fs::create_symlink("/dev/full", w.destination);
         w.kind = "io";
         w.message = "No space left on device (os error 28)";
         const std::string link = w.destination;
         w.afterwards = [link, device = still_the_device("/dev/full")] {
           device();
           EXPECT_TRUE(fs::is_symlink(link));
           EXPECT_EQ(fs::read_symlink(link), "/dev/full");
         };
         return std::nullopt;
       }},
      // Nobody reads the pipe: the save fails at once instead of waiting.
      {"FifoWithoutReader",
       [](World& w) -> std::optional<std::string> {
         w.watched_folder = w.root.path() / "out";
         fs::create_directory(w.watched_folder);
         w.destination = (w.watched_folder / "out.png").string();
         if (mkfifo(w.destination.c_str(), 0644) != 0) {
           return "cannot make a FIFO here";
         }
         w.kind = "io";
         w.message = "No such device or address (os error 6)";
         const std::string fifo = w.destination;
         w.afterwards = [fifo] { EXPECT_TRUE(fs::is_fifo(fifo)); };
         return std::nullopt;
       }},
      {"DestinationIsAFolder",
       [](World& w) -> std::optional<std::string> {
         w.watched_folder = w.root.path() / "out";
         fs::create_directory(w.watched_folder);
         w.destination = (w.watched_folder / "out.png").string();
         fs::create_directory(w.destination);
         w.write_existing(w.destination + "/inside.png");
         w.kind = "img";
         w.message = "Is a directory (os error 21)";
         const std::string folder = w.destination;
         w.afterwards = [folder] {
           EXPECT_TRUE(fs::is_directory(folder));
           EXPECT_EQ(entries_of(folder), std::vector<std::string>{"inside.png"});
         };
         return std::nullopt;
       }},
      // The user picked the destination, and meanwhile the source went away.
      {"SourceDeletedWhileTheDialogWasOpen",
       [](World& w) -> std::optional<std::string> {
         w.watched_folder = w.root.path() / "out";
         fs::create_directory(w.watched_folder);
         w.destination = (w.watched_folder / "out.png").string();
         w.write_existing(w.destination);
         const std::string source = w.source;
         w.while_dialog_open = [source] { ASSERT_TRUE(fs::remove(source)); };
         w.kind = "io";
         w.message = "No such file or directory (os error 2)";
         w.afterwards = [source] { EXPECT_FALSE(fs::exists(source)); };
         return std::nullopt;
       }},
  };
  return table;
}

struct SaveCommand {
  std::string name;
  CommandBody body;
  std::function<nlohmann::json(const std::string& source)> arguments;
};

const std::vector<SaveCommand>& save_commands() {
  static const std::vector<SaveCommand> commands = {
      // 100 dpi from the 300 × 200 source: 350 × 250 with the bleed.
      {"download_image_with_bleed", &download_image_with_bleed,
       [](const std::string& source) {
         return nlohmann::json{{"sourcePath", source}, {"printWidthInches", 3}, {"printHeightInches", 2},
                               {"bleedSizeInches", 0.25}};
       }},
      {"download_image_with_inner_bleed_added", &download_image_with_inner_bleed_added,
       [](const std::string& source) {
         return nlohmann::json{{"sourcePath", source}, {"finalWidthPx", 360}, {"finalHeightPx", 240},
                               {"bleedSizeInches", 0.25}};
       }},
  };
  return commands;
}

class SaveFaults : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(SaveFaults, AnswerTheFaultAndLeaveTheDestinationAsItWas) {
  const Fault& fault = faults()[std::get<0>(GetParam())];
  const SaveCommand& command = save_commands()[std::get<1>(GetParam())];

  World world;
  if (const auto reason = fault.setup(world)) {
    GTEST_SKIP() << *reason;
  }
  const std::vector<std::string> entries_before = entries_of(world.watched_folder);
  const std::optional<Bytes> existing_bytes =
      world.existing_file ? std::optional(test::read_file_bytes(*world.existing_file)) : std::nullopt;
  if (existing_bytes) {
    ASSERT_FALSE(existing_bytes->empty());
  }

  ChosenDestinationDialogs dialogs;
  dialogs.destination = world.destination;
  dialogs.while_open = world.while_dialog_open;
  const CallArguments arguments = JsonArguments{command.arguments(world.source).dump()};
  const Answer answer = command.body(ArgumentReader(command.name, arguments), dialogs);

  EXPECT_EQ(dialogs.save_dialogs, 1);
  EXPECT_EQ(answer.form, AnswerForm::CommandError) << answer.json;
  EXPECT_EQ(answer.json, nlohmann::json({{"kind", world.kind}, {"message", world.message}}).dump());
  if (existing_bytes) {
    EXPECT_EQ(test::read_file_bytes(*world.existing_file), *existing_bytes) << *world.existing_file;
  }
  // Only what was there before: no hidden temporary file beside the destination.
  EXPECT_EQ(entries_of(world.watched_folder), entries_before);
  if (world.afterwards) {
    world.afterwards();
  }
}

INSTANTIATE_TEST_SUITE_P(BothSavingCommands, SaveFaults,
                         testing::Combine(testing::Range<std::size_t>(0, faults().size()),
                                          testing::Range<std::size_t>(0, save_commands().size())),
                         [](const testing::TestParamInfo<SaveFaults::ParamType>& param_info) {
                           const bool outer = std::get<1>(param_info.param) == 0;
                           return faults()[std::get<0>(param_info.param)].name + (outer ? "_OuterBleed" : "_InnerBleed");
                         });

}  // namespace
}  // namespace orlavo::bridge
