#include "shell/window_facility_host.hpp"

#include <fmt/format.h>

#include "shell/menu_description.hpp"

namespace orlavo::shell {

namespace {

orlavo::Failure bad_argument(std::string_view operation, std::string_view key, std::string_view expected) {
  return orlavo::general_failure(fmt::format("invalid args `{}` for command `{}`: expected {}", key, operation, expected));
}

// An optional text member: absent or null give nothing.
orlavo::Result<std::optional<std::string>> optional_text(std::string_view operation, const nlohmann::json& arguments,
                                                        std::string_view key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || found->is_null()) {
    return std::optional<std::string>{};
  }
  if (!found->is_string()) {
    return std::unexpected(bad_argument(operation, key, "a string"));
  }
  return std::optional<std::string>{found->get<std::string>()};
}

orlavo::Result<std::string> required_text(std::string_view operation, const nlohmann::json& arguments,
                                         std::string_view key) {
  auto text = optional_text(operation, arguments, key);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (!*text) {
    return std::unexpected(bad_argument(operation, key, "a string"));
  }
  return std::move(**text);
}

orlavo::Result<MessageDialogRequest> read_message_request(const std::string& operation,
                                                         const nlohmann::json& arguments) {
  MessageDialogRequest request;
  auto message = required_text(operation, arguments, "message");
  auto title = optional_text(operation, arguments, "title");
  auto kind = optional_text(operation, arguments, "kind");
  auto ok_label = optional_text(operation, arguments, "okLabel");
  auto cancel_label = optional_text(operation, arguments, "cancelLabel");
  for (const auto* failed : {&title, &kind, &ok_label, &cancel_label}) {
    if (!*failed) {
      return std::unexpected(failed->error());
    }
  }
  if (!message) {
    return std::unexpected(message.error());
  }
  request.message = std::move(*message);
  request.title = std::move(*title);
  request.ok_label = std::move(*ok_label);
  request.cancel_label = std::move(*cancel_label);
  if (*kind) {
    if (**kind == "warning") {
      request.kind = MessageKind::Warning;
    } else if (**kind == "error") {
      request.kind = MessageKind::Error;
    } else if (**kind == "info") {
      request.kind = MessageKind::Info;
    } else {
      return std::unexpected(bad_argument(operation, "kind", "\"info\", \"warning\" or \"error\""));
    }
  }
  if (operation == "plugin:dialog|ask") {
    request.buttons = MessageButtons::YesNo;
  } else if (operation == "plugin:dialog|confirm") {
    request.buttons = MessageButtons::OkCancel;
  }
  return request;
}

// emit_to's target: a window label, or {"kind": ..., "label": ...}.
std::optional<std::string> target_label(const nlohmann::json& arguments) {
  const auto target = arguments.find("target");
  if (target == arguments.end()) {
    return std::nullopt;
  }
  if (target->is_string()) {
    return target->get<std::string>();
  }
  if (target->is_object()) {
    if (const auto label = target->find("label"); label != target->end() && label->is_string()) {
      return label->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

void WindowFacilityHost::run(std::string_view operation, const nlohmann::json& arguments,
                             bridge::FacilityAnswer answer) {
  platform_.run_on_event_thread(
      [this, operation = std::string(operation), arguments, answer = std::move(answer)]() mutable {
        run_here(operation, arguments, std::move(answer));
      });
}

void WindowFacilityHost::open_address(const std::string& address, bridge::FacilityAnswer answer) {
  auto opened = platform_.open_address(address);
  answer(opened ? bridge::FacilityOutcome(nullptr) : std::unexpected(opened.error()));
}

void WindowFacilityHost::open_file(const std::string& path, bridge::FacilityAnswer answer) {
  auto opened = platform_.open_file(path);
  answer(opened ? bridge::FacilityOutcome(nullptr) : std::unexpected(opened.error()));
}

void WindowFacilityHost::run_here(const std::string& operation, const nlohmann::json& arguments,
                                  bridge::FacilityAnswer answer) {
  if (!arguments.is_object()) {
    answer(std::unexpected(orlavo::general_failure(
        fmt::format("invalid args for command `{}`: expected an object", operation))));
    return;
  }
  if (operation.starts_with("plugin:dialog|")) {
    show_message(operation, arguments, std::move(answer));
  } else if (operation == "plugin:event|listen" || operation == "plugin:event|unlisten") {
    // The page keeps its own listeners; every event goes to the page.
    auto event = required_text(operation, arguments, "event");
    answer(event ? bridge::FacilityOutcome(nullptr) : std::unexpected(event.error()));
  } else if (operation == "plugin:event|emit" || operation == "plugin:event|emit_to") {
    emit(operation, arguments, std::move(answer));
  } else if (operation == "plugin:menu|new") {
    new_menu(arguments, std::move(answer));
  } else if (operation == "plugin:menu|set_as_app_menu" || operation == "plugin:menu|set_as_window_menu") {
    install_menu(arguments, std::move(answer));
  } else {
    answer(std::unexpected(
        orlavo::general_failure(fmt::format("The operation {} is not offered by this window", operation))));
  }
}

void WindowFacilityHost::show_message(const std::string& operation, const nlohmann::json& arguments,
                                      bridge::FacilityAnswer answer) {
  auto request = read_message_request(operation, arguments);
  if (!request) {
    answer(std::unexpected(request.error()));
    return;
  }
  const bool has_answer = request->buttons != MessageButtons::Ok;
  platform_.show_message_dialog(std::move(*request), [has_answer, answer = std::move(answer)](bool accepted) mutable {
    answer(has_answer ? nlohmann::json(accepted) : nlohmann::json(nullptr));
  });
}

void WindowFacilityHost::emit(const std::string& operation, const nlohmann::json& arguments,
                              bridge::FacilityAnswer answer) {
  auto event = required_text(operation, arguments, "event");
  if (!event) {
    answer(std::unexpected(event.error()));
    return;
  }
  if (operation == "plugin:event|emit_to") {
    const auto label = target_label(arguments);
    if (!label) {
      answer(std::unexpected(bad_argument(operation, "target", "a window label")));
      return;
    }
    if (*label != window_label_) {
      answer(nullptr);  // no such window: nobody listens
      return;
    }
  }
  const auto payload = arguments.find("payload");
  const nlohmann::json value = payload == arguments.end() ? nlohmann::json(nullptr) : *payload;
  platform_.send_event_to_page(*event, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  answer(nullptr);
}

void WindowFacilityHost::new_menu(const nlohmann::json& arguments, bridge::FacilityAnswer answer) {
  auto entries = read_menu_description(arguments);
  if (!entries) {
    answer(std::unexpected(entries.error()));
    return;
  }
  const std::uint32_t id = next_menu_id_++;
  menus_.emplace(id, std::move(*entries));
  answer(nlohmann::json{{"rid", id}});
}

void WindowFacilityHost::install_menu(const nlohmann::json& arguments, bridge::FacilityAnswer answer) {
  const auto rid = arguments.find("rid");
  if (rid == arguments.end() || !rid->is_number_unsigned()) {
    answer(std::unexpected(bad_argument("plugin:menu|set_as_app_menu", "rid", "a menu's resource id")));
    return;
  }
  const auto menu = menus_.find(rid->get<std::uint32_t>());
  if (menu == menus_.end()) {
    answer(std::unexpected(orlavo::general_failure(fmt::format("No menu has the resource id {}", rid->dump()))));
    return;
  }
  platform_.set_menu_bar(menu->second);
  answer(nullptr);
}

}  // namespace orlavo::shell
