#pragma once
// Where the program's web-process extension is installed: lib/<multiarch>/orlavo
// beside the folder of the executable (/usr/bin/orlavo,
// /usr/lib/x86_64-linux-gnu/orlavo/liborlavo-web-extension.so; the build
// folder has the same layout), found through /proc/self/exe so the program
// runs from any place it is put.

#include <filesystem>
#include <optional>

namespace orlavo::shell::gtk {

inline constexpr const char* kWebExtensionFile = "liborlavo-web-extension.so";

// The folder, when it holds the extension.
std::optional<std::filesystem::path> web_extension_folder();

}  // namespace orlavo::shell::gtk
