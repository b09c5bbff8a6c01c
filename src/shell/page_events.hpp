#pragma once
// Events the window sends to the page with window.__orlavoEvent(name, payload).

#include <string>
#include <string_view>

#include "shell/platform.hpp"

namespace orlavo::shell {

struct PageEvent {
  std::string name;
  std::string payload_json;
};

// "drag-enter" {"paths", "position"}, "drag-over" {"position"},
// "drag-drop" {"paths", "position"}, "drag-leave" null.
PageEvent drag_page_event(const DragEvent& event);

// "menu" {"id"}.
PageEvent menu_page_event(std::string_view item_id);

}  // namespace orlavo::shell
