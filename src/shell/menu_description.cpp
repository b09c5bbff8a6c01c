/*
 * Turns the JSON description of a menu into a tree of MenuEntry values and checks it on the way.
 * read_menu_description opens the outer object, and read_entries walks a list, calling itself for
 * each submenu. The first fault ends the whole reading and travels up through the levels
 * unchanged, so the caller gets either a complete tree or one failure. Faults inside the lists
 * name the entry by its path, such as items[1].items[0].
 */
#include "shell/menu_description.hpp"

#include <fmt/format.h>

#include <cctype>

namespace orlavo::shell {

namespace {

// The top list has depth 1, so eight nested lists are read and a ninth is refused, which also
// bounds the recursion.
constexpr int kDeepestMenu = 8;
constexpr std::size_t kLongestAccelerator = 40;

// "<Control><Shift>s", "F1", "plus": modifiers in angle brackets, then a key
// name of letters, digits and underscores. The toolkit parses it further.
bool is_accelerator_text(const std::string& text) {
  if (text.empty() || text.size() > kLongestAccelerator) {
    return false;
  }
  std::size_t at = 0;
  // Each round takes one bracketed modifier: in "<Control>s", `end` is 8 and `at` moves on to 9,
  // the "s". Empty brackets are refused.
  while (at < text.size() && text[at] == '<') {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos || end == at + 1) {
      return false;
    }
    for (std::size_t i = at + 1; i < end; ++i) {
      // The cast is needed because isalpha is undefined for negative values, which a signed char
      // gives for bytes above 127.
      if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
        return false;
      }
    }
    at = end + 1;
  }
  // Modifiers alone, such as "<Control>", are refused: a key must follow.
  if (at == text.size()) {
    return false;
  }
  for (std::size_t i = at; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '_') {
      return false;
    }
  }
  return true;
}

orlavo::Failure malformed(std::string_view where, std::string_view what) {
  return orlavo::general_failure(fmt::format("The menu entry {} {}", where, what));
}

orlavo::Result<std::vector<MenuEntry>> read_entries(const nlohmann::json& items, const std::string& where,
                                                   int depth) {
  if (!items.is_array()) {
    return std::unexpected(malformed(where, "has no list of items"));
  }
  if (depth > kDeepestMenu) {
    return std::unexpected(malformed(where, "is nested too deeply"));
  }
  std::vector<MenuEntry> entries;
  for (std::size_t index = 0; index < items.size(); ++index) {
    const nlohmann::json& item = items[index];
    const std::string at = fmt::format("{}[{}]", where, index);
    if (!item.is_object()) {
      return std::unexpected(malformed(at, "is not an object"));
    }
    MenuEntry entry;
    const auto text = item.find("text");
    if (text == item.end() || !text->is_string()) {
      return std::unexpected(malformed(at, "has no text"));
    }
    entry.text = text->get<std::string>();
    // A null id counts as no id. The same holds for accelerator and role below, but not for items,
    // where null is refused as not being a list.
    if (const auto id = item.find("id"); id != item.end() && !id->is_null()) {
      if (!id->is_string()) {
        return std::unexpected(malformed(at, "has an id that is not text"));
      }
      entry.id = id->get<std::string>();
    }
    if (const auto accelerator = item.find("accelerator"); accelerator != item.end() && !accelerator->is_null()) {
      // The type check comes first because get_ref throws on a value that is not a string.
      if (!accelerator->is_string() || !is_accelerator_text(accelerator->get_ref<const std::string&>())) {
        return std::unexpected(malformed(at, "has an accelerator that is not a key"));
      }
      entry.accelerator = accelerator->get<std::string>();
    }
    if (const auto role = item.find("role"); role != item.end() && !role->is_null()) {
      // A role that is not a string equals neither name and so ends in the failure below.
      if (*role == "quit") {
        entry.role = MenuRole::Quit;
      } else if (*role == "about") {
        entry.role = MenuRole::About;
      } else {
        return std::unexpected(malformed(at, "has a role other than \"quit\" or \"about\""));
      }
    }
    // The key "items" alone makes a submenu, even with an empty list, which is why is_submenu is
    // set apart from the children. Entries without it need a non-empty id, whatever their role.
    if (const auto children = item.find("items"); children != item.end()) {
      auto read = read_entries(*children, at + ".items", depth + 1);
      if (!read) {
        return std::unexpected(read.error());
      }
      entry.children = std::move(*read);
      entry.is_submenu = true;
    } else if (entry.id.empty()) {
      return std::unexpected(malformed(at, "is an item without an id"));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

orlavo::Result<std::vector<MenuEntry>> read_menu_description(const nlohmann::json& arguments) {
  if (!arguments.is_object()) {
    return std::unexpected(orlavo::general_failure("The menu description is not an object"));
  }
  const auto items = arguments.find("items");
  if (items == arguments.end()) {
    return std::unexpected(orlavo::general_failure("The menu description has no items"));
  }
  return read_entries(*items, "items", 1);
}

}  // namespace orlavo::shell
