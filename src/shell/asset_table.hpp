#pragma once
// The page's files, carried in the executable: one constant table made at build
// time by tools/embed-assets, each file compressed with Brotli.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orlavo::shell {

struct EmbeddedAsset {
  std::string_view path;                     // from the site root: "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli (RFC 7932)
  std::size_t size;                          // decompressed
};

// The page's build output, sorted by path.
std::span<const EmbeddedAsset> page_assets();

// The two scripts that run at the start of every page: the link takeover of
// the opener and the native alert and confirm.
std::span<const EmbeddedAsset> page_scripts();

}  // namespace orlavo::shell
