/*
 * Matches a path against a pattern on two levels: both are cut at their slashes, components_match
 * pairs the components and lets "**" take a run of them, and component_matches compares one pair
 * by characters. Pattern and path must both be used up.
 */
#include "bridge/policy/path_glob.hpp"

#include <span>
#include <vector>

namespace orlavo::bridge {

namespace {

// Empty components are kept: "/a/b" gives "", "a" and "b". The pieces are views into the given
// string.
std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  while (true) {
    const auto slash = path.find('/');
    components.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) {
      return components;
    }
    path.remove_prefix(slash + 1);
  }
}

// Folds ASCII letters only; other bytes must be equal.
char fold(char c, LetterCase letter_case) {
  if (letter_case == LetterCase::Ignored && c >= 'A' && c <= 'Z') {
    return static_cast<char>(c - 'A' + 'a');
  }
  return c;
}

// Within one component: '*' any run of characters, '?' one character.
bool component_matches(std::string_view pattern, std::string_view name, LetterCase letter_case) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold(pattern[p], letter_case) == fold(name[n], letter_case))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and the rest is tried again:
      // "*.png" on "a.b.png" first stops at "b", then succeeds from the second dot.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool components_match(std::span<const std::string_view> pattern, std::span<const std::string_view> path,
                      LetterCase letter_case) {
  if (pattern.empty()) {
    return path.empty();
  }
  if (pattern.front() == "**") {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (components_match(pattern.subspan(1), path.subspan(skip), letter_case)) {
        return true;
      }
    }
    return false;
  }
  return !path.empty() && component_matches(pattern.front(), path.front(), letter_case) &&
         components_match(pattern.subspan(1), path.subspan(1), letter_case);
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view path, LetterCase letter_case) {
  const auto pattern_components = split_components(pattern);
  const auto path_components = split_components(path);
  return components_match(pattern_components, path_components, letter_case);
}

}  // namespace orlavo::bridge
