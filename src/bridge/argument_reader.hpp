#pragma once
// Reads the named arguments of one call, one key at a time in the order the
// command asks for them, and words every refusal as the page receives it:
//   invalid args `KEY` for command `NAME`: REASON

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"

namespace orlavo::bridge {

// The text of a call refused by the bridge itself; no body ran.
struct Rejection {
  std::string text;
};

template <class T>
using Decoded = std::expected<T, Rejection>;

// How deeply a command's arguments may nest: the deepest any command takes is
// the remembered choices (a handful of levels); this leaves room and keeps
// every walk of the value shallow.
inline constexpr std::size_t kMaxArgumentNesting = 64;

class ArgumentReader {
 public:
  // Parses JSON text at once; a text that is not JSON (or nests deeper than
  // kMaxArgumentNesting) is refused as a whole at the first key asked for.
  ArgumentReader(std::string_view command, const CallArguments& arguments);
  // Arguments the caller has parsed already.
  ArgumentReader(std::string_view command, nlohmann::json arguments);

  // A JSON string.
  Decoded<std::string> text(std::string_view key) const;
  // Any JSON number, to the nearest 32-bit float.
  Decoded<float> f32(std::string_view key) const;
  // A JSON number written as a whole number without fraction or exponent, 0 to 4294967295.
  Decoded<std::uint32_t> u32(std::string_view key) const;

  // Required member of any JSON type (null included).
  Decoded<const nlohmann::json*> member(std::string_view key) const;
  // Optional member: absent or null give nothing; a payload gives nothing either.
  const nlohmann::json* optional_member(std::string_view key) const;

  // The refusal of `key` for `reason`.
  Rejection reject(std::string_view key, std::string_view reason) const;

  // The arguments as a whole, for a callee that reads them itself; a payload or
  // a text that is not JSON is refused without naming a key:
  //   invalid args for command `NAME`: REASON
  Decoded<const nlohmann::json*> whole() const;
  // The refusal of the arguments as a whole for `reason`.
  Rejection reject_whole(std::string_view reason) const;

 private:
  std::string command_;
  bool payload_ = false;
  std::optional<nlohmann::json> json_;  // nothing when the text was not JSON
  std::string parse_error_;
};

// The reader's explanations of a value it refuses, for example
// "expected a string, found null" or
// "expected an unsigned 32-bit integer, found the number -1, which is out of range".
std::string describe_json_value(const nlohmann::json& value);
std::string wrong_type(std::string_view expected, const nlohmann::json& value);
std::string out_of_range(std::string_view expected, const nlohmann::json& value);

// Conversions by argument type; the error is the reason.
std::expected<std::string, std::string> json_to_text(const nlohmann::json& value);
std::expected<float, std::string> json_to_f32(const nlohmann::json& value);
std::expected<std::uint32_t, std::string> json_to_u32(const nlohmann::json& value);

}  // namespace orlavo::bridge
