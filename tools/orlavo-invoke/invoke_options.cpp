/*
 * Reads the command line in one pass from left to right. A table ties each option that takes a
 * value to the field it fills, and the other words are taken by position. The first problem met
 * ends the parsing with its message.
 */
#include "invoke_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace orlavo::invoke {

std::expected<InvokeOptions, std::string> parse_invoke_options(std::span<const std::string_view> arguments) {
  InvokeOptions options;
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 4> flags = {{
      {"--open", &options.open_path},
      {"--save", &options.save_path},
      {"--bytes", &options.bytes_file},
      {"--payload-bytes", &options.payload_file},
  }};

  std::size_t positional = 0;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    // Returns at once, so a missing COMMAND or a mistake further on does not matter, though an
    // earlier mistake has already won.
    if (!options_ended && (argument == "--help" || argument == "-h")) {
      options.help = true;
      return options;
    }
    // A lone "-" does not match and falls through to the positional words, where it can stand for
    // standard input.
    if (!options_ended && argument.starts_with("--")) {
      const auto flag = std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.first == argument; });
      if (flag == flags.end()) {
        return std::unexpected(fmt::format("unknown option {}", argument));
      }
      // The next word is the value whatever it looks like: "--open --save x" stores "--save" as
      // the path and leaves x as a positional word.
      if (i + 1 == arguments.size()) {
        return std::unexpected(fmt::format("option {} needs a value", argument));
      }
      if (flag->second->has_value()) {
        return std::unexpected(fmt::format("option {} given twice", argument));
      }
      *flag->second = std::string(arguments[++i]);
      continue;
    }
    switch (positional++) {
      case 0: options.command = std::string(argument); break;
      case 1: options.arguments_json = std::string(argument); break;
      default: return std::unexpected(fmt::format("unexpected argument {}", argument));
    }
  }
  if (positional == 0) {
    return std::unexpected(std::string("no COMMAND given"));
  }
  // Can be judged only after the loop, as the two may come in either order.
  if (options.payload_file && options.arguments_json) {
    return std::unexpected(std::string("ARGS_JSON and --payload-bytes exclude each other"));
  }
  return options;
}

}  // namespace orlavo::invoke
