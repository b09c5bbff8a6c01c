#include "shell/gtk/menu_bar.hpp"

namespace orlavo::shell::gtk {

namespace {

struct ItemAction {
  std::string id;
  std::shared_ptr<MenuItemChosen> chosen;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* action = static_cast<const ItemAction*>(data);
  (*action->chosen)(action->id);
}

void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                     const std::shared_ptr<MenuItemChosen>& chosen) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    if (entry.is_submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill_menu_shell(GTK_MENU_SHELL(submenu), entry.children, chosen);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemAction{entry.id, chosen},
                            free_action, GConnectFlags{});
    }
    gtk_menu_shell_append(shell, item);
  }
}

}  // namespace

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, MenuItemChosen chosen) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill_menu_shell(GTK_MENU_SHELL(bar), entries, std::make_shared<MenuItemChosen>(std::move(chosen)));
  return bar;
}

}  // namespace orlavo::shell::gtk
