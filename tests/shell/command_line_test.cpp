// The window program's command line: what it opens, what it answers without
// a window, and what it refuses.

#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlavo::shell {
namespace {

// The folder and the version are fixed, so the expected paths and the version answer are the same
// on every machine. The list leaves out the program's own name: an empty one means a start without
// a file.
CommandLine read(std::vector<std::string_view> arguments) {
  return read_command_line(arguments, "/home/ana/pictures", "1.2.3");
}

TEST(ReadCommandLine, AFileIsOpenedByItsAbsolutePath) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::vector<std::string> paths;
  };
  // Relative names are joined to the folder and then normalised, so "./trip/../photo 2.JPG" loses
  // both "./" and "trip/..". After "--" even "--help" is a file name, and so is a lone "-". In an
  // address the escapes are bytes of UTF-8: %D1%84 gives one letter, "ф".
  const std::vector<Case> cases = {
      {{}, {}},
      {{"photo.jpg"}, {"/home/ana/pictures/photo.jpg"}},
      {{"./trip/../photo 2.JPG"}, {"/home/ana/pictures/photo 2.JPG"}},
      {{"/srv/scans/фото.tif"}, {"/srv/scans/фото.tif"}},
      {{"--", "--help"}, {"/home/ana/pictures/--help"}},
      {{"-"}, {"/home/ana/pictures/-"}},
      // Addresses as launchers pass them: escapes decoded, the host this computer.
      {{"file:///srv/scans/photo%202.jpg"}, {"/srv/scans/photo 2.jpg"}},
      {{"FILE://localhost/srv/%D1%84%D0%BE%D1%82%D0%BE.tif"}, {"/srv/фото.tif"}},
      {{"file:///srv/a/../b%25.png"}, {"/srv/b%.png"}},
      // A name with a colon is a name.
      {{"12:30 sunset.png"}, {"/home/ana/pictures/12:30 sunset.png"}},
  };
  for (const Case& c : cases) {
    const CommandLine command = read(c.arguments);
    EXPECT_EQ(command.action, CommandLine::Action::Run) << command.text;
    // The last argument labels a failure; back() on an empty list would be undefined, hence the
    // check.
    EXPECT_EQ(command.paths, c.paths) << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

TEST(ReadCommandLine, HelpAndVersionAreAnsweredWhateverFollows) {
  // The first list spells out its type because bare braces cannot be deduced; the others take it
  // from there. In the last one "--help" wins over the file before it and the unknown option after
  // it.
  for (const auto& arguments : {std::vector<std::string_view>{"--help"}, {"-h"}, {"a.png", "--help", "--bogus"}}) {
    const CommandLine command = read(arguments);
    EXPECT_EQ(command.action, CommandLine::Action::Answer);
    EXPECT_EQ(command.text, command_line_help());
  }
  EXPECT_TRUE(command_line_help().starts_with("Usage: orlavo [OPTION] [FILE]\n"));
  for (const auto& arguments : {std::vector<std::string_view>{"--version"}, {"-V"}}) {
    const CommandLine command = read(arguments);
    EXPECT_EQ(command.action, CommandLine::Action::Answer);
    EXPECT_EQ(command.text, "orlavo 1.2.3\n");
  }
}

TEST(ReadCommandLine, RefusalsAreOneLineNamingTheFault) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string_view names;
  };
  // Each text need only occur somewhere in the refusal. "bad%2" ends in the middle of an escape,
  // and %00 would decode to a NUL, which no path can hold.
  const std::vector<Case> cases = {
      {{"--verbose"}, "unknown option --verbose"},
      {{"-x", "photo.jpg"}, "unknown option -x"},
      {{"a.jpg", "b.jpg"}, "one file at a time, 2 were given"},
      {{""}, "an empty file name"},
      {{"a.jpg", "b.jpg", "c.jpg"}, "one file at a time, 3 were given"},
      {{"https://example.org/photo.jpg"}, "only file:// addresses can be opened, not https://"},
      {{"smb://nas/photo.jpg"}, "only file:// addresses can be opened, not smb://"},
      {{"file://nas/photo.jpg"}, "file://nas/photo.jpg is not a file on this computer"},
      {{"file:///srv/bad%2"}, "is not a file on this computer"},
      {{"file:///srv/nul%00.png"}, "is not a file on this computer"},
  };
  for (const Case& c : cases) {
    const CommandLine command = read(c.arguments);
    EXPECT_EQ(command.action, CommandLine::Action::Refuse);
    EXPECT_NE(command.text.find(c.names), std::string::npos) << command.text;
    // Unlike the version answer, a refusal carries no newline, not even at its end.
    EXPECT_EQ(command.text.find('\n'), std::string::npos) << command.text;
    EXPECT_TRUE(command.paths.empty());
  }
}

}  // namespace
}  // namespace orlavo::shell
