#pragma once
// GTK's file chooser and message dialogs. Both return at once and answer
// through `done` when the user closes the dialog; the event loop keeps running.

#include <gtk/gtk.h>

#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

// No owner window and not modal: the main window keeps reacting. Titled, in the
// request's folder and with its proposed name when it has them.
void show_file_chooser(FileDialogRequest request, std::move_only_function<void(std::optional<std::string>)> done);

// Modal to `parent`.
void show_message_dialog(GtkWindow* parent, MessageDialogRequest request, std::move_only_function<void(bool)> done);

// "*.[pP][nN][gG]": GTK's patterns are case-sensitive, the filter is not.
std::string any_case_pattern(std::string_view extension);

}  // namespace orlavo::shell::gtk
