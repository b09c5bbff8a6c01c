/*
 * Holds the list of operation names that count as window operations, and tells whether a given
 * name is on it.
 */
#include "bridge/window_facilities.hpp"

#include <algorithm>

namespace orlavo::bridge {

namespace {

// Those the page uses (docs/transport.md); the window implements each of them.
constexpr std::string_view kWindowOperations[] = {
    "plugin:dialog|message",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:menu|new",
    "plugin:menu|set_as_app_menu",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:opener|reveal_item_in_dir",
    "plugin:recent|add",
    "plugin:settings|load",
    "plugin:settings|save",
    "plugin:settings|limits",
    "plugin:settings|set_limits",
};

}  // namespace

// The span points at a constant array, so it stays valid for the whole run.
std::span<const std::string_view> window_operations() { return kWindowOperations; }

// Compares the whole name, case included, so a mere prefix such as "plugin:menu" does not match.
bool is_window_operation(std::string_view operation) {
  return std::find(std::begin(kWindowOperations), std::end(kWindowOperations), operation) !=
         std::end(kWindowOperations);
}

}  // namespace orlavo::bridge
