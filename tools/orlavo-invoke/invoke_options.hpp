#pragma once
// The command line of orlavo-invoke:
//   orlavo-invoke [--open PATH] [--save PATH] [--bytes FILE] [--payload-bytes FILE] COMMAND [ARGS_JSON]

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orlavo::invoke {

inline constexpr std::string_view kUsage =
    "usage: orlavo-invoke [--open PATH] [--save PATH] [--bytes FILE] [--payload-bytes FILE] COMMAND [ARGS_JSON]\n"
    "  Calls COMMAND as the page of the main window would, and prints one line:\n"
    "  {\"ok\":ANSWER}, {\"bytes\":N}, {\"error\":COMMAND_ERROR} or {\"rejected\":TEXT}.\n"
    "  ARGS_JSON defaults to {}; \"-\" reads it from standard input.\n"
    "  --open PATH           answer the open dialog with PATH (cancelled without it)\n"
    "  --save PATH           answer the save dialog with PATH (cancelled without it)\n"
    "  --bytes FILE          write a raw byte answer to FILE\n"
    "  --payload-bytes FILE  send FILE's bytes as a raw payload instead of JSON\n"
    "  Exit status: 0 success, 1 command error, 2 rejected, 64 usage error.\n";

struct InvokeOptions {
  std::optional<std::string> open_path;
  std::optional<std::string> save_path;
  std::optional<std::string> bytes_file;
  std::optional<std::string> payload_file;
  std::string command;
  std::optional<std::string> arguments_json;  // as given; "-" means standard input
  bool help = false;
};

// The error is what was wrong with the command line.
std::expected<InvokeOptions, std::string> parse_invoke_options(std::span<const std::string_view> arguments);

}  // namespace orlavo::invoke
