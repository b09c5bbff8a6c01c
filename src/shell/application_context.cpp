/*
 * Gathers the build's fixed facts, the embedded page and the main window's first settings into one
 * ApplicationContext, or stops at the first failure. The asset table is taken first and must hold
 * the page document. The window's settings follow, and the licence text and the page scripts,
 * decompressed from embedded files, are then added to them.
 */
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

// Leaves out the about text and the page scripts: they need decompressing, which can fail, so
// build_application_context adds them.
WindowSettings main_window_settings() {
  WindowSettings window;
  window.label = std::string(bridge::kMainWindowLabel);
  window.title = std::string(kProductName);
  window.scheme = std::string(kPageScheme);
  // The path "/" is one that serve_asset answers with index.html.
  window.start_address = std::string(bridge::kPageOrigin) + "/";
  // The size when none is remembered, between the two limits below; main replaces it with the
  // remembered page area if there is one.
  window.inner_size = {675, 675};
  // Small enough for an 800 x 600 screen with room for the menu bar and a panel of the desktop.
  window.minimum_inner_size = {640, 480};
  // main also hands both limits to the settings store, so a change here changes the limits it
  // works with too.
  window.maximum_inner_size = {920, 920};
  window.resizable = true;
  window.icon_rgba = window_icon_rgba();
  window.icon_size = {kWindowIconSide, kWindowIconSide};
  return window;
}

// The libraries the program is built on, with their licences; the licence
// text (packaging/LICENSE, carried among the page's files) has their notices.
AboutInfo about_info(std::string licence) {
  AboutInfo about;
  about.program_name = std::string(kProductName);
  about.version = std::string(kProductVersion);
  about.comments = "Adds print bleed and crop marks to an image";
  about.website = std::string(kProductWebsite);
  about.copyright = "Copyright 2026 The Orlavo developers. Free software under the GPL-3.0-or-later.";
  about.licence = std::move(licence);
  about.credits = {
      {"The window",
       {"GTK 3 (LGPL 2.1 or later)", "WebKitGTK 4.1 (LGPL 2.1 or later, BSD 2-clause)", "GLib (LGPL 2.1 or later)",
        "libsoup 3 (LGPL 2 or later)", "Pango (LGPL 2 or later)", "cairo (LGPL 2.1 or MPL 1.1)", "HarfBuzz (MIT)"}},
      {"Pictures",
       {"libjpeg-turbo (IJG, BSD 3-clause, zlib)", "libpng (libpng licence)", "libtiff (libtiff licence)",
        "libwebp (BSD 3-clause)", "giflib (MIT)", "OpenEXR and Imath (BSD 3-clause)", "libexif (LGPL 2.1 or later)",
        "libheif (LGPL 3 or later)", "libde265 (LGPL 3 or later)", "dav1d (BSD 2-clause)", "libaom (BSD 2-clause)",
        "libjxl (BSD 3-clause)", "Little CMS (MIT)", "zlib (zlib licence)", "libdeflate (MIT)", "Brotli (MIT)",
        "QOI (MIT)", "stb (MIT or public domain)"}},
      {"Also", {"{fmt} (MIT)", "JSON for Modern C++ (MIT)", "Highway (Apache 2.0)"}},
  };
  return about;
}

}  // namespace

orlavo::Result<ApplicationContext> build_application_context() {
  ApplicationContext context;
  context.package = {std::string(kProductName), std::string(kProductVersion), "The Orlavo developers",
                     "Adds print bleed to an image"};
  context.identifier = std::string(kApplicationIdentifier);
  // A view of the embedded table, with its files still compressed; serve_asset decompresses a file
  // when it is asked for.
  context.assets = page_assets();
  // Checked at start-up because this document is the last fallback of serve_asset; without it a
  // path that names no file would get no answer.
  if (!find_asset(context.assets, "index.html")) {
    return std::unexpected(orlavo::general_failure("The embedded assets hold no index.html"));
  }
  // Assigns the whole struct, so it must come before the about text and the scripts are added, or
  // it would wipe them.
  context.main_window = main_window_settings();
  // A build without the page (its stand-in) carries no licence file: the About window names the licence.
  std::string licence_text = fmt::format(
      "Orlavo is free software under the GNU General Public License, version 3 or (at your option) any later "
      "version (GPL-3.0-or-later): https://www.gnu.org/licenses/gpl-3.0.html. More: {}#license",
      kProductWebsite);
  // An absent licence file leaves the short text above in place, but one that is present and does
  // not decompress fails the whole build of the context.
  if (const EmbeddedAsset* licence = find_asset(context.assets, kLicenceAsset)) {
    auto bytes = decompress_asset(*licence);
    if (!bytes) {
      return std::unexpected(bytes.error());
    }
    licence_text.assign(bytes->begin(), bytes->end());
  }
  context.main_window.about = about_info(std::move(licence_text));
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
