#pragma once
// The page's application menu as a GTK menu bar.

#include <gtk/gtk.h>

#include <functional>

#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

using MenuItemChosen = std::function<void(const std::string& id)>;

// A new menu bar holding `entries`; `chosen` is called with an item's id when
// the user activates it and lives as long as the menu bar.
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, MenuItemChosen chosen);

}  // namespace orlavo::shell::gtk
