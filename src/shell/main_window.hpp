#pragma once
// The program's side of the window "main": the page's requests go to the page
// server, menu choices and file drags go to the page as events.

#include <string>
#include <string_view>
#include <vector>

#include "shell/application_context.hpp"
#include "shell/page_server.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

class MainWindow final : public PlatformEvents {
 public:
  MainWindow(Platform& platform, const ApplicationContext& context, PageServer::Dispatch dispatch);

  void page_request(PageRequest request, RespondToPage respond) override;
  void menu_item_chosen(const std::string& id) override;
  void files_dragged(const DragEvent& event) override;
  void files_opened(const std::vector<std::string>& paths) override;

  // The page learns of `paths` as of files dropped on it: at once when it
  // listens to drops, else as soon as it starts to (files named on the
  // command line arrive before the page has loaded).
  void open_files(std::vector<std::string> paths);
  // The page subscribed to the event `name`.
  void page_listens(std::string_view name);

 private:
  void send_drop(const std::vector<std::string>& paths);

  Platform& platform_;
  PageServer server_;
  bool page_takes_drops_ = false;
  std::vector<std::string> waiting_paths_;
};

}  // namespace orlavo::shell
