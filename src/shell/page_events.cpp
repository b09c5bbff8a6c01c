/*
 * Translates window events into an event name and a JSON text for the page.
 */
#include "shell/page_events.hpp"

#include <nlohmann/json.hpp>

namespace orlavo::shell {

namespace {

std::string dump(const nlohmann::json& value) {
  // File names may hold bytes that are not UTF-8. By default dump throws on them; the replace
  // handler writes U+FFFD instead.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

PageEvent drag_page_event(const DragEvent& event) {
  const nlohmann::json position = {{"x", event.x}, {"y", event.y}};
  switch (event.phase) {
    case DragPhase::Enter:
      return {"drag-enter", dump({{"paths", event.paths}, {"position", position}})};
    case DragPhase::Over:
      return {"drag-over", dump({{"position", position}})};
    case DragPhase::Drop:
      return {"drag-drop", dump({{"paths", event.paths}, {"position", position}})};
    case DragPhase::Leave:
      break;
  }
  // Leave breaks out of the switch to arrive here.
  return {"drag-leave", "null"};
}

PageEvent menu_page_event(std::string_view item_id) { return {"menu", dump({{"id", item_id}})}; }

}  // namespace orlavo::shell
