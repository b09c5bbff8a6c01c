/*
 * Derives the extension's folder from the path of the running executable and answers it only when
 * the extension file is there.
 */
#include "shell/gtk/web_extension_folder.hpp"

#ifndef ORLAVO_EXTENSION_SUBDIR
#error "ORLAVO_EXTENSION_SUBDIR must name the extension's folder below the installation prefix"
#endif

namespace orlavo::shell::gtk {

std::optional<std::filesystem::path> web_extension_folder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::nullopt;
  }
  // Two parents up: /usr/bin/orlavo gives /usr, and the subfolder is appended to that.
  std::filesystem::path folder = executable.parent_path().parent_path() / ORLAVO_EXTENSION_SUBDIR;
  if (!std::filesystem::is_regular_file(folder / kWebExtensionFile, error)) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace orlavo::shell::gtk
