#pragma once
// Serving the embedded page: the path of a request of the web view becomes a
// file of the asset table and a content type. Every path that names no file
// falls back, in the end, to the page document, so the lookup always answers
// unless a file fails to decompress.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "shell/asset_table.hpp"

namespace orlavo::shell {

inline constexpr std::string_view kAssetLogTarget = "orlavo::shell::assets";

struct ServedAsset {
  std::string name;  // the table entry answered, without its leading '/'
  std::string content_type;
  std::vector<std::uint8_t> bytes;
};

// The table entry for `name` (no leading '/'), or nothing.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view name);

// The decompressed bytes of one entry; kind general when they do not decompress
// to the recorded size.
orlavo::Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// `path` is the path part of the requested address ("/", "", "/documentation").
// Drops one trailing '/', decodes percent escapes, then looks up the name and its
// fallbacks: name, name + ".html", name + "/index.html", "index.html"; a DEBUG
// record for each miss. The content type comes from the requested path's
// extension, or is text/html for an HTML file answered to a path without one.
orlavo::Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// "%2F" and the like decoded; an escape that is not two hex digits stays as written.
std::string decode_percent_escapes(std::string_view text);

// By extension: .html, .js, .css, .svg, .txt, and a few more for files a page
// build may add; nothing for any other.
std::optional<std::string_view> content_type_for(std::string_view path);

}  // namespace orlavo::shell
