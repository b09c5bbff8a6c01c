// Argument decoding of every command: the input's first byte picks a command
// of the table (and, with its top bit, a raw byte payload instead of JSON
// text); the rest is the arguments. Each key the command reads is decoded in
// its order with its type. A refusal must be worded for that key and command,
// and every answer made from it must be JSON the page can read.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/answer.hpp"
#include "bridge/argument_reader.hpp"
#include "bridge/command_table.hpp"

namespace {

using orlavo::bridge::ArgumentReader;

enum class KeyType { Text, F32, U32 };
struct Key {
  std::string_view name;
  KeyType type;
};
struct CommandArguments {
  std::string_view command;
  std::vector<Key> keys;
};

const std::vector<CommandArguments>& commands() {
  static const std::vector<CommandArguments> list = {
      {"select_file", {}},
      {"get_image_dimensions", {{"path", KeyType::Text}}},
      {"load_image_preview_bytes", {{"path", KeyType::Text}}},
      {"load_image_with_bleed_image_details",
       {{"path", KeyType::Text},
        {"printWidthInches", KeyType::F32},
        {"printHeightInches", KeyType::F32},
        {"bleedSizeInches", KeyType::F32}}},
      {"load_image_with_bleed_bytes",
       {{"path", KeyType::Text},
        {"printWidthInches", KeyType::F32},
        {"printHeightInches", KeyType::F32},
        {"bleedSizeInches", KeyType::F32}}},
      {"download_image_with_bleed",
       {{"sourcePath", KeyType::Text},
        {"printWidthInches", KeyType::F32},
        {"printHeightInches", KeyType::F32},
        {"bleedSizeInches", KeyType::F32}}},
      {"download_image_with_inner_bleed_added",
       {{"sourcePath", KeyType::Text},
        {"finalWidthPx", KeyType::U32},
        {"finalHeightPx", KeyType::U32},
        {"bleedSizeInches", KeyType::F32}}},
  };
  return list;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void check_readable(const std::string& json_text) {
  if (!nlohmann::json::accept(json_text)) {
    fail("an answer is not JSON", json_text);
  }
}

template <class Value>
bool check(const orlavo::bridge::Decoded<Value>& decoded, std::string_view command, std::string_view key) {
  if (decoded) return true;
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  // Text that is not JSON has no keys: its refusal names the command alone.
  const std::string whole = "invalid args for command `" + std::string(command) + "`: the arguments are not JSON (";
  const std::string& text = decoded.error().text;
  if (text.starts_with(whole) && text.ends_with(")")) {
    return false;
  }
  if (!text.starts_with(prefix) || text.size() == prefix.size()) {
    fail("a refusal is worded for another key or command, or gives no reason", text);
  }
  check_readable(orlavo::bridge::rejection_answer(text).json);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& list = commands();
  const CommandArguments& command = list[(data[0] & 0x7f) % list.size()];
  if (orlavo::bridge::find_command(command.command) == nullptr) {
    fail("a command of the table is not found", std::string(command.command));
  }

  orlavo::bridge::CallArguments arguments;
  if (data[0] & 0x80) {
    arguments = orlavo::bridge::PayloadArguments{{data + 1, data + size}};
  } else {
    arguments = orlavo::bridge::JsonArguments{std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  }
  const ArgumentReader reader(command.command, arguments);

  for (const Key& key : command.keys) {
    bool read = false;
    switch (key.type) {
      case KeyType::Text: {
        const auto text = reader.text(key.name);
        read = check(text, command.command, key.name);
        if (read) check_readable(orlavo::bridge::text_answer(*text).json);
        break;
      }
      case KeyType::F32: read = check(reader.f32(key.name), command.command, key.name); break;
      case KeyType::U32: read = check(reader.u32(key.name), command.command, key.name); break;
    }
    if (!read) break;  // the first refusal is the answer
  }

  // A name that is not a command is refused with a readable text.
  const std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (orlavo::bridge::find_command(name) == nullptr) {
    check_readable(orlavo::bridge::rejection_answer(orlavo::bridge::command_not_found(name)).json);
  }
  return 0;
}
