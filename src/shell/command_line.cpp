/*
 * Turns the window program's arguments into one decision: run, answer or refuse. The loop returns
 * at the first help, version or unknown option, so the files are counted and made absolute only
 * after the whole line has been read. Nothing is printed and no file is looked at here; the caller
 * acts on the returned value.
 */
#include "shell/command_line.hpp"

#include <fmt/format.h>

#include <filesystem>

namespace orlavo::shell {

namespace {

CommandLine refuse(std::string message) {
  return {CommandLine::Action::Refuse, {}, fmt::format("orlavo: {} (orlavo --help tells the usage)", message)};
}

}  // namespace

std::string command_line_help() {
  return "Usage: orlavo [OPTION] [FILE]\n"
         "Prepare an image for print: add print bleed around it, draw crop marks and\n"
         "save it as PNG, JPEG, WebP or a PDF page of the print's size.\n"
         "\n"
         "FILE opens in the window as if it had been dropped on it. When Orlavo already\n"
         "runs on this desktop, FILE opens in that window and no second window starts.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "The window writes its log to $XDG_DATA_HOME/app.orlavo.desktop/logs/Orlavo.log\n"
         "and to standard output. For folders of images from the terminal, see\n"
         "orlavo-batch --help.\n";
}

CommandLine read_command_line(std::span<const std::string_view> arguments, std::string_view working_folder,
                              std::string_view version) {
  std::vector<std::string_view> files;
  bool options_end = false;
  for (const std::string_view argument : arguments) {
    // A lone "-" counts as a file name, and after "--" so does "-h". An empty argument also lands
    // here and is refused below.
    if (options_end || argument == "-" || !argument.starts_with("-")) {
      files.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      return {CommandLine::Action::Answer, {}, command_line_help()};
    } else if (argument == "-V" || argument == "--version") {
      return {CommandLine::Action::Answer, {}, fmt::format("orlavo {}\n", version)};
    } else {
      return refuse(fmt::format("unknown option {}", argument));
    }
  }
  if (files.size() > 1) {
    return refuse(fmt::format("one file at a time, {} were given", files.size()));
  }
  CommandLine command;
  for (const std::string_view file : files) {
    // A NUL would cut the name short wherever it is passed on as a C string.
    if (file.empty() || file.find('\0') != std::string_view::npos) {
      return refuse("an empty file name");
    }
    const std::filesystem::path path(file);
    // By text alone: in /home/a, "../b.png" becomes /home/b.png whether or not that file exists.
    command.paths.push_back(
        (path.is_absolute() ? path : std::filesystem::path(working_folder) / path).lexically_normal().string());
  }
  return command;
}

}  // namespace orlavo::shell
