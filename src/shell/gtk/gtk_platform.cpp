/*
 * Runs the program's window on GTK 3 and WebKitGTK and carries what passes between the page and
 * the rest of the program. create_platform starts the toolkit, open_window builds the view and the
 * window and keeps the PlatformEvents receiver that the signal handlers report to, and
 * run_event_loop then blocks until the window is destroyed. Page requests go out through
 * on_scheme_request, and their answers return by run_on_event_thread, because WebKit has to be
 * answered on the GTK thread. Large byte bodies travel beside that path as shared memory
 * descriptors. window_ and view_ turn null when the window goes, which the callbacks that may run
 * later test.
 */
#include "shell/gtk/gtk_platform.hpp"

#include <fmt/format.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "base/log.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/file_drop.hpp"
#include "shell/gtk/glib_log_routing.hpp"
#include "shell/gtk/menu_bar.hpp"
#include "shell/gtk/native_dialogs.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/shared_bytes_message.hpp"
#include "shell/gtk/web_extension_folder.hpp"
#include "bridge/policy/opener_scope.hpp"
#include "shell/page_server.hpp"

namespace orlavo::shell::gtk {

namespace {

constexpr std::string_view kShellLogTarget = "orlavo::shell::gtk";

using Work = std::move_only_function<void()>;

// GLib's callback for one posted Work. Returning G_SOURCE_REMOVE makes it run once; any other
// answer would have GLib call the same Work again.
gboolean run_work(gpointer data) {
  (*static_cast<Work*>(data))();
  return G_SOURCE_REMOVE;
}

// The destroy notification that goes with run_work: GLib calls it after the Work has run, so what
// the Work captured is released at that point too.
void free_work(gpointer data) { delete static_cast<Work*>(data); }

std::string js_string(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      default:
        // Without the cast, bytes of 0x80 and above would be negative where char is signed and
        // would be taken for control characters. With it, the bytes of a multi-byte UTF-8
        // character pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          literal += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          literal += c;
        }
    }
  }
  return literal + "\"";
}

// Shared by open_address and open_file. GLib's error text is copied into the Failure before the
// error is freed.
orlavo::Result<void> launch_default_for(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    orlavo::Failure failure = orlavo::general_failure(error ? error->message : "No application opens it");
    g_clear_error(&error);
    return std::unexpected(std::move(failure));
  }
  return {};
}

