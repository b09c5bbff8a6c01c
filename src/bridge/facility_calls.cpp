/*
 * Answers a facility call in a fixed order: permission first, then the choice of a handler by
 * name, then the arguments, then the work. Each handler owns the Call and answers through its
 * responder: directly when the arguments are refused or the work is done here, or through the
 * callback of answer_through when the window's facilities do the work. Bad arguments and ungranted
 * names become rejection answers, while a target outside the opener's scope becomes a failure
 * answer.
 */
#include "bridge/facility_calls.hpp"

#include <fmt/format.h>

#include "bridge/argument_reader.hpp"
#include "base/logger.hpp"
#include "bridge/policy/opener_scope.hpp"
#include "bridge/policy/page_log.hpp"
#include "bridge/policy/permission_table.hpp"

namespace orlavo::bridge {

namespace {

constexpr std::string_view kExpectLogLevel = "a log level from 1 to 5";
constexpr std::string_view kExpectTextMap = "an object of strings";

// The responder moves into the callback, so the duty to answer goes with it and the call that made
// it must not answer any more. The lambda is mutable because answering works on the captured
// responder.
FacilityAnswer answer_through(Responder responder) {
  return [responder = std::move(responder)](FacilityOutcome outcome) mutable {
    if (outcome) {
      // With the replace handler, invalid UTF-8 in a facility's result becomes the replacement
      // character; the default handler would throw and leave the call unanswered.
      responder.answer(json_answer(outcome->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    } else {
      responder.answer(failure_answer(outcome.error()));
    }
  };
}

Decoded<orlavo::LogLevel> read_level(const ArgumentReader& arguments) {
  const auto value = arguments.member("level");
  if (!value) {
    return std::unexpected(value.error());
  }
  const nlohmann::json& level = **value;
  if (level.is_number_integer()) {  // signed or unsigned, never a fraction
    // A negative number is read as 0, for which page_log_level has no level, so -3 is refused as
    // out of range just like 0 or 6.
    const auto number = level.is_number_unsigned() ? level.get<std::uint64_t>() : 0;
    if (const auto mapped = bridge::page_log_level(number)) {
      return *mapped;
    }
    return std::unexpected(arguments.reject("level", out_of_range(kExpectLogLevel, level)));
  }
  return std::unexpected(arguments.reject("level", wrong_type(kExpectLogLevel, level)));
}

template <class T, class Convert>
Decoded<std::optional<T>> read_optional(const ArgumentReader& arguments, std::string_view key, Convert convert) {
  // No value under the key is a success holding an empty optional; a value that does not convert
  // is an error naming the key, never silently dropped.
  const nlohmann::json* value = arguments.optional_member(key);
  if (!value) {
    return std::optional<T>{};
  }
  auto converted = convert(*value);
  if (!converted) {
    return std::unexpected(arguments.reject(key, converted.error()));
  }
  return std::optional<T>{std::move(*converted)};
}

std::expected<std::map<std::string, std::string>, std::string> json_to_text_map(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(wrong_type(kExpectTextMap, value));
  }
  std::map<std::string, std::string> map;
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) {
      // The first member that is not a string ends the conversion, and its key goes into the
      // message so that the page can tell which one was wrong.
      return std::unexpected(fmt::format("member \"{}\": {}", key, wrong_type("a string", member)));
    }
    map.emplace(key, member.get<std::string>());
  }
  return map;
}

// Fields are read one after another and the first bad one decides the error, so a message with
// several mistakes reports only the earliest in this order.
Decoded<bridge::PageLogMessage> read_page_log_message(const ArgumentReader& arguments) {
  const auto level = read_level(arguments);
  if (!level) {
    return std::unexpected(level.error());
  }
  auto message = arguments.text("message");
  if (!message) {
    return std::unexpected(message.error());
  }
  auto location = read_optional<std::string>(arguments, "location", json_to_text);
  if (!location) {
    return std::unexpected(location.error());
  }
  auto file = read_optional<std::string>(arguments, "file", json_to_text);
  if (!file) {
    return std::unexpected(file.error());
  }
  const auto line = read_optional<std::uint32_t>(arguments, "line", json_to_u32);
  if (!line) {
    return std::unexpected(line.error());
  }
  auto key_values = read_optional<std::map<std::string, std::string>>(arguments, "keyValues", json_to_text_map);
  if (!key_values) {
    return std::unexpected(key_values.error());
  }
  // Missing key values become an empty map, the same as an empty object from the page.
  return bridge::PageLogMessage{.level = *level,
                               .message = std::move(*message),
                               .location = std::move(*location),
                               .file = std::move(*file),
                               .line = *line,
                               .key_values = key_values->value_or(std::map<std::string, std::string>{})};
}

void log_from_page(Call call) {
  const ArgumentReader arguments(call.name, call.arguments);
  auto message = read_page_log_message(arguments);
  if (!message) {
    call.responder.answer(rejection_answer(message.error().text));
    return;
  }
  orlavo::log_record(bridge::page_log_record(std::move(*message)));
  call.responder.answer(json_answer("null"));
}

// The opener checks its own argument against its scope.
void open_from_page(Call call, WindowFacilities& facilities) {
  // Only the two opener operations are routed here, so a name that is not the address one means a
  // path.
  const bool address = call.name == kOpenAddressOperation;
  const ArgumentReader arguments(call.name, call.arguments);
  auto target = arguments.text(address ? "url" : "path");
  if (!target) {
    call.responder.answer(rejection_answer(target.error().text));
    return;
  }
  // The scope is checked on the very string handed to the facilities below, before anything is
  // opened.
  if (address ? !bridge::opener_allows_address(*target) : !bridge::opener_allows_path(*target)) {
    call.responder.answer(failure_answer(orlavo::general_failure(
        fmt::format("Not allowed to open {} {}: it is outside the opener's scope", address ? "address" : "path",
                    *target))));
    return;
  }
  if (address) {
    facilities.open_address(*target, answer_through(std::move(call.responder)));
  } else {
    facilities.open_file(*target, answer_through(std::move(call.responder)));
  }
}

void run_window_operation(Call call, WindowFacilities& facilities) {
  const ArgumentReader arguments(call.name, call.arguments);
  const auto whole = arguments.whole();
  if (!whole) {
    call.responder.answer(rejection_answer(whole.error().text));
    return;
  }
  // Only the responder is moved out of the call; its name and arguments are still being passed on
  // in this same expression.
  facilities.run(call.name, **whole, answer_through(std::move(call.responder)));
}

}  // namespace

// Tests the prefix alone: a name such as "plugin:x", without a bar, counts as a facility call and
// is then refused by check_permission.
bool is_facility_call(std::string_view name) { return name.starts_with("plugin:"); }

void run_facility_call(Call call, WindowFacilities& facilities) {
  const bridge::Caller caller{call.window_label, call.origin};
  // Comes before any argument is read, so an ungranted call gets the ACL text even when its
  // arguments are malformed. Only the presence of a permission counts here; the opener applies its
  // scope itself in open_from_page.
  if (!bridge::check_permission(call.name, caller)) {
    call.responder.answer(rejection_answer(bridge::acl_refusal(call.name)));
    return;
  }
  if (call.name == kLogOperation) {
    log_from_page(std::move(call));
  } else if (call.name == kOpenAddressOperation || call.name == kOpenFileOperation) {
    open_from_page(std::move(call), facilities);
  } else if (is_window_operation(call.name)) {
    run_window_operation(std::move(call), facilities);
  } else {
    call.responder.answer(rejection_answer(bridge::acl_refusal(call.name)));
  }
}

}  // namespace orlavo::bridge
