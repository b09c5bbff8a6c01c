#pragma once
// What the program needs of the operating system's window and web view: one
// window hosting one web view, a custom scheme that answers the page's
// requests, native dialogs, an opener, a menu bar, file drops and a fast way
// to hand large byte bodies to the page. One backend folder implements it
// (src/shell/gtk/ on Linux); nothing outside that folder includes a GUI
// toolkit. docs/platform.md describes what a further backend implements.
//
// Threads: the platform has one event thread, the thread that called
// create_platform(). Everything below runs there unless it says "any thread";
// the callbacks a backend makes also run there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "bridge/byte_blocks.hpp"

namespace orlavo::shell {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// What the About window shows: the program, its version and web site, its
// licence text in full, and the libraries it is built on with their licences
// (each section a heading and its lines).
struct AboutInfo {
  std::string program_name;
  std::string version;
  std::string comments;
  std::string website;
  std::string copyright;
  std::string licence;
  std::vector<std::pair<std::string, std::vector<std::string>>> credits;
};

// The one window and the page it opens with. Sizes are of the page area, in
// logical pixels; a menu bar comes on top of them.
struct WindowSettings {
  std::string label;          // "main"
  std::string title;          // "Orlavo"
  std::string scheme;         // the custom scheme that serves the page: "orlavo"
  std::string start_address;  // "orlavo://localhost/"
  LogicalSize inner_size;
  LogicalSize minimum_inner_size;
  LogicalSize maximum_inner_size;
  bool resizable = true;
  std::span<const std::uint8_t> icon_rgba;  // icon_size.width * icon_size.height * 4 bytes
  LogicalSize icon_size;
  std::vector<std::string> page_scripts;  // run at the start of every page, in order
  AboutInfo about;                        // for the menu's "about" role
};

// A request of the web view to the custom scheme.
struct PageRequest {
  std::string method;        // "GET", "POST", ...
  std::string host;          // "localhost"
  std::string path;          // path part of the address, still percent-encoded
  std::string page_address;  // the address of the page the web view shows
  std::string content_type;  // of the body; empty when none was sent
  std::vector<std::uint8_t> body;
};

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // sent besides Content-Type
  std::vector<std::uint8_t> body;
};

// Answers one PageRequest, exactly once, from any thread.
using RespondToPage = std::move_only_function<void(PageResponse)>;

enum class DragPhase { Enter, Over, Drop, Leave };

// Files dragged from another application over the page. Enter and Drop carry
// the paths; position is in logical pixels from the page's top left corner.
struct DragEvent {
  DragPhase phase = DragPhase::Over;
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};

// An entry of the menu bar: a submenu when it has children, else an item whose
// id is reported when chosen.
// What an item does that the window does itself, without asking the page.
// quit: the window closes; about: the About window opens.
enum class MenuRole { None, Quit, About };

struct MenuEntry {
  std::string id;
  std::string text;  // "_" marks the mnemonic letter, "__" is a plain underscore
  std::vector<MenuEntry> children;
  bool is_submenu = false;
  // A key that activates the item from anywhere in the window: modifiers in
  // angle brackets and a key name ("<Control>o", "F1"); empty for none.
  std::string accelerator;
  MenuRole role = MenuRole::None;
};

enum class FileDialogKind { Open, Save };

// Files whose extension is one of `extensions` (without dot), in any letter case.
struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::vector<FileDialogFilter> filters;  // the first is chosen when the dialog opens
  std::string folder;  // where the dialog opens when it is a folder; empty: the system's choice
  std::string name;    // Save: the proposed file name; empty: none
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogRequest {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

// What the program does with what happens in the window.
class PlatformEvents {
 public:
  virtual ~PlatformEvents() = default;
  virtual void page_request(PageRequest request, RespondToPage respond) = 0;
  virtual void menu_item_chosen(const std::string& id) = 0;
  virtual void files_dragged(const DragEvent& event) = 0;
  // Another start of the program asked this one to open `paths` (see
  // Platform::hand_over_to_running_instance); the window has been raised.
  virtual void files_opened(const std::vector<std::string>& paths) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates the window and its web view, registers the scheme and starts
  // loading start_address. `events` must outlive the platform.
  virtual orlavo::Result<void> open_window(const WindowSettings& settings, PlatformEvents& events) = 0;
  // Makes this process the program's one instance on the desktop session,
  // known by `application_id`. When another instance already runs there, hands
  // it `paths` (none: it only raises its window) and answers true: this process
  // has nothing more to do. False when this process is the one, also when
  // there is no session to share or the backend has no such thing.
  virtual bool hand_over_to_running_instance(const std::string& /*application_id*/,
                                             const std::vector<std::string>& /*paths*/) {
    return false;
  }
  // Runs until the window is closed; answers the exit status (0).
  virtual int run_event_loop() = 0;

  // Any thread: runs `work` on the event thread soon.
  virtual void run_on_event_thread(std::move_only_function<void()> work) = 0;

  // Calls window.__orlavoEvent(name, payload) in the page; payload is JSON text.
  virtual void send_event_to_page(std::string_view name, std::string_view payload_json) = 0;

  // Replaces the window's menu bar; an empty list removes it.
  virtual void set_menu_bar(std::vector<MenuEntry> entries) = 0;

  // Shows a dialog without owner window and calls `done` with the chosen path,
  // or nothing when it was dismissed. The window keeps working meanwhile.
  virtual void show_file_dialog(FileDialogRequest request,
                                std::move_only_function<void(std::optional<std::string>)> done) = 0;
  // Calls `done` with true for OK or Yes, false otherwise.
  virtual void show_message_dialog(MessageDialogRequest request, std::move_only_function<void(bool)> done) = 0;

  // Hand an address or a file to the system's default handler. Any thread.
  virtual orlavo::Result<void> open_address(const std::string& address) = 0;
  virtual orlavo::Result<void> open_file(const std::string& path) = 0;

  // Event thread. Shows the file in the desktop's file manager, selected;
  // where there is none to ask, opens its folder. A window without either
  // refuses.
  virtual orlavo::Result<void> show_in_folder(const std::string& path) {
    return std::unexpected(orlavo::general_failure("No file manager to show " + path + " in"));
  }
  // Event thread. Puts an opened or saved file among the desktop's recent files.
  virtual void add_recent_file(const std::string& /*path*/) {}

  // The page area's size as last laid out (logical pixels); also after the
  // window has closed. Nothing before it was first shown.
  virtual std::optional<LogicalSize> last_page_area_size() const { return std::nullopt; }

  // Any thread. Hands `bytes` to the page, where window.__orlavoShared.take(token)
  // resolves with them as an ArrayBuffer, and calls `done` on the event thread:
  // true once they have arrived, false when this way is not available (the
  // caller then sends them in the response body). `bytes` must stay valid
  // until `done` runs. `block`, when not null, is the block of
  // page_byte_blocks() that holds them: handed over without a copy.
  virtual void share_bytes_with_page(std::string token, std::span<const std::uint8_t> bytes,
                                     const bridge::ByteBlock* block, std::move_only_function<void(bool)> done) = 0;

  // Any thread. Blocks that share_bytes_with_page hands to the page without
  // copying them; nullptr when the platform has none (byte answers are then
  // written on the heap and copied).
  virtual bridge::ByteBlocks* page_byte_blocks() { return nullptr; }
};

// The backend's platform. Called once, on the thread that becomes the event
// thread, before anything else of the window system is used; the backend also
// routes its toolkit's own log records into the process-wide logger from here.
orlavo::Result<std::unique_ptr<Platform>> create_platform();

}  // namespace orlavo::shell
