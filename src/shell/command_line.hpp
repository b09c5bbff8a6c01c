#pragma once
// The window program's command line: `orlavo [FILE]`, `--help`, `--version`.
// Read before anything else starts, so that the two questions are answered
// without a display.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlavo::shell {

struct CommandLine {
  enum class Action {
    Run,      // open the window; `paths` holds the file to open, if any
    Answer,   // print `text` on standard output and end with status 0
    Refuse,   // print `text` (one line) on standard error and end with status 2
  };
  Action action = Action::Run;
  std::vector<std::string> paths;  // absolute, not resolved through links
  std::string text;
};

// `arguments` without the program's name; relative paths are taken from
// `working_folder`.
CommandLine read_command_line(std::span<const std::string_view> arguments, std::string_view working_folder,
                              std::string_view version);

std::string command_line_help();

}  // namespace orlavo::shell
