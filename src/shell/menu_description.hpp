#pragma once
// The menu the page describes in "plugin:menu|new":
//   {"items": [{"id": "about", "text": "_About", "accelerator": "F1"},
//              {"text": "_Help", "items": [...]}]}
// An entry with "items" is a submenu; any other entry is an item with an id.
// Items may name an accelerator (modifiers in angle brackets, then a key name)
// and the role "quit": the window then closes itself when it is chosen.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

// Kind general, naming the entry, when the description is not of that shape.
orlavo::Result<std::vector<MenuEntry>> read_menu_description(const nlohmann::json& arguments);

}  // namespace orlavo::shell
