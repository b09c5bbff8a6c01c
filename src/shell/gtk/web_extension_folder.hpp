#pragma once
// Where the program's web-process extension is installed: lib/orlavo beside
// the folder of the executable (bin/orlavo, lib/orlavo/liborlavo-web-extension.so),
// found through /proc/self/exe so the program runs from any place it is put.

#include <filesystem>
#include <optional>

namespace orlavo::shell::gtk {

inline constexpr const char* kWebExtensionFile = "liborlavo-web-extension.so";

// The folder, when it holds the extension.
std::optional<std::filesystem::path> web_extension_folder();

}  // namespace orlavo::shell::gtk
