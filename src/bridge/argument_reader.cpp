/*
 * Turns the arguments of one call into typed values or a worded refusal. The constructor parses
 * the text once and keeps the outcome, good or bad, without reporting it. A failure surfaces when
 * a required key or the whole value is asked for. The typed readers go through one template that
 * fetches the member, runs a free conversion function on it and, when that fails, wraps the reason
 * with the key and the command name. The conversions know neither key nor command, so they also
 * work on a bare JSON value.
 */
#include "bridge/argument_reader.hpp"

#include "base/json_nesting.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace orlavo::bridge {

namespace {

constexpr std::string_view kExpectText = "a string";
constexpr std::string_view kExpectF32 = "a 32-bit float";
constexpr std::string_view kExpectU32 = "an unsigned 32-bit integer written without fraction or exponent";

// Compact, on one line. The replace handler matters: with nlohmann's default a string holding
// invalid UTF-8 would throw here, while a refusal is being worded.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string_view without_exception_tag(std::string_view message) {
  if (message.starts_with('[')) {
    if (const auto end = message.find("] "); end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
  }
  return message;
}

}  // namespace

// Scalars are shown with their value, strings in their JSON quotes. Arrays and objects are only
// named, which keeps a refusal short whatever the page sent.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "the boolean " + dump(value);
    case nlohmann::json::value_t::string: return "the string " + dump(value);
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "the number " + dump(value);
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: break;
  }
  return "an unreadable value";
}

std::string wrong_type(std::string_view expected, const nlohmann::json& value) {
  return fmt::format("expected {}, found {}", expected, describe_json_value(value));
}

std::string out_of_range(std::string_view expected, const nlohmann::json& value) {
  return fmt::format("expected {}, found {}, which is out of range", expected, describe_json_value(value));
}

std::expected<std::string, std::string> json_to_text(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::unexpected(wrong_type(kExpectText, value));
  }
  return value.get_ref<const std::string&>();
}

std::expected<float, std::string> json_to_f32(const nlohmann::json& value) {
  if (!value.is_number()) {
    return std::unexpected(wrong_type(kExpectF32, value));
  }
  // The range is checked in double, before the cast: 3.5e38 is finite as a double but above the
  // largest float, about 3.4e38, and casting it first would lose that difference.
  const double number = value.get<double>();
  // Beyond the largest float there is no 32-bit float to take (1e300 would
  // become infinity, and be refused later as if it were below 0): out of range.
  if (!std::isfinite(number) || std::abs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::unexpected(out_of_range(kExpectF32, value));
  }
  return static_cast<float>(number);
}

std::expected<std::uint32_t, std::string> json_to_u32(const nlohmann::json& value) {
  // This test has to come first, as is_number_integer is true for unsigned values too. The parser
  // stores 7 as unsigned and -7 as signed, while 7.0 and 7e0 become floats and fall through to the
  // wrong-type refusal. 4294967296 is unsigned but one too large.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(out_of_range(kExpectU32, value));
    }
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {  // written with a minus sign: only -0 fits
    if (value.get<std::int64_t>() == 0) {
      return 0u;
    }
    return std::unexpected(out_of_range(kExpectU32, value));
  }
  return std::unexpected(wrong_type(kExpectU32, value));
}

ArgumentReader::ArgumentReader(std::string_view command, const CallArguments& arguments) : command_(command) {
  if (std::holds_alternative<PayloadArguments>(arguments)) {
    payload_ = true;
    return;
  }
  const auto& text = std::get<JsonArguments>(arguments).text;
  // No command takes arguments nested more than a few levels; deeper text is
  // refused before anything walks it.
  if (json_nesting_depth(text) > kMaxArgumentNesting) {
    parse_error_ = fmt::format("the arguments are not JSON (nested deeper than {} levels)", kMaxArgumentNesting);
    return;
  }
  // The exception ends here; its text waits in parse_error_ until member() is asked for a key.
  try {
    json_ = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    parse_error_ = fmt::format("the arguments are not JSON ({})", without_exception_tag(error.what()));
  }
}

ArgumentReader::ArgumentReader(std::string_view command, nlohmann::json arguments)
    : command_(command), json_(std::move(arguments)) {}

Rejection ArgumentReader::reject(std::string_view key, std::string_view reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

Rejection ArgumentReader::reject_whole(std::string_view reason) const {
  return {fmt::format("invalid args for command `{}`: {}", command_, reason)};
}

// The pointer leads into this reader, so it must not outlive it.
Decoded<const nlohmann::json*> ArgumentReader::whole() const {
  if (payload_) {
    return std::unexpected(reject_whole("the IPC call used a bytes payload"));
  }
  if (!json_) {
    return std::unexpected(reject_whole("the arguments are not JSON"));
  }
  return &*json_;
}

Decoded<const nlohmann::json*> ArgumentReader::member(std::string_view key) const {
  if (payload_) {
    return std::unexpected(reject(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  if (!json_) {
    // Text that is not JSON has no keys: the refusal names the command alone.
    return std::unexpected(reject_whole(parse_error_));
  }
  // JSON that is not an object, such as [1], is reported as missing the key. A member that is null
  // counts as found, so the refusal then comes from the conversion: "expected a string, found
  // null".
  if (json_->is_object()) {
    if (const auto found = json_->find(key); found != json_->end()) {
      return &*found;
    }
  }
  return std::unexpected(reject(key, fmt::format("command {} missing required key {}", command_, key)));
}

// Nothing here reports bad arguments: a payload or unparsed text looks just like an absent key. A
// command has to read a required key as well if such calls are to be refused.
const nlohmann::json* ArgumentReader::optional_member(std::string_view key) const {
  if (!json_ || !json_->is_object()) {
    return nullptr;
  }
  const auto found = json_->find(key);
  if (found == json_->end() || found->is_null()) {
    return nullptr;
  }
  return &*found;
}

namespace {

template <class T, class Convert>
Decoded<T> read(const ArgumentReader& reader, std::string_view key, Convert convert) {
  // A failed member() already carries the full refusal and passes unchanged; a failed conversion
  // gives a bare reason, which reject() completes.
  auto value = reader.member(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  auto converted = convert(**value);
  if (!converted) {
    return std::unexpected(reader.reject(key, converted.error()));
  }
  return std::move(*converted);
}

}  // namespace

Decoded<std::string> ArgumentReader::text(std::string_view key) const {
  return read<std::string>(*this, key, json_to_text);
}

Decoded<float> ArgumentReader::f32(std::string_view key) const { return read<float>(*this, key, json_to_f32); }

Decoded<std::uint32_t> ArgumentReader::u32(std::string_view key) const {
  return read<std::uint32_t>(*this, key, json_to_u32);
}

}  // namespace orlavo::bridge