// Writes all of bytes at offset, going on after short writes. pwrite takes its position as an
// argument and leaves the descriptor's own alone, so two threads can fill different parts of one
// descriptor at once. Empty bytes succeed without a call.
bool write_at(int descriptor, std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = pwrite(descriptor, bytes.data() + written, bytes.size() - written,
                                  static_cast<off_t>(offset + written));
    if (result < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as a failure as well: no progress was made, and trying again could loop for
    // ever.
    if (result <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(result);
  }
  return true;
}

// A memfd holding `bytes`; -1 on failure. Large bodies are written by two
// threads: most of the time goes into the kernel's fresh pages, which two
// cores clear and fill twice as fast.
int shared_memory_with(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kSplitAbove = 16 * 1024 * 1024;
  const int descriptor = memfd_create("orlavo-bytes", MFD_CLOEXEC);
  if (descriptor < 0) {
    return -1;
  }
  // The full length is set before any writing, so the two halves can land in either order. A
  // failure here skips both writes and ends in the shared cleanup below.
  bool written = ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0;
  if (written && bytes.size() > kSplitAbove) {
    // For 20 MiB both halves are 10 MiB: the helper writes from offset 0 and this thread from 10
    // MiB. With an odd length the second half is one byte longer. A body of exactly 16 MiB is
    // still written by one thread.
    const std::size_t half = bytes.size() / 2;
    bool first_half = false;
    std::thread helper([&] { first_half = write_at(descriptor, bytes.first(half), 0); });
    written = write_at(descriptor, bytes.subspan(half), half);
    // first_half may be read only after the join. The join is also needed when this thread's half
    // has failed, because the helper still uses bytes, descriptor and first_half.
    helper.join();
    written = written && first_half;
  } else if (written) {
    written = write_at(descriptor, bytes, 0);
  }
  if (!written) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// Carries the done callback through WebKit's C interface, which passes on a single pointer.
// share_bytes_with_page allocates it and on_shared_bytes_reply frees it.
struct SharedBytesReply {
  std::move_only_function<void(bool)> done;
};

// Ends a send started by share_bytes_with_page. An answer of any content from the web process
// counts as delivery; an error gives done(false), so that the caller can send the bytes another
// way. It is logged at debug level only, since the bytes are not lost.
void on_shared_bytes_reply(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SharedBytesReply> reply(static_cast<SharedBytesReply*>(data));
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) {
    orlavo::log(orlavo::LogLevel::Debug, kShellLogTarget,
               fmt::format("Shared bytes went the slow way: {}", error->message));
    g_clear_error(&error);
  }
  reply->done(answer != nullptr);
  g_clear_object(&answer);
}

// Keeps the page area's size while the menu bar comes or goes: the window
// grows or shrinks by the bar's height instead (the page's minimum is smaller
// than the size it opens at, so nothing else would make room for the bar).
class PageAreaKeeper {
 public:
  // Measures the bar on construction, so the keeper has to be made while the old bar still exists.
  // A null bar counts as height 0.
  PageAreaKeeper(GtkWindow* window, GtkWidget* bar) : window_(window), bar_before_(bar_height(bar)) {}
  PageAreaKeeper(const PageAreaKeeper&) = delete;
  PageAreaKeeper& operator=(const PageAreaKeeper&) = delete;
  ~PageAreaKeeper() = default;

  // Applies the difference between the old bar and the new one. With no bar before and one of 25
  // now, a window 600 high becomes 625; when the bar is removed it returns to 600. Replacing a bar
  // by one of equal height leaves the window alone.
  void keep(GtkWidget* bar_now) const {
    const int change = bar_height(bar_now) - bar_before_;
    if (change == 0 || !window_) {
      return;
    }
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    gtk_window_resize(window_, width, std::max(1, height + change));
  }

 private:
  static int bar_height(GtkWidget* bar) {
    int height = 0;
    if (bar) {
      gtk_widget_get_preferred_height(bar, nullptr, &height);
    }
    return height;
  }

  GtkWindow* window_;
  int bar_before_;
};

}  // namespace

// Releases the two references held here. The window, the view and the other widgets are not
// released, because GTK's own container tree owns them.
GtkPlatform::~GtkPlatform() {
  if (context_) {
    g_object_unref(context_);
  }
  g_clear_object(&application_);
}

// GApplication's single instance without its main loop: registering on the
// session bus tells whether another process owns the name; that one gets the
// files by "open" (or "activate") over D-Bus. The automation build stays a
// process of its own so that tests never reach a window they did not start.
bool GtkPlatform::hand_over_to_running_instance(const std::string& application_id,
                                                const std::vector<std::string>& paths) {
  // An id that GApplication would not accept only costs the single instance: false lets the caller
  // go on and open its own window.
  if (!g_application_id_is_valid(application_id.c_str())) {
    return false;
  }
  const auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_OPEN | (automation_built_in() ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  GtkApplication* application = gtk_application_new(application_id.c_str(), flags);
  GError* error = nullptr;
  // Failing to register, for instance without a session bus, is no reason to stop. application_
  // stays null and the program runs as an instance that others cannot reach.
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    orlavo::log(orlavo::LogLevel::Debug, kShellLogTarget,
               fmt::format("Not registered on the session bus: {}", error ? error->message : "no reason given"));
    g_clear_error(&error);
    g_object_unref(application);
    return false;
  }
  // This process is the primary one. It keeps the application object and listens, so that later
  // starts reach on_application_activate and on_application_open; false tells the caller to carry
  // on starting.
  if (!g_application_get_is_remote(G_APPLICATION(application))) {
    application_ = application;
    g_signal_connect(application_, "activate", G_CALLBACK(on_application_activate), this);
    g_signal_connect(application_, "open", G_CALLBACK(on_application_open), this);
    return false;
  }
  if (paths.empty()) {
    g_application_activate(G_APPLICATION(application));
  } else {
    std::vector<GFile*> files;
    for (const std::string& path : paths) {
      files.push_back(g_file_new_for_path(path.c_str()));
    }
    g_application_open(G_APPLICATION(application), files.data(), static_cast<gint>(files.size()), "");
    for (GFile* file : files) {
      g_object_unref(file);
    }
  }
  // The messages to the other instance are only queued so far. As the caller may end the process
  // once it gets true, they are flushed first, or they could be lost with it.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(application);
  return true;
}

