/*
 * Matches the extension of a file name against a save dialog's filters, and adds or swaps
 * extensions to suit a chosen filter. It works on text alone and never touches the file system.
 * The other two public functions rest on type_of_name: name_for_type replaces an extension only if
 * it is a known one, and path_with_type leaves a path that already has one alone.
 */
#include "shell/save_type.hpp"

#include <algorithm>
#include <cctype>

namespace orlavo::shell {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter: std::tolower is undefined for the negative values a plain char may hold.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Where the extension of the last path component starts (after its dot); a
// name whose only dot leads it (".png") has none.
std::optional<std::size_t> extension_start(std::string_view name) {
  const std::size_t component = name.find_last_of('/');
  const std::size_t from = component == std::string_view::npos ? 0 : component + 1;
  const std::size_t dot = name.find_last_of('.');
  // A dot in a folder's name does not count: in "/a.b/name" the last dot is at 2 but the component
  // starts at 5.
  if (dot == std::string_view::npos || dot <= from) {
    return std::nullopt;
  }
  return dot + 1;
}

bool takes(const FileDialogFilter& filter, std::string_view extension) {
  return std::ranges::any_of(filter.extensions, [&](const std::string& own) { return same_letters(own, extension); });
}

}  // namespace

std::optional<std::size_t> type_of_name(std::string_view name, std::span<const FileDialogFilter> filters) {
  const auto start = extension_start(name);
  if (!start) {
    return std::nullopt;
  }
  const std::string_view extension = name.substr(*start);
  // The search starts at 1 because the first filter holds every type and would otherwise win over
  // the specific one.
  for (std::size_t at = 1; at < filters.size(); ++at) {
    if (takes(filters[at], extension)) {
      return at;
    }
  }
  if (!filters.empty() && takes(filters[0], extension)) {
    return 0;
  }
  return std::nullopt;
}

std::string name_for_type(std::string_view name, std::span<const FileDialogFilter> filters, std::size_t chosen) {
  if (chosen >= filters.size() || filters[chosen].extensions.empty() || name.empty()) {
    return std::string(name);
  }
  const auto start = extension_start(name);
  if (start && takes(filters[chosen], name.substr(*start))) {
    return std::string(name);
  }
  const std::string& wanted = filters[chosen].extensions.front();
  // With "jpg" wanted and "png" known, "photo.png" becomes "photo.jpg", while "v1.2" keeps its
  // unknown "2" and becomes "v1.2.jpg".
  if (start && type_of_name(name, filters)) {
    return std::string(name.substr(0, *start)) + wanted;
  }
  return std::string(name) + "." + wanted;
}

std::string path_with_type(std::string_view path, std::span<const FileDialogFilter> filters, std::size_t chosen) {
  if (path.empty() || path.back() == '/' || type_of_name(path, filters)) {
    return std::string(path);
  }
  if (chosen >= filters.size() || filters[chosen].extensions.empty()) {
    return std::string(path);
  }
  return std::string(path) + "." + filters[chosen].extensions.front();
}

}  // namespace orlavo::shell
