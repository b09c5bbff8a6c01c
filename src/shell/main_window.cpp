/*
 * Passes platform events on to the page, through the page server for requests and as named JSON
 * events for the rest. Files to open take the route of a drop: they wait in waiting_paths_ until
 * the page subscribes to "drag-drop" and then go out as one such event. After that subscription,
 * which page_takes_drops_ remembers, they are sent at once.
 */
#include "shell/main_window.hpp"

#include <utility>

#include "shell/page_events.hpp"
#include "bridge/policy/web_settings.hpp"

namespace orlavo::shell {

// The callback refers to the platform object itself, not to this parameter, so it outlives the
// constructor; the platform must outlive the window.
MainWindow::MainWindow(Platform& platform, const ApplicationContext& context, PageServer::Dispatch dispatch)
    : platform_(platform),
      server_(context.assets, std::string(bridge::kPageOrigin), context.main_window.label, std::move(dispatch),
              [&platform](std::string token, std::span<const std::uint8_t> bytes, const bridge::ByteBlock* block,
                          std::move_only_function<void(bool)> done) {
                platform.share_bytes_with_page(std::move(token), bytes, block, std::move(done));
              }) {}

void MainWindow::page_request(PageRequest request, RespondToPage respond) {
  server_.serve(std::move(request), std::move(respond));
}

void MainWindow::menu_item_chosen(const std::string& id) {
  const PageEvent event = menu_page_event(id);
  platform_.send_event_to_page(event.name, event.payload_json);
}

void MainWindow::files_dragged(const DragEvent& event) {
  const PageEvent page_event = drag_page_event(event);
  platform_.send_event_to_page(page_event.name, page_event.payload_json);
}

void MainWindow::files_opened(const std::vector<std::string>& paths) { open_files(paths); }

void MainWindow::open_files(std::vector<std::string> paths) {
  if (paths.empty()) {
    return;
  }
  if (page_takes_drops_) {
    send_drop(paths);
  } else {
    waiting_paths_ = std::move(paths);  // the last request wins, as the last drop would
  }
}

void MainWindow::page_listens(std::string_view name) {
  // Later subscriptions find nothing to do, since open_files no longer stores paths by then.
  if (name != "drag-drop" || page_takes_drops_) {
    return;
  }
  page_takes_drops_ = true;
  if (!waiting_paths_.empty()) {
    // The exchange empties the member before the event goes out, so the waiting paths are sent
    // once.
    send_drop(std::exchange(waiting_paths_, {}));
  }
}

// Exactly what a drop on the page sends; the page checks and loads it as any drop.
void MainWindow::send_drop(const std::vector<std::string>& paths) {
  DragEvent drop;
  drop.phase = DragPhase::Drop;
  drop.paths = paths;
  const PageEvent event = drag_page_event(drop);
  platform_.send_event_to_page(event.name, event.payload_json);
}

}  // namespace orlavo::shell
