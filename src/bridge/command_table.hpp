#pragma once
// The commands the page may always call, matched by exact name.

#include <span>
#include <string_view>

#include "bridge/answer.hpp"
#include "bridge/argument_reader.hpp"
#include "bridge/file_dialogs.hpp"

namespace orlavo::bridge {

enum class CommandLane {
  Task,  // on a worker; any number in flight
  Save,  // one at a time; nothing else is dispatched until it has answered
};

using CommandBody = Answer (*)(const ArgumentReader& arguments, FileDialogs& dialogs);

struct Command {
  std::string_view name;
  CommandLane lane;
  CommandBody body;
};

std::span<const Command> command_table();

// Whole name, byte for byte, case-sensitive; nothing when no command has it.
const Command* find_command(std::string_view name);

// "Command " + name + " not found".
std::string command_not_found(std::string_view name);

}  // namespace orlavo::bridge
