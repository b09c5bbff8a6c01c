#include "shell/gtk/native_dialogs.hpp"

#include <cctype>

namespace orlavo::shell::gtk {

namespace {

using PathChosen = std::move_only_function<void(std::optional<std::string>)>;
using Answered = std::move_only_function<void(bool)>;

// GTK's chooser puts the file chosen among the desktop's recent files as it
// answers; the program puts it there itself once the file was opened or
// written, so the chooser's entry goes (at once, and once more after the
// chooser is done, wherever in its answer it added it).
gboolean forget_chosen_uri(gpointer data) {
  auto* uri = static_cast<gchar*>(data);
  gtk_recent_manager_remove_item(gtk_recent_manager_get_default(), uri, nullptr);
  return G_SOURCE_REMOVE;
}

void forget_chosen_file(GtkFileChooser* chooser) {
  if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
    forget_chosen_uri(uri);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, forget_chosen_uri, uri, g_free);
  }
}

void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<PathChosen*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    forget_chosen_file(GTK_FILE_CHOOSER(dialog));
    if (gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = filename;
      g_free(filename);
    }
  }
  (*done)(std::move(path));
  delete done;
  g_object_unref(dialog);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Answered*>(data);
  (*done)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete done;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto letter = static_cast<unsigned char>(c);
    if (std::isalpha(letter)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(letter));
      pattern += static_cast<char>(std::toupper(letter));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void show_file_chooser(FileDialogRequest request, PathChosen done) {
  const bool open = request.kind == FileDialogKind::Open;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), nullptr,
                                  open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  for (const FileDialogFilter& wanted : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the floating reference
  }
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  // A folder that has gone (the source moved away) leaves the dialog where GTK puts it.
  if (!request.folder.empty() && g_file_test(request.folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.folder.c_str());
  }
  if (!open) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    // The name is shown in a text field, which takes UTF-8 only.
    if (!request.name.empty() && g_utf8_validate(request.name.c_str(), -1, nullptr)) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), request.name.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), new PathChosen(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, MessageDialogRequest request, Answered done) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(request.kind),
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  switch (request.buttons) {
    case MessageButtons::Ok:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.value_or("_Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageButtons::YesNo:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
      break;
  }
  if (request.title) {
    gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Answered(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace orlavo::shell::gtk
