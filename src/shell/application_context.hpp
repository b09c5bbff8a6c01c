#pragma once
// The application context: everything fixed at build time that describes the
// program to the window shell, built once at start-up.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "shell/asset_table.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

inline constexpr std::string_view kProductName = "Orlavo";
// Names the per-user folder that holds the log directory.
inline constexpr std::string_view kApplicationIdentifier = "app.orlavo.desktop";
inline constexpr std::string_view kProductWebsite = "https://orlavo.app/content/orlavo/index.html";
// The licence text among the page's files (packaging/LICENSE, copied by the page's build).
inline constexpr std::string_view kLicenceAsset = "licence.txt";

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
};

struct ApplicationContext {
  PackageInfo package;
  std::string identifier;
  WindowSettings main_window;  // with the page scripts decompressed, in table order
  std::span<const EmbeddedAsset> assets;
};

// Kind general when the asset table lacks the page document or a table entry
// does not decompress.
orlavo::Result<ApplicationContext> build_application_context();

}  // namespace orlavo::shell