// Another start without files brings the existing window to the front. The window may not be open
// yet or may be gone already, hence the test.
void GtkPlatform::on_application_activate(GApplication*, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  if (platform.window_) {
    gtk_window_present(GTK_WINDOW(platform.window_));
  }
}

// Another start handed over files. Those without a local path are logged and left out, the rest
// are reported together in one files_opened call. The window comes to the front even when no path
// is left.
void GtkPlatform::on_application_open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  if (!platform.window_) {
    return;
  }
  std::vector<std::string> paths;
  for (gint index = 0; index < count; ++index) {
    if (gchar* path = g_file_get_path(files[index])) {
      paths.emplace_back(path);
      g_free(path);
    } else {
      gchar* uri = g_file_get_uri(files[index]);
      orlavo::log(orlavo::LogLevel::Warn, kShellLogTarget,
                 fmt::format("Not opening {}: not a local file", uri ? uri : "an unnamed file"));
      g_free(uri);
    }
  }
  gtk_window_present(GTK_WINDOW(platform.window_));
  if (!paths.empty()) {
    platform.events_->files_opened(paths);
  }
}

// Builds everything the event loop needs and starts the first load. events is kept by pointer and
// has to outlive the window. The order matters: the context is set up before the view uses it, the
// signals are connected before the load, and the load comes last.
orlavo::Result<void> GtkPlatform::open_window(const WindowSettings& settings, PlatformEvents& events) {
  events_ = &events;
  // Set before the load below, since on_decide_policy lets a navigation through only when its
  // origin equals this one.
  page_origin_ = origin_of(settings.start_address);
  maximum_inner_size_ = settings.maximum_inner_size;
  about_ = settings.about;

  // Ephemeral: the view keeps no cookies, caches or storage on disk.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The extension folder has to be known before the context starts a web process. Without the
  // extension nothing in the page's process could receive shared memory, so both the flag and the
  // blocks stay off and share_bytes_with_page answers false.
  if (const auto folder = web_extension_folder()) {
    webkit_web_context_set_web_extensions_directory(context_, folder->c_str());
    shared_bytes_available_ = true;
    shared_blocks_.enable();
  } else {
    orlavo::log(orlavo::LogLevel::Warn, kShellLogTarget,
               "The web extension is not installed; large byte bodies take the slow way");
  }
  webkit_web_context_register_uri_scheme(context_, settings.scheme.c_str(), on_scheme_request, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so these scripts run before the page's own and what they define is
  // there when the page first looks for it. Frames get them too.
  for (const std::string& source : settings.page_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "is-controlled-by-automation", automation_built_in() ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(content);
  if (!view_) {
    return std::unexpected(orlavo::general_failure("The web view could not be created"));
  }
  // The page is a form and a canvas: drawn by the CPU it needs no GPU buffers
  // in the web process (about 70 MB less) and starts the same.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  allow_automation(context_, view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_view_title), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(on_view_size_allocate), this);
  report_file_drops(view_, [this](const DragEvent& event) { events_->files_dragged(event); });
  // The page area never gets smaller than its minimum; the menu bar comes on top.
  gtk_widget_set_size_request(GTK_WIDGET(view_), settings.minimum_inner_size.width,
                              settings.minimum_inner_size.height);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_title_ = settings.title;
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), settings.inner_size.width, settings.inner_size.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable ? TRUE : FALSE);
  if (!settings.icon_rgba.empty()) {
    // The pixels are borrowed, not copied, so the memory behind icon_rgba has to stay valid as
    // long as the icon is in use. Rows are four bytes per pixel without padding: an icon 64 wide
    // has a row length of 256.
    GBytes* pixels = g_bytes_new_static(settings.icon_rgba.data(), settings.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, settings.icon_size.width,
                                                settings.icon_size.height, settings.icon_size.width * 4);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
    g_bytes_unref(pixels);
  }
  layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view is packed from the end and takes all spare room. A menu bar packed from the start
  // later on therefore sits above it, although it is added second.
  gtk_box_pack_end(GTK_BOX(layout_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), layout_);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
  if (application_) {
    // The desktop then knows the window as the application's (launcher, dock).
    gtk_window_set_application(GTK_WINDOW(window_), application_);
  }
  apply_size_limits();

  webkit_web_view_load_uri(view_, settings.start_address.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

// Returns once on_window_destroy has called gtk_main_quit.
int GtkPlatform::run_event_loop() {
  gtk_main();
  // The loop has ended: keep its context owned by this thread, so that work
  // posted from another thread from now on (an answer of a call finishing
  // late) waits in the queue instead of running on that thread.
  g_main_context_acquire(g_main_context_default());
  return 0;
}

// On the thread that owns the main context the work runs at once, before this returns; from
// another thread it is queued while the loop runs. Callers must therefore not hold a lock that the
// work needs, nor count on it running later.
void GtkPlatform::run_on_event_thread(Work work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work, new Work(std::move(work)), free_work);
}

// Calls the page's __orlavoEvent hook and does nothing in a page that has not defined it.
// payload_json goes into the script as it is, so it has to be a complete JSON value; only name is
// quoted here. Call it on the event thread. Without a view the event is dropped.
void GtkPlatform::send_event_to_page(std::string_view name, std::string_view payload_json) {
  if (!view_) {
    return;
  }
  const std::string script = fmt::format("window.__orlavoEvent && window.__orlavoEvent({}, {});", js_string(name),
                                         payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Replaces the whole menu bar; empty entries remove it. The keeper measures the old bar before it
// is destroyed and corrects the window's height at the end.
void GtkPlatform::set_menu_bar(std::vector<MenuEntry> entries) {
  const PageAreaKeeper keeper(GTK_WINDOW(window_), menu_bar_);
  if (menu_bar_) {
    gtk_widget_destroy(menu_bar_);
    menu_bar_ = nullptr;
  }
  if (!entries.empty()) {
    menu_bar_ = build_menu_bar(
        entries, [this](const std::string& id) { events_->menu_item_chosen(id); }, [this] { show_about(); });
    gtk_box_pack_start(GTK_BOX(layout_), menu_bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar_);
  }
  // The limits have to be renewed before the resize. Otherwise a window already at its largest
  // could not grow by the bar's height, as the old maximum would hold it back.
  apply_size_limits();
  keeper.keep(menu_bar_);
}

// The maximum is of the page area; the window's own maximum adds the menu bar.
void GtkPlatform::apply_size_limits() {
  int menu_height = 0;
  if (menu_bar_) {
    gtk_widget_get_preferred_height(menu_bar_, nullptr, &menu_height);
  }
  GdkGeometry limits{};
  limits.min_width = -1;  // from the size request: the page's minimum plus the menu bar
  limits.min_height = -1;
  limits.max_width = maximum_inner_size_.width;
  limits.max_height = maximum_inner_size_.height + menu_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void GtkPlatform::show_file_dialog(FileDialogRequest request,
                                   std::move_only_function<void(std::optional<std::string>)> done) {
  show_file_chooser(std::move(request), std::move(done));
}

void GtkPlatform::show_message_dialog(MessageDialogRequest request, std::move_only_function<void(bool)> done) {
  // The qualifier is needed: inside this class the plain name means the method itself, which hides
  // the free function.
  gtk::show_message_dialog(GTK_WINDOW(window_), std::move(request), std::move(done));
}

orlavo::Result<void> GtkPlatform::open_address(const std::string& address) {
  return launch_default_for(address.c_str());
}

// Turns the path into a file URI first, because the launcher takes URIs. GLib makes one from
// absolute paths only, so a relative path comes back as a failure.
orlavo::Result<void> GtkPlatform::open_file(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    orlavo::Failure failure = orlavo::general_failure(error ? error->message : "Not a path");
    g_clear_error(&error);
    return std::unexpected(std::move(failure));
  }
  auto opened = launch_default_for(uri);
  g_free(uri);
  return opened;
}

bridge::ByteBlocks* GtkPlatform::page_byte_blocks() { return &shared_blocks_; }

// Offers bytes to the page as a shared memory descriptor with its token and length. The descriptor
// is made on the calling thread, before anything is posted, so bytes and block need not outlive
// this call. done gets false when there is no descriptor, no view or no answer.
void GtkPlatform::share_bytes_with_page(std::string token, std::span<const std::uint8_t> bytes,
                                        const bridge::ByteBlock* block, std::move_only_function<void(bool)> done) {
  int descriptor = -1;
  if (shared_bytes_available_) {
    // Bytes written into shared memory go as they are; any others are copied into some.
    const auto* shared = dynamic_cast<const SharedMemoryBlock*>(block);
    // The duplicate is a descriptor of its own for the same memory. The message can close it when
    // finished while the block keeps the original.
    descriptor = shared ? dup(shared->descriptor()) : shared_memory_with(bytes);
  }
  run_on_event_thread([this, token = std::move(token), length = bytes.size(), descriptor,
                       done = std::move(done)]() mutable {
    // view_ is tested here and not before posting, because the window may close in between. A
    // descriptor that was made but not handed over has to be closed here.
    if (descriptor < 0 || !view_) {
      if (descriptor >= 0) {
        close(descriptor);
      }
      done(false);
      return;
    }
    GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&descriptor, 1);  // takes the descriptor
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        kSharedBytesMessage, g_variant_new(kSharedBytesParameters, token.c_str(), static_cast<guint64>(length)),
        descriptors);
    // The message holds its own reference to the list, so this one can go.
    g_object_unref(descriptors);
    webkit_web_view_send_message_to_page(view_, message, nullptr, on_shared_bytes_reply,
                                         new SharedBytesReply{std::move(done)});
  });
}

// Passes a request for the program's scheme to page_request and returns without waiting for the
// answer. The callback may be called later and from another thread; run_on_event_thread brings the
// finish back to WebKit's thread.
void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  // WebKit's own reference may end when this handler returns, so one is held until the answer is
  // finished. The answering callback moves it out on its first call, so it must be called no more
  // than once.
  g_object_ref(request);
  auto release = [](WebKitURISchemeRequest* held) { g_object_unref(held); };
  std::shared_ptr<WebKitURISchemeRequest> held(request, release);
  platform.events_->page_request(read_page_request(request), [&platform, held](PageResponse response) mutable {
    platform.run_on_event_thread([held = std::move(held), response = std::move(response)]() mutable {
      finish_page_request(held.get(), std::move(response));
    });
  });
}

