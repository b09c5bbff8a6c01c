/*
 * Turns GTK's drag signals on the web view into enter, over, drop and leave reports. One FileDrag
 * carries the state between the handlers: the first motion asks for the file list and its arrival
 * reports the enter, while a drop asks again and is reported when that second answer comes. A
 * leave waits in an idle callback, so that a drop or motion right after it can cancel it.
 */
#include "shell/gtk/file_drop.hpp"

namespace orlavo::shell::gtk {

namespace {

struct FileDrag {
  FilesDragged report;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  bool asked_for_paths = false;  // the file list of this drag has been requested
  bool enter_data_pending = false;  // ... and has not arrived yet
  bool entered = false;          // "enter" has been reported
  bool dropping = false;
  // GLib source id of the idle callback that will report the leave; 0 when none is scheduled.
  guint pending_leave = 0;
  double x = 0;
  double y = 0;
};

// Drags from other applications that offer a file list.
bool is_file_drag(const FileDrag& drag, GdkDragContext* context) {
  // GTK knows a source widget only for a drag that began in this same program.
  if (gtk_drag_get_source_widget(context) != nullptr) {
    return false;
  }
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == drag.uri_list) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> paths_of(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    // A URI that names no local file, such as an http one, gives null and is left out, so the list
    // may come back empty.
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void forget_drag(FileDrag& drag) {
  drag.asked_for_paths = false;
  drag.enter_data_pending = false;
  drag.entered = false;
  drag.dropping = false;
}

void cancel_pending_leave(FileDrag& drag) {
  if (drag.pending_leave != 0) {
    g_source_remove(drag.pending_leave);
    drag.pending_leave = 0;
  }
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (!is_file_drag(drag, context)) {
    return FALSE;
  }
  // Motion after a leave means the drag came back before the idle callback ran; it goes on without
  // a second enter.
  cancel_pending_leave(drag);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  drag.x = x;
  drag.y = y;
  if (!drag.asked_for_paths) {
    drag.asked_for_paths = true;  // "enter" goes out when the paths arrive
    drag.enter_data_pending = true;
    gtk_drag_get_data(view, context, drag.uri_list, time);
  } else if (drag.entered) {
    drag.report(DragEvent{DragPhase::Over, {}, drag.x, drag.y});
  }
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (!is_file_drag(drag, context)) {
    return FALSE;
  }
  cancel_pending_leave(drag);
  // on_drag_leave reads this and schedules no leave while the drop's file list is still on its
  // way.
  drag.dropping = true;
  drag.x = x;
  drag.y = y;
  gtk_drag_get_data(view, context, drag.uri_list, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (!is_file_drag(drag, context)) {
    return;
  }
  g_signal_stop_emission_by_name(view, "drag-data-received");
  std::vector<std::string> paths = paths_of(selection);
  // Answers come in the order asked: the one asked for on the first motion is
  // the enter's, even when the drop came before it arrived.
  if (drag.enter_data_pending) {
    drag.enter_data_pending = false;
    drag.entered = true;
    drag.report(DragEvent{DragPhase::Enter, std::move(paths), drag.x, drag.y});
  } else if (drag.dropping) {
    // TRUE reports success; FALSE tells the source not to delete its files, since the drop is a
    // copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    // Cleared before the report, so that a drag starting while the report runs finds fresh state.
    forget_drag(drag);
    drag.report(DragEvent{DragPhase::Drop, std::move(paths), drag.x, drag.y});
  }
}

gboolean report_leave(gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  // The return value removes this source, so the id is cleared for cancel_pending_leave not to
  // remove it a second time.
  drag.pending_leave = 0;
  const bool was_entered = drag.entered;
  forget_drag(drag);
  if (was_entered) {
    drag.report(DragEvent{DragPhase::Leave, {}, drag.x, drag.y});
  }
  return G_SOURCE_REMOVE;
}

// GTK sends leave right before a drop too; the drop cancels the leave.
void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto& drag = *static_cast<FileDrag*>(data);
  if (!is_file_drag(drag, context)) {
    return;
  }
  g_signal_stop_emission_by_name(view, "drag-leave");
  if (!drag.dropping && drag.pending_leave == 0) {
    drag.pending_leave = g_idle_add(report_leave, &drag);
  }
}

void free_drag(gpointer data) {
  auto* drag = static_cast<FileDrag*>(data);
  // The idle callback holds a bare pointer to the state, so it has to go before the state does.
  cancel_pending_leave(*drag);
  delete drag;
}

}  // namespace

void report_file_drops(WebKitWebView* view, FilesDragged report) {
  auto* drag = new FileDrag{};
  drag->report = std::move(report);
  // The view owns the state from here on and frees it through free_drag; the handlers only borrow
  // the pointer.
  g_object_set_data_full(G_OBJECT(view), "orlavo-file-drag", drag, free_drag);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), drag);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), drag);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), drag);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), drag);
}

}  // namespace orlavo::shell::gtk
