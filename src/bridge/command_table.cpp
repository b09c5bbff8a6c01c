/*
 * Ties each command name to its body and its lane in one constant array, which both the full
 * listing and the lookup by name read.
 */
#include "bridge/command_table.hpp"

#include <string>

#include "bridge/commands.hpp"

namespace orlavo::bridge {

namespace {

// Names must be unique: the lookup stops at the first match, so a second row with the same name
// would never be reached through it.
constexpr Command kCommands[] = {
    {"select_file", CommandLane::Task, select_file},
    {"get_image_dimensions", CommandLane::Task, get_image_dimensions},
    {"load_image_preview_bytes", CommandLane::Task, load_image_preview_bytes},
    {"get_pdf_pages", CommandLane::Task, get_pdf_pages},
    {"load_image_with_bleed_image_details", CommandLane::Task, load_image_with_bleed_image_details},
    {"load_image_with_bleed_bytes", CommandLane::Task, load_image_with_bleed_bytes},
    {"load_image_with_inner_bleed_bytes", CommandLane::Task, load_image_with_inner_bleed_bytes},
    {"load_sheet_plan", CommandLane::Task, load_sheet_plan},
    {"download_image_with_bleed", CommandLane::Save, download_image_with_bleed},
    {"download_image_with_inner_bleed_added", CommandLane::Save, download_image_with_inner_bleed_added},
    {"choose_printer_profile", CommandLane::Task, choose_printer_profile},
    {"check_printer_profile", CommandLane::Task, check_printer_profile},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

// The result points into the static array, so it stays valid on any thread and the caller must not
// free it.
const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

// The view is copied into a string first because a literal and a string_view have no + of their
// own.
std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace orlavo::bridge