// Decides for WebKit what may be shown. A navigation within page_origin_ goes ahead. One to
// another origin is refused here and offered to open_external_address. A request for a new window
// is refused even for the program's own origin, and then nothing is opened. TRUE means the
// decision was made here; FALSE leaves it to WebKit.
gboolean GtkPlatform::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever downloaded.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin_of(address) == platform.page_origin_) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view shows the program's own pages only, in this one window.
  webkit_policy_decision_ignore(decision);
  if (origin_of(address) != platform.page_origin_) {
    platform.open_external_address(address);
  }
  return TRUE;
}

// Opens an address the page wanted to go to, if the opener's scope allows it. No caller waits for
// a result, so refusals and failures are only logged.
void GtkPlatform::open_external_address(const std::string& address) {
  if (!bridge::opener_allows_address(address)) {
    orlavo::log(orlavo::LogLevel::Debug, kShellLogTarget, fmt::format("Not opening {}: outside the opener's scope", address));
    return;
  }
  if (auto opened = open_address(address); !opened) {
    orlavo::log(orlavo::LogLevel::Warn, kShellLogTarget, fmt::format("Opening {} failed: {}", address, opened.error().message));
  }
}

void GtkPlatform::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    orlavo::log(orlavo::LogLevel::Debug, kShellLogTarget, fmt::format("Page loaded: {}", uri ? uri : ""));
  }
}

