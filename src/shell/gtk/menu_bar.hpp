#pragma once
// The page's application menu as a GTK menu bar.

#include <gtk/gtk.h>

#include <functional>

#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

using MenuItemChosen = std::function<void(const std::string& id)>;
using ShowAbout = std::function<void()>;

// A new menu bar holding `entries`; `chosen` is called with an item's id when
// the user activates it, `show_about` for an item of the about role; both live
// as long as the menu bar.
GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, MenuItemChosen chosen, ShowAbout show_about);

}  // namespace orlavo::shell::gtk
