#pragma once
// How deeply a JSON text nests its arrays and objects, read from the text
// alone (brackets outside strings), without building anything and without
// recursion: a hostile text of a hundred thousand '[' costs one pass. Used
// before a text is parsed or a parsed value is walked, so that nothing that
// recurses ever meets a value deeper than its caller allows.

#include <cstddef>
#include <string_view>

namespace orlavo {

// The deepest nesting in `text`: 0 for a scalar, 1 for `[]` or `{}`, 2 for
// `[[]]`. The text need not be valid JSON; a string left open ends the count.
inline std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) {
          --depth;
        }
        break;
      default:
        break;
    }
  }
  return deepest;
}

}  // namespace orlavo
