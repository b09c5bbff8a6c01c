#include "shell/command_line.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orlavo::shell {

namespace {

CommandLine refuse(std::string message) {
  return {CommandLine::Action::Refuse, {}, fmt::format("orlavo: {} (orlavo --help tells the usage)", message)};
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of an address of the form scheme://…, lower-cased; nothing for a
// plain file name (a name may hold a colon, but not a scheme before "://").
std::optional<std::string> address_scheme(std::string_view argument) {
  const std::size_t end = argument.find("://");
  if (end == std::string_view::npos || end == 0 || !ascii_letter(argument[0])) return std::nullopt;
  std::string scheme;
  for (const char c : argument.substr(0, end)) {
    const bool allowed = ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!allowed) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

// Gives 0 to 15, or -1 for a character that is no hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file:// address names (as launchers pass them): the host
// empty or "localhost", the path absolute, %XX escapes decoded; nothing for
// another host, a broken escape or an escaped NUL.
std::optional<std::string> file_address_path(std::string_view address) {
  std::string_view rest = address.substr(address.find("://") + 3);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // The bounds test comes first, so a '%' near the end does not read past it.
    if (i + 2 >= rest.size() || hex_value(rest[i + 1]) < 0 || hex_value(rest[i + 2]) < 0) return std::nullopt;
    const char decoded = static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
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
    // A lone "-" counts as a file name. After "--" every argument does, which lets "-- -x.png"
    // open a file whose name starts with a dash.
    if (options_end || argument == "-" || !argument.starts_with("-")) {
      files.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      // Returns at once: later arguments are not read, and two file names given before it are not
      // refused.
      return {CommandLine::Action::Answer, {}, command_line_help()};
    } else if (argument == "-V" || argument == "--version") {
      return {CommandLine::Action::Answer, {}, fmt::format("orlavo {}\n", version)};
    } else {
      return refuse(fmt::format("unknown option {}", argument));
    }
  }
  // With no file at all the loop below does nothing and the paths stay empty.
  if (files.size() > 1) {
    return refuse(fmt::format("one file at a time, {} were given", files.size()));
  }
  CommandLine command;
  for (const std::string_view file : files) {
    if (file.empty() || file.find('\0') != std::string_view::npos) {
      return refuse("an empty file name");
    }
    if (const auto scheme = address_scheme(file)) {
      if (*scheme != "file") {
        return refuse(fmt::format("only file:// addresses can be opened, not {}://", *scheme));
      }
      const auto local = file_address_path(file);
      if (!local) {
        return refuse(fmt::format("{} is not a file on this computer", file));
      }
      // Normalizing works on the text alone: it folds "." and ".." without following symbolic
      // links.
      command.paths.push_back(std::filesystem::path(*local).lexically_normal().string());
      continue;
    }
    const std::filesystem::path path(file);
    // Made absolute because main may hand the path to a running instance, whose working folder can
    // differ. From /home/u/pics, "../a.png" becomes /home/u/a.png.
    command.paths.push_back(
        (path.is_absolute() ? path : std::filesystem::path(working_folder) / path).lexically_normal().string());
  }
  return command;
}

}  // namespace orlavo::shell