void GtkPlatform::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer) {
  orlavo::log(orlavo::LogLevel::Error, kShellLogTarget,
             fmt::format("The web process of {} ended: {}", webkit_web_view_get_uri(view),
                         reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory"));
}

// The page asked to close itself. Destroying the window leads to on_window_destroy and so ends the
// event loop.
void GtkPlatform::on_view_close(WebKitWebView*, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  if (platform.window_) {
    gtk_widget_destroy(platform.window_);
  }
}

// The page's title (the picture's name beside the program's) is the window's;
// an empty one, or one longer than a title bar could show, gives the program's own.
void GtkPlatform::on_view_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  constexpr std::size_t kLongestTitle = 512;
  auto& platform = *static_cast<GtkPlatform*>(data);
  if (!platform.window_) {
    return;
  }
  const gchar* title = webkit_web_view_get_title(view);
  // The limit counts bytes, not characters: a title of 512 bytes is used, one of 513 gives way to
  // window_title_.
  const bool usable = title != nullptr && *title != '\0' && std::strlen(title) <= kLongestTitle;
  gtk_window_set_title(GTK_WINDOW(platform.window_), usable ? title : platform.window_title_.c_str());
}

void GtkPlatform::on_view_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  platform.page_area_size_ = LogicalSize{allocation->width, allocation->height};
}

