#include "shell/gtk/native_dialogs.hpp"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/save_type.hpp"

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

// A save dialog's types (its filters in the request's order) and the one
// chosen, kept in step with the name typed (shell/save_type.hpp).
struct SaveTypes {
  std::vector<FileDialogFilter> filters;
  std::size_t chosen = 0;
  // The chooser's own widgets were found: `chosen` follows the user's picks.
  bool followed = false;
  // Set while the name or the type is changed here, so that neither change answers the other.
  bool settling = false;
};

// The index among `types` of the chooser's filter (matched by its name).
std::optional<std::size_t> chosen_index(GtkFileChooser* chooser, const SaveTypes& types) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  const char* name = current != nullptr ? gtk_file_filter_get_name(current) : nullptr;
  if (name == nullptr) {
    return std::nullopt;
  }
  for (std::size_t at = 0; at < types.filters.size(); ++at) {
    if (types.filters[at].name == name) {
      return at;
    }
  }
  return std::nullopt;
}

// The chooser's filter of `types.filters[index]`.
GtkFileFilter* filter_at(GtkFileChooser* chooser, const SaveTypes& types, std::size_t index) {
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  GtkFileFilter* found = nullptr;
  for (GSList* at = filters; at != nullptr && found == nullptr; at = at->next) {
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(at->data));
    if (name != nullptr && types.filters[index].name == name) {
      found = GTK_FILE_FILTER(at->data);
    }
  }
  g_slist_free(filters);
  return found;
}

// A type chosen: its extension goes on the name.
void on_type_chosen(GObject* object, GParamSpec*, gpointer data) {
  auto* types = static_cast<SaveTypes*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
  const auto index = chosen_index(chooser, *types);
  if (types->settling || !index) {
    return;
  }
  types->chosen = *index;
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  if (name == nullptr) {
    return;
  }
  const std::string typed = name;
  g_free(name);
  const std::string next = name_for_type(typed, types->filters, *index);
  if (next != typed && g_utf8_validate(next.c_str(), -1, nullptr)) {
    types->settling = true;
    gtk_file_chooser_set_current_name(chooser, next.c_str());
    types->settling = false;
  }
}

// What the name entry's "changed" needs: the chooser and its types.
struct NameEntryHook {
  GtkFileChooser* chooser;
  SaveTypes* types;
};

// A known extension typed that the chosen type does not take: its type is chosen.
void on_name_typed(GtkEditable* entry, gpointer data) {
  auto* hook = static_cast<NameEntryHook*>(data);
  SaveTypes& types = *hook->types;
  if (types.settling) {
    return;
  }
  const std::string typed = gtk_entry_get_text(GTK_ENTRY(entry));
  const auto type = type_of_name(typed, types.filters);
  if (!type || *type == types.chosen || type_of_name(typed, std::span(types.filters).subspan(types.chosen, 1))) {
    return;
  }
  if (GtkFileFilter* filter = filter_at(hook->chooser, types, *type)) {
    types.settling = true;
    gtk_file_chooser_set_filter(hook->chooser, filter);
    types.settling = false;
    types.chosen = *type;
  }
}

void find_name_entry(GtkWidget* widget, gpointer data) {
  auto** found = static_cast<GtkWidget**>(data);
  if (*found != nullptr) {
    return;
  }
  if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0) {
    *found = widget;
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), find_name_entry, data);
  }
}

// The chooser this process shows for a save (GTK's own, where no desktop
// portal shows one instead) followed: a type chosen sets the name's
// extension, an extension typed chooses its type. A portal's dialog is its
// own: the extension is settled when it answers.
void follow_save_types(const std::string& title, const std::shared_ptr<SaveTypes>& types) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    GtkWidget* window = GTK_WIDGET(at->data);
    const char* own_title = gtk_window_get_title(GTK_WINDOW(window));
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(window) || own_title == nullptr ||
        title != own_title || g_object_get_data(G_OBJECT(window), "orlavo-save-types") != nullptr) {
      continue;
    }
    g_object_set_data_full(G_OBJECT(window), "orlavo-save-types", new std::shared_ptr<SaveTypes>(types),
                           [](gpointer kept) { delete static_cast<std::shared_ptr<SaveTypes>*>(kept); });
    g_signal_connect(window, "notify::filter", G_CALLBACK(on_type_chosen), types.get());
    GtkWidget* entry = nullptr;
    find_name_entry(window, &entry);
    if (entry != nullptr) {
      auto* hook = new NameEntryHook{GTK_FILE_CHOOSER(window), types.get()};
      g_signal_connect_data(entry, "changed", G_CALLBACK(on_name_typed), hook,
                            [](gpointer kept, GClosure*) { delete static_cast<NameEntryHook*>(kept); },
                            GConnectFlags{});
    }
    types->followed = true;
    break;
  }
  g_list_free(windows);
}

// What a file chooser answers to: the caller, and a save's types.
struct ChooserAnswer {
  PathChosen done;
  std::shared_ptr<SaveTypes> types;
};

void on_file_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<ChooserAnswer*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    forget_chosen_file(GTK_FILE_CHOOSER(dialog));
    if (gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = filename;
      g_free(filename);
    }
  }
  if (path && answer->types) {
    SaveTypes& types = *answer->types;
    const std::size_t chosen =
        types.followed ? types.chosen : chosen_index(GTK_FILE_CHOOSER(dialog), types).value_or(types.chosen);
    // A name without an extension takes the chosen type's; never over a file
    // the dialog did not ask about (the name as typed is then the answer).
    std::string typed = path_with_type(*path, types.filters, chosen);
    if (typed != *path && !g_file_test(typed.c_str(), G_FILE_TEST_EXISTS)) {
      path = std::move(typed);
    }
  }
  answer->done(std::move(path));
  delete answer;
  g_object_unref(dialog);
}

// Only the OK and Yes responses count as true. Closing the window gives a different response, so
// even a dialog with a single OK button can answer false.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Answered*>(data);
  (*done)(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  delete done;
  // GTK itself holds a reference to toplevel windows, so the dialog has to be destroyed, not just
  // unreferenced.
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

// Puts each letter in a bracket pair of both cases and copies other characters as they are: "mp4"
// becomes "*.[mM][pP]4".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // The character functions are undefined for negative values, which a plain char can have for
    // bytes above 127.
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
  std::shared_ptr<SaveTypes> types;
  if (!open) {
    types = std::make_shared<SaveTypes>(SaveTypes{.filters = request.filters});
  }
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
    // The dialog opens on the type of the name it proposes.
    if (const auto type = type_of_name(request.name, types->filters)) {
      if (GtkFileFilter* filter = filter_at(GTK_FILE_CHOOSER(dialog), *types, *type)) {
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
        types->chosen = *type;
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  auto* answer = new ChooserAnswer{std::move(done), types};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_chooser_response), answer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  if (types) {
    follow_save_types(request.title, types);
  }
}

void show_message_dialog(GtkWindow* parent, MessageDialogRequest request, Answered done) {
  // The message is passed as an argument to "%s", so a percent sign in it, as in "50% done", is
  // shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(request.kind),
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  switch (request.buttons) {
    case MessageButtons::Ok:
      // The underscore in the default labels marks the keyboard mnemonic. A default applies only
      // when the request has no label; an empty one is used as given.
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    case MessageButtons::OkCancel:
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.value_or("_Cancel").c_str(),
                            GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      break;
    // The request has no separate fields for Yes and No: ok_label names the Yes button and
    // cancel_label the No button.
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
