#pragma once
// The program's side of the window "main": the page's requests go to the page
// server, menu choices and file drags go to the page as events.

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

 private:
  Platform& platform_;
  PageServer server_;
};

}  // namespace orlavo::shell