// GTK destroys the view along with the window, so both pointers are cleared before other callbacks
// or posted work can use them. Quitting here is what lets run_event_loop return.
void GtkPlatform::on_window_destroy(GtkWidget*, gpointer data) {
  auto& platform = *static_cast<GtkPlatform*>(data);
  platform.window_ = nullptr;
  platform.view_ = nullptr;
  gtk_main_quit();
}

}  // namespace orlavo::shell::gtk

namespace orlavo::shell {

orlavo::Result<std::unique_ptr<Platform>> create_platform() {
  // Routed before GTK is initialised, so that what the toolkit reports while starting reaches the
  // log as well.
  gtk::route_glib_log_records();
  // The checking form returns false without a display, where gtk_init would end the process. The
  // caller can then report the failure itself.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(orlavo::general_failure("GTK could not be initialised: no display to open"));
  }
  return std::make_unique<gtk::GtkPlatform>();
}

}  // namespace orlavo::shell

namespace orlavo::shell::gtk {

// The desktop's file-manager interface first (the file selected in its
// folder); without a session bus or a file manager that offers it, the folder
// is opened with its default application.
orlavo::Result<void> GtkPlatform::show_in_folder(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    return std::unexpected(orlavo::general_failure(fmt::format("{} is not a path", path)));
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    // Waits for the answer, 3000 ms at most, and the calling thread stands still meanwhile. The
    // bus is told not to start a file manager for this; if none is running under that name, the
    // call fails and the folder is opened below.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
        &error);
    g_object_unref(bus);
    if (answer) {
      g_variant_unref(answer);
      g_free(uri);
      return {};
    }
  }
  orlavo::log(orlavo::LogLevel::Info, kShellLogTarget,
             fmt::format("No file manager showed the saved file ({}); opening its folder",
                         error ? error->message : "no session bus"));
  g_clear_error(&error);
  g_free(uri);
  // For /home/pictures/a.png this gives /home/pictures, which open_file hands to the default
  // application for folders.
  gchar* folder = g_path_get_dirname(path.c_str());
  auto opened = open_file(folder);
  g_free(folder);
  return opened;
}

// GTK's About window over the main window: the program, its version and site,
// the licence text (the About window's License button), and a section for
// each kind of library it is built on. One at a time; closing it destroys it.
void GtkPlatform::show_about() {
  if (about_dialog_) {
    gtk_window_present(GTK_WINDOW(about_dialog_));
    return;
  }
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, about_.program_name.c_str());
  gtk_about_dialog_set_version(about, about_.version.c_str());
  gtk_about_dialog_set_comments(about, about_.comments.c_str());
  gtk_about_dialog_set_website(about, about_.website.c_str());
  gtk_about_dialog_set_website_label(about, "Web site");
  gtk_about_dialog_set_copyright(about, about_.copyright.c_str());
  gtk_about_dialog_set_license_type(about, GTK_LICENSE_CUSTOM);
  gtk_about_dialog_set_license(about, about_.licence.c_str());
  // The licence keeps its own line breaks.
  gtk_about_dialog_set_wrap_license(about, FALSE);
  if (window_) {
    if (GdkPixbuf* icon = gtk_window_get_icon(GTK_WINDOW(window_))) {
      gtk_about_dialog_set_logo(about, icon);
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  for (const auto& [heading, lines] : about_.credits) {
    std::vector<const gchar*> names;
    for (const std::string& line : lines) {
      names.push_back(line.c_str());
    }
    // GTK reads the names up to a null pointer, so the list has to end with one.
    names.push_back(nullptr);
    gtk_about_dialog_add_credit_section(about, heading.c_str(), names.data());
  }
  about_dialog_ = dialog;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(shown));
                   }),
                   nullptr);
  // Clears the pointer however the window goes, by its own buttons or together with the main
  // window. A stale pointer would make the next show_about present a destroyed widget.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<GtkPlatform*>(data)->about_dialog_ = nullptr;
                   }),
                   this);
  gtk_widget_show(dialog);
}

// Adds the file to the desktop's shared list of recent files. A path that GLib cannot turn into a
// URI, such as a relative one, is left out silently.
void GtkPlatform::add_recent_file(const std::string& path) {
  if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
    gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
    g_free(uri);
  }
}

}  // namespace orlavo::shell::gtk
