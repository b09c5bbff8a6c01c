// What the window tests need of a second X client:
//
//   orlavo-window-test-helper drag X Y PATH...
//       shows a 160×160 drag source at X,Y that offers PATH... as a file list
//       (text/uri-list), as a file manager does, until it is closed;
//   orlavo-window-test-helper close WINDOW_ID
//       asks a window to close the way a window manager does (WM_DELETE_WINDOW).

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// At file scope because the drag callback is connected with null user data. It is filled before
// the main loop starts and not changed after, so the pointers taken from it stay valid.
std::vector<std::string> g_uris;

// Runs when a drop target asks for the data. The array only borrows the strings' buffers, and GTK
// finds its end by the null pointer.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
  std::vector<gchar*> uris;
  for (auto& uri : g_uris) {
    uris.push_back(uri.data());
  }
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

// Converts every path before creating a window, so a relative one, for which GLib returns null,
// ends with status 2 and nothing shown.
int show_drag_source(int x, int y, int count, char** paths) {
  for (int index = 0; index < count; ++index) {
    gchar* uri = g_filename_to_uri(paths[index], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "not an absolute path: %s\n", paths[index]);
      return 2;
    }
    g_uris.emplace_back(uri);
    g_free(uri);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "orlavo drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  // A label has no X window of its own to receive button presses; the event box supplies one.
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), gtk_label_new("files"));
  GtkTargetEntry file_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, &file_list, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  gtk_container_add(GTK_CONTAINER(window), source);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_widget_show_all(window);
  // Printed once the window has been told to show, and flushed because gtk_main blocks and a piped
  // stdout would hold the line back.
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

int ask_to_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Waits until the server has handled the request; status 0 means the message was sent, not that
  // the window closed.
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "drag") == 0) {
    gtk_init(&argc, &argv);
    return show_drag_source(std::atoi(argv[2]), std::atoi(argv[3]), argc - 4, argv + 4);
  }
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
    // Base 0 takes the id in decimal or as 0x hexadecimal.
    return ask_to_close(std::strtoul(argv[2], nullptr, 0));
  }
  std::fprintf(stderr, "usage: %s drag X Y PATH... | close WINDOW_ID\n", argv[0]);
  return 2;
}
