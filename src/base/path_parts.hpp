#pragma once
// The one way the engine takes a path apart: the folder, the last component
// and its extension, split at '/' and the last '.' as the path is written.

#include <optional>
#include <string_view>

namespace orlavo {

struct PathParts {
  std::string_view folder;  // "" for a bare name, "/" for a name at the root
  std::string_view name;    // the last component, after the final '/'
  // The part of the name after its last dot; nothing for a name without a
  // dot or whose only dot is its first character (".png"), and for "..".
  std::optional<std::string_view> extension;
};

inline PathParts split_path(std::string_view path) {
  PathParts parts;
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) {
    parts.name = path;
  } else {
    parts.folder = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    parts.name = path.substr(slash + 1);
  }
  const auto dot = parts.name.find_last_of('.');
  if (dot != std::string_view::npos && dot != 0 && parts.name != "..") {
    parts.extension = parts.name.substr(dot + 1);
  }
  return parts;
}

}  // namespace orlavo
