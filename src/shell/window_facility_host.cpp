/*
 * Answers the page's plugin calls for dialogs, events, menus, settings and the desktop. A call
 * enters through run, hops to the platform's event thread with its own copy of the operation name,
 * and run_here picks the handler by that name. Handlers read their arguments first and answer with
 * the refusal if that fails, so the platform or the store is touched only with values that passed.
 * The answer is moved along the chosen path and given once, null meaning done with nothing to
 * report. Menus live in a map between the call that makes one and the call that installs it.
 */
#include "shell/window_facility_host.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "bridge/argument_reader.hpp"
#include "bridge/policy/opener_scope.hpp"
#include "bleed/formats/source_policy.hpp"
#include "shell/menu_description.hpp"

namespace orlavo::shell {

namespace {

// The window's refusals are failures of the facility, worded by the bridge's reader.
orlavo::Failure refused(const bridge::Rejection& rejection) { return orlavo::general_failure(rejection.text); }

constexpr std::string_view kExpectText = "expected a string";

// An optional text member: absent or null give nothing.
orlavo::Result<std::optional<std::string>> optional_text(const bridge::ArgumentReader& arguments,
                                                        std::string_view key) {
  const nlohmann::json* value = arguments.optional_member(key);
  if (value == nullptr) {
    return std::optional<std::string>{};
  }
  if (!value->is_string()) {
    return std::unexpected(refused(arguments.reject(key, kExpectText)));
  }
  return std::optional<std::string>{value->get<std::string>()};
}

// Builds on optional_text, so a missing member and one of the wrong type are refused with the same
// words. An empty string counts as present and passes.
orlavo::Result<std::string> required_text(const bridge::ArgumentReader& arguments, std::string_view key) {
  auto text = optional_text(arguments, key);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (!*text) {
    return std::unexpected(refused(arguments.reject(key, kExpectText)));
  }
  // The outer star opens the Result, the inner one the optional; both were checked above.
  return std::move(**text);
}

orlavo::Result<MessageDialogRequest> read_message_request(const std::string& operation,
                                                         const bridge::ArgumentReader& arguments) {
  MessageDialogRequest request;
  auto message = required_text(arguments, "message");
  auto title = optional_text(arguments, "title");
  auto kind = optional_text(arguments, "kind");
  auto ok_label = optional_text(arguments, "okLabel");
  auto cancel_label = optional_text(arguments, "cancelLabel");
  // The four optional texts share one type and can be checked in a loop; message has another type
  // and is checked after them. With {"title": 5} and no message, the page is therefore told about
  // title, not message.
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
  // Without a kind the request keeps its default. The match is exact, so "Warning" is refused.
  if (*kind) {
    if (**kind == "warning") {
      request.kind = MessageKind::Warning;
    } else if (**kind == "error") {
      request.kind = MessageKind::Error;
    } else if (**kind == "info") {
      request.kind = MessageKind::Info;
    } else {
      return std::unexpected(refused(arguments.reject("kind", "expected \"info\", \"warning\" or \"error\"")));
    }
  }
  // Other operations keep the default buttons, which show_message compares with Ok to decide
  // whether there is a yes or no to report.
  if (operation == "plugin:dialog|ask") {
    request.buttons = MessageButtons::YesNo;
  } else if (operation == "plugin:dialog|confirm") {
    request.buttons = MessageButtons::OkCancel;
  }
  return request;
}

// emit_to's target: a window label, or {"kind": ..., "label": ...}.
std::optional<std::string> target_label(const bridge::ArgumentReader& arguments) {
  const nlohmann::json* target = arguments.optional_member("target");
  if (target == nullptr) {
    return std::nullopt;
  }
  if (target->is_string()) {
    return target->get<std::string>();
  }
  if (target->is_object()) {
    // Only label is read from the object; kind plays no part. An object without a string label
    // falls through to nothing, which emit turns into a refusal.
    if (const auto label = target->find("label"); label != target->end() && label->is_string()) {
      return label->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

// The name is copied and the payload turned into text before the hop, because the caller's view
// and reference may be gone when the task runs. The task holds a bare this, so the host must
// outlive what it has queued.
void WindowFacilityHost::send_event(std::string_view name, const nlohmann::json& payload) {
  platform_.run_on_event_thread(
      [this, name = std::string(name), text = payload.dump()] { platform_.send_event_to_page(name, text); });
}

void WindowFacilityHost::run(std::string_view operation, const nlohmann::json& arguments,
                             bridge::FacilityAnswer answer) {
  // The lambda is mutable because it moves the answer out, so it can serve for one run only.
  platform_.run_on_event_thread(
      [this, operation = std::string(operation), arguments = bridge::ArgumentReader(operation, arguments),
       answer = std::move(answer)]() mutable { run_here(operation, arguments, std::move(answer)); });
}

void WindowFacilityHost::open_address(const std::string& address, bridge::FacilityAnswer answer) {
  auto opened = platform_.open_address(address);
  // FacilityOutcome is spelled out so that both arms of the conditional have a type in common; a
  // bare nullptr and an unexpected have none.
  answer(opened ? bridge::FacilityOutcome(nullptr) : std::unexpected(opened.error()));
}

void WindowFacilityHost::open_file(const std::string& path, bridge::FacilityAnswer answer) {
  auto opened = platform_.open_file(path);
  answer(opened ? bridge::FacilityOutcome(nullptr) : std::unexpected(opened.error()));
}

void WindowFacilityHost::run_here(const std::string& operation, const bridge::ArgumentReader& arguments,
                                  bridge::FacilityAnswer answer) {
  // Checked once here for all operations, so the handlers below can look up members knowing that
  // the arguments are an object.
  const auto whole = arguments.whole();
  if (!whole) {
    answer(std::unexpected(refused(whole.error())));
    return;
  }
  if (!(*whole)->is_object()) {
    answer(std::unexpected(refused(arguments.reject_whole("expected an object"))));
    return;
  }
  if (operation.starts_with("plugin:dialog|")) {
    show_message(operation, arguments, std::move(answer));
  } else if (operation == "plugin:event|listen" || operation == "plugin:event|unlisten") {
    // The page keeps its own listeners; every event goes to the page.
    auto event = required_text(arguments, "event");
    // The subscription is answered before page_listens_ is told, so that whatever the listener
    // sends in response follows the confirmation. An unlisten is only checked for its event name
    // and changes nothing here.
    answer(event ? bridge::FacilityOutcome(nullptr) : std::unexpected(event.error()));
    if (event && operation == "plugin:event|listen" && page_listens_) {
      page_listens_(*event);
    }
  } else if (operation == "plugin:event|emit" || operation == "plugin:event|emit_to") {
    emit(operation, arguments, std::move(answer));
  } else if (operation == "plugin:opener|reveal_item_in_dir") {
    show_in_folder(arguments, std::move(answer));
  } else if (operation == "plugin:recent|add") {
    add_recent(arguments, std::move(answer));
  } else if (operation == "plugin:settings|load") {
    load_settings(std::move(answer));
  } else if (operation == "plugin:settings|save") {
    save_settings(arguments, std::move(answer));
  } else if (operation == "plugin:settings|limits") {
    answer(source_limits_json(settings_ ? settings_->source_limits() : SourceLimitSettings{}));
  } else if (operation == "plugin:settings|set_limits") {
    set_source_limits(arguments, std::move(answer));
  } else if (operation == "plugin:menu|new") {
    // The menu reader takes the whole object, not single members, hence the raw JSON in place of
    // the reader.
    new_menu(**whole, std::move(answer));
  } else if (operation == "plugin:menu|set_as_app_menu" || operation == "plugin:menu|set_as_window_menu") {
    install_menu(arguments, std::move(answer));
  } else {
    answer(std::unexpected(
        orlavo::general_failure(fmt::format("The operation {} is not offered by this window", operation))));
  }
}

void WindowFacilityHost::show_message(const std::string& operation, const bridge::ArgumentReader& arguments,
                                      bridge::FacilityAnswer answer) {
  auto request = read_message_request(operation, arguments);
  if (!request) {
    answer(std::unexpected(request.error()));
    return;
  }
  // Taken before the request is moved into the platform call. It decides the answer's shape: true
  // or false for ask and confirm, null for a plain message.
  const bool has_answer = request->buttons != MessageButtons::Ok;
  platform_.show_message_dialog(std::move(*request), [has_answer, answer = std::move(answer)](bool accepted) mutable {
    answer(has_answer ? nlohmann::json(accepted) : nlohmann::json(nullptr));
  });
}

void WindowFacilityHost::show_in_folder(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer) {
  auto path = required_text(arguments, "path");
  if (!path) {
    answer(std::unexpected(path.error()));
    return;
  }
  // Tested before the platform call, so a path outside the scope never reaches the desktop.
  if (!bridge::opener_allows_path(*path)) {
    answer(std::unexpected(orlavo::general_failure(
        fmt::format("Not allowed to show {} in its folder: it is outside the opener's scope", *path))));
    return;
  }
  auto shown = platform_.show_in_folder(*path);
  answer(shown ? bridge::FacilityOutcome(nullptr) : std::unexpected(shown.error()));
}

// Only a file that exists, named by its absolute path: the page cannot fill
// the desktop's list with made-up entries.
void WindowFacilityHost::add_recent(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer) {
  auto path = required_text(arguments, "path");
  if (!path) {
    answer(std::unexpected(path.error()));
    return;
  }
  // With an error_code the file test returns false where it would otherwise throw, so a missing or
  // unreadable path gets the same refusal as a directory. Links are followed: one that leads to a
  // regular file passes.
  std::error_code error;
  if (!path->starts_with('/') || !std::filesystem::is_regular_file(*path, error)) {
    answer(std::unexpected(orlavo::general_failure(fmt::format("{} is not a file", *path))));
    return;
  }
  platform_.add_recent_file(*path);
  answer(nullptr);
}

// The page's own part of the settings file; the page checks each value itself.
void WindowFacilityHost::load_settings(bridge::FacilityAnswer answer) {
  // Without a store the page still gets a choices object, an empty one, so the answer keeps its
  // shape.
  nlohmann::json loaded{{"choices", settings_ ? settings_->choices() : nlohmann::json::object()}};
  // A damaged file set aside at the start is said once, to the first page that asks.
  if (const auto notice = settings_ ? settings_->take_set_aside_notice() : std::nullopt) {
    loaded["notice"] = *notice;
  }
  answer(std::move(loaded));
}

void WindowFacilityHost::save_settings(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer) {
  const auto choices = arguments.member("choices");
  if (!choices || *choices == nullptr || !acceptable_choices(**choices)) {
    answer(std::unexpected(refused(arguments.reject(
        "choices", fmt::format("expected an object of at most {} bytes and {} levels", kMaxChoicesBytes,
                               kMaxChoicesDepth)))));
    return;
  }
  // Reached only after the check above, so bad choices are refused even when there is no store to
  // keep them.
  if (!settings_) {
    answer(nullptr);
    return;
  }
  auto remembered = settings_->remember_choices(**choices);
  answer(remembered ? bridge::FacilityOutcome(nullptr) : std::unexpected(remembered.error()));
}

// `maxPixels` and `maxSourceMemory` (bytes): each a whole number of 1 to
// kMaxLimitValue, or null for the built-in limit. Remembered, and the window's
// next reading uses them.
void WindowFacilityHost::set_source_limits(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer) {
  // Starts fresh on each call: sending only maxPixels does not carry over an earlier
  // maxSourceMemory.
  SourceLimitSettings limits;
  for (const auto& [key, value] : {std::pair{"maxPixels", &limits.max_pixels},
                                   std::pair{"maxSourceMemory", &limits.max_source_bytes}}) {
    const nlohmann::json* given = arguments.optional_member(key);
    if (given == nullptr || given->is_null()) {
      continue;
    }
    *value = limit_value(*given);
    if (!*value) {
      answer(std::unexpected(
          refused(arguments.reject(key, fmt::format("expected a whole number of 1 to {}, or null", kMaxLimitValue)))));
      // Nothing has been applied yet. With a valid maxPixels and "big" for maxSourceMemory,
      // neither limit changes.
      return;
    }
  }
  // Applied whether or not there is a store; without one the limits last only as long as the
  // program runs.
  bleed::set_default_source_limits(decode_limits_of(limits));
  if (settings_) {
    if (auto remembered = settings_->remember_source_limits(limits); !remembered) {
      answer(std::unexpected(remembered.error()));
      return;
    }
  }
  answer(source_limits_json(limits));
}

void WindowFacilityHost::emit(const std::string& operation, const bridge::ArgumentReader& arguments,
                              bridge::FacilityAnswer answer) {
  auto event = required_text(arguments, "event");
  if (!event) {
    answer(std::unexpected(event.error()));
    return;
  }
  if (operation == "plugin:event|emit_to") {
    const auto label = target_label(arguments);
    if (!label) {
      answer(std::unexpected(refused(arguments.reject("target", "expected a window label"))));
      return;
    }
    // A label other than this window's is a success, not a refusal, and no event is sent.
    if (*label != window_label_) {
      answer(nullptr);  // no such window: nobody listens
      return;
    }
  }
  const nlohmann::json* payload = arguments.optional_member("payload");
  // An event without a payload reaches the page with null as its payload.
  const nlohmann::json value = payload == nullptr ? nlohmann::json(nullptr) : *payload;
  // The first three arguments are dump's own defaults, given only to reach the fourth: invalid
  // UTF-8 is replaced where dump would otherwise throw.
  platform_.send_event_to_page(*event, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  answer(nullptr);
}

void WindowFacilityHost::new_menu(const nlohmann::json& arguments, bridge::FacilityAnswer answer) {
  auto entries = read_menu_description(arguments);
  if (!entries) {
    answer(std::unexpected(entries.error()));
    return;
  }
  // Taken only once the description has been read, so a refused menu uses up no id: the first good
  // one gets 1, the next 2.
  const std::uint32_t id = next_menu_id_++;
  menus_.emplace(id, std::move(*entries));
  answer(nlohmann::json{{"rid", id}});
}

void WindowFacilityHost::install_menu(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer) {
  const nlohmann::json* rid = arguments.optional_member("rid");
  // Only JSON's unsigned integers count: -1, 1.0 and "1" are all refused here, before the lookup.
  if (rid == nullptr || !rid->is_number_unsigned()) {
    // Both installs are refused in set_as_app_menu's name.
    const bridge::ArgumentReader app_menu("plugin:menu|set_as_app_menu", nlohmann::json::object());
    answer(std::unexpected(refused(app_menu.reject("rid", "expected a menu's resource id"))));
    return;
  }
  const auto menu = menus_.find(rid->get<std::uint32_t>());
  if (menu == menus_.end()) {
    answer(std::unexpected(orlavo::general_failure(fmt::format("No menu has the resource id {}", rid->dump()))));
    return;
  }
  // The menu stays in the map, so the same id can be installed again.
  platform_.set_menu_bar(menu->second);
  answer(nullptr);
}

}  // namespace orlavo::shell
