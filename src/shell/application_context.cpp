#include "shell/application_context.hpp"

#include <fmt/format.h>

#include "shell/asset_lookup.hpp"
#include "bridge/policy/web_settings.hpp"
#include "shell/window_icon.hpp"

#ifndef ORLAVO_VERSION
#error "ORLAVO_VERSION must name the build's version"
#endif

namespace orlavo::shell {

namespace {

constexpr std::string_view kPageScheme = "orlavo";
// CMake's project version, the one the page shows too.
constexpr std::string_view kProductVersion = ORLAVO_VERSION;

WindowSettings main_window_settings() {
  WindowSettings window;
  window.label = std::string(bridge::kMainWindowLabel);
  window.title = std::string(kProductName);
  window.scheme = std::string(kPageScheme);
  window.start_address = std::string(bridge::kPageOrigin) + "/";
  window.inner_size = {675, 675};
  // Small enough for an 800 x 600 screen with room for the menu bar and a panel of the desktop.
  window.minimum_inner_size = {640, 480};
  window.maximum_inner_size = {920, 920};
  window.resizable = true;
  window.icon_rgba = window_icon_rgba();
  window.icon_size = {kWindowIconSide, kWindowIconSide};
  return window;
}

}  // namespace

orlavo::Result<ApplicationContext> build_application_context() {
  ApplicationContext context;
  context.package = {std::string(kProductName), std::string(kProductVersion), "The Orlavo developers",
                     "Adds print bleed to an image"};
  context.identifier = std::string(kApplicationIdentifier);
  context.assets = page_assets();
  if (!find_asset(context.assets, "index.html")) {
    return std::unexpected(orlavo::general_failure("The embedded assets hold no index.html"));
  }
  context.main_window = main_window_settings();
  for (const EmbeddedAsset& script : page_scripts()) {
    auto bytes = decompress_asset(script);
    if (!bytes) {
      return std::unexpected(bytes.error());
    }
    context.main_window.page_scripts.emplace_back(bytes->begin(), bytes->end());
  }
  return context;
}

}  // namespace orlavo::shell
