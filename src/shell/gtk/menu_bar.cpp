/*
 * Turns a tree of menu entries into GTK menu items, wires each one to its action and ties the
 * shortcuts to the window that holds the bar. The bar owns the about callback and the accelerator
 * group as object data, and items with an id share one callback through a shared pointer. Items
 * hold plain pointers to the bar and the about callback, so these have to exist before the items
 * are filled in.
 */
#include "shell/gtk/menu_bar.hpp"

namespace orlavo::shell::gtk {

namespace {

constexpr const char* kAcceleratorsKey = "orlavo-accelerators";
constexpr const char* kShowAboutKey = "orlavo-show-about";

// The data of one item's handler. The shared pointer keeps the common callback alive until the
// last handler is released.
struct ItemAction {
  std::string id;
  std::shared_ptr<MenuItemChosen> chosen;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* action = static_cast<const ItemAction*>(data);
  (*action->chosen)(action->id);
}

// GObject runs this when it drops the handler's closure, so the action lives exactly as long as
// its connection.
void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

void on_about_activate(GtkMenuItem*, gpointer data) { (*static_cast<const ShowAbout*>(data))(); }

// The quit role: the window closes as when its close button is pressed.
void on_quit_activate(GtkMenuItem*, gpointer bar) {
  // The search starts at the bar because an item in a submenu sits in the popup's own toplevel.
  // For a bar outside a window the result is the bar itself, hence the type check.
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(bar));
  if (GTK_IS_WINDOW(window)) {
    gtk_window_close(GTK_WINDOW(window));
  }
}

void fill_menu_shell(GtkMenuShell* shell, GtkWidget* bar, GtkAccelGroup* accelerators,
                     const std::vector<MenuEntry>& entries, const std::shared_ptr<MenuItemChosen>& chosen,
                     const ShowAbout* show_about) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(entry.text.c_str());
    // Tested before the roles: an entry with a submenu only opens it and gets no activate handler,
    // whatever its role or id.
    if (entry.is_submenu) {
      GtkWidget* submenu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
      fill_menu_shell(GTK_MENU_SHELL(submenu), bar, accelerators, entry.children, chosen, show_about);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (entry.role == MenuRole::Quit) {
      g_signal_connect(item, "activate", G_CALLBACK(on_quit_activate), bar);
    } else if (entry.role == MenuRole::About) {
      g_signal_connect(item, "activate", G_CALLBACK(on_about_activate), const_cast<ShowAbout*>(show_about));
    } else {
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemAction{entry.id, chosen},
                            free_action, GConnectFlags{});
    }
    if (!entry.accelerator.empty() && !entry.is_submenu) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(entry.accelerator.c_str(), &key, &modifiers);
      // GTK sets the key to 0 when it cannot parse the text, and the item then simply has no
      // shortcut. "<Control>s" gives the key s with the Control modifier.
      if (key != 0) {
        gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
      }
    }
    gtk_menu_shell_append(shell, item);
  }
}

// The accelerators work in the whole window: their group goes to the window
// the bar is put in, and leaves it with the bar.
void on_bar_hierarchy_changed(GtkWidget* bar, GtkWidget* previous, gpointer accelerators) {
  // On the first insertion there is no previous toplevel; the check is false for null, so nothing
  // is removed.
  if (GTK_IS_WINDOW(previous)) {
    gtk_window_remove_accel_group(GTK_WINDOW(previous), GTK_ACCEL_GROUP(accelerators));
  }
  GtkWidget* window = gtk_widget_get_toplevel(bar);
  if (GTK_IS_WINDOW(window)) {
    gtk_window_add_accel_group(GTK_WINDOW(window), GTK_ACCEL_GROUP(accelerators));
  }
}

}  // namespace

GtkWidget* build_menu_bar(const std::vector<MenuEntry>& entries, MenuItemChosen chosen, ShowAbout show_about) {
  GtkWidget* bar = gtk_menu_bar_new();
  auto* about = new ShowAbout(std::move(show_about));
  g_object_set_data_full(G_OBJECT(bar), kShowAboutKey, about,
                         [](gpointer data) { delete static_cast<ShowAbout*>(data); });
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  // The bar takes over the reference from gtk_accel_group_new, so the group stays valid for the
  // handler below.
  g_object_set_data_full(G_OBJECT(bar), kAcceleratorsKey, accelerators, g_object_unref);
  // Connected while the bar has no parent yet, so that its first insertion into a window is
  // noticed too.
  g_signal_connect(bar, "hierarchy-changed", G_CALLBACK(on_bar_hierarchy_changed), accelerators);
  fill_menu_shell(GTK_MENU_SHELL(bar), bar, accelerators, entries, std::make_shared<MenuItemChosen>(std::move(chosen)),
                  about);
  return bar;
}

}  // namespace orlavo::shell::gtk
