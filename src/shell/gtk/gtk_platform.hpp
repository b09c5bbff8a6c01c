/*
 * Joins the abstract Platform interface to one GTK window. The program calls the public overrides,
 * while GTK and WebKit call the private static functions, which have the plain signatures that
 * signals need and get the object through their gpointer argument. open_window fills the pointers
 * and settings that both sides then share, so it comes before the calls that need a window.
 */
#pragma once
// The Linux platform: a GTK 3 window with a WebKitGTK web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "shell/gtk/shared_memory_blocks.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell::gtk {

// Signals and posted work hold the object's address, so it can be neither copied nor moved and has
// to outlive both.
class GtkPlatform final : public Platform {
 public:
  GtkPlatform() = default;
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;
  ~GtkPlatform() override;

  bool hand_over_to_running_instance(const std::string& application_id,
                                     const std::vector<std::string>& paths) override;
  orlavo::Result<void> open_window(const WindowSettings& settings, PlatformEvents& events) override;
  int run_event_loop() override;
  void run_on_event_thread(std::move_only_function<void()> work) override;
  void send_event_to_page(std::string_view name, std::string_view payload_json) override;
  void set_menu_bar(std::vector<MenuEntry> entries) override;
  void show_file_dialog(FileDialogRequest request,
                        std::move_only_function<void(std::optional<std::string>)> done) override;
  void show_message_dialog(MessageDialogRequest request, std::move_only_function<void(bool)> done) override;
  orlavo::Result<void> open_address(const std::string& address) override;
  orlavo::Result<void> open_file(const std::string& path) override;
  orlavo::Result<void> show_in_folder(const std::string& path) override;
  void add_recent_file(const std::string& path) override;
  // Empty until the view is first laid out. The value stays after the window is destroyed, so the
  // last size can still be read once the loop has ended.
  std::optional<LogicalSize> last_page_area_size() const override { return page_area_size_; }
  void share_bytes_with_page(std::string token, std::span<const std::uint8_t> bytes, const bridge::ByteBlock* block,
                             std::move_only_function<void(bool)> done) override;
  bridge::ByteBlocks* page_byte_blocks() override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer platform);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer platform);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer platform);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer platform);
  static void on_view_close(WebKitWebView* view, gpointer platform);
  static void on_view_title(WebKitWebView* view, GParamSpec* property, gpointer platform);
  static void on_window_destroy(GtkWidget* window, gpointer platform);
  void show_about();
  static void on_view_size_allocate(GtkWidget* view, GdkRectangle* allocation, gpointer platform);
  static void on_application_activate(GApplication* application, gpointer platform);
  static void on_application_open(GApplication* application, GFile** files, gint count, gchar* hint,
                                  gpointer platform);

  void apply_size_limits();
  void open_external_address(const std::string& address);

  // Borrowed from the caller of open_window, never freed here.
  PlatformEvents* events_ = nullptr;
  GtkApplication* application_ = nullptr;  // registered on the session bus; null without one
  std::string page_origin_;
  std::string window_title_;  // the title when the page names nothing
  LogicalSize maximum_inner_size_;
  AboutInfo about_;
  // Null while no About window is open, which keeps it to one at a time.
  GtkWidget* about_dialog_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;    // a vertical box: the menu bar, then the view
  GtkWidget* menu_bar_ = nullptr;  // none until the page installs its menu
  // An owned reference, released by the destructor, unlike the view and the widgets.
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::optional<LogicalSize> page_area_size_;
  // Atomic because share_bytes_with_page reads it on its caller's thread, which need not be the
  // event thread where open_window set it.
  std::atomic<bool> shared_bytes_available_ = false;
  SharedMemoryBlocks shared_blocks_;
};

}  // namespace orlavo::shell::gtk
