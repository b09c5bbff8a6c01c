/*
 * Turns the path of a page request into the bytes and content type of an embedded file.
 * serve_asset trims and decodes the path, tries the name and then its fallbacks with find_asset,
 * decompresses the entry found, and takes the type from the request or, failing that, from the
 * entry. The table is only read and nothing is cached, so each request decompresses its file
 * again.
 */
#include "shell/asset_lookup.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/hex_digit.hpp"
#include "base/log.hpp"

namespace orlavo::shell {

namespace {

constexpr std::string_view kDocumentName = "index.html";

// The first five decide by the requested path; the rest only name files that a
// page build may add.
constexpr std::size_t kRequestTypes = 5;
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kContentTypes = {{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

void log_fallback(std::string_view missing, std::string_view next) {
  orlavo::log(orlavo::LogLevel::Debug, kAssetLogTarget,
             fmt::format("Asset `{}` not found; fallback to {}", missing, next));
}

}  // namespace

std::string decode_percent_escapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Both digits must lie inside the text, so an escape cut off at the end, as in "a%2", is
    // copied as it stands. For "%41" the digits give 4 * 16 + 1 = 65, the letter A.
    if (text[at] == '%' && at + 2 < text.size()) {
      const int high = hex_digit(text[at + 1]);
      const int low = hex_digit(text[at + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        // With the loop's own step this passes the whole escape, so text is decoded once only:
        // "%2541" becomes "%41".
        at += 2;
        continue;
      }
    }
    decoded += text[at];
  }
  return decoded;
}

namespace {

// Only the last dot of the last path segment counts: "/v1.2/page" has no extension and "a.min.js"
// gives ".js". Case matters, and known_types limits the search to the first entries of the table.
std::optional<std::string_view> type_by_extension(std::string_view path, std::size_t known_types) {
  const auto slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view extension = file.substr(dot);
  for (std::size_t index = 0; index < known_types; ++index) {
    if (kContentTypes[index].first == extension) {
      return kContentTypes[index].second;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> content_type_for(std::string_view path) {
  return type_by_extension(path, kContentTypes.size());
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& asset) {
    // The size test comes first, so front() is not called on an empty path.
    return asset.path.size() == name.size() + 1 && asset.path.front() == '/' && asset.path.substr(1) == name;
  });
  return found == table.end() ? nullptr : &*found;
}

orlavo::Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> bytes(asset.size);
  // Goes in as the room in the buffer and comes back as the bytes written. A file shorter than
  // recorded decodes with success, so the size is compared as well.
  std::size_t size = bytes.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size, bytes.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return std::unexpected(orlavo::general_failure(fmt::format("The asset {} does not decompress", asset.path)));
  }
  return bytes;
}

orlavo::Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  // Done before decoding, so an escaped slash at the end, "%2F", is not dropped.
  if (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  const std::string decoded = decode_percent_escapes(path);
  std::string name = decoded.empty() ? std::string(kDocumentName)
                                     : (decoded.front() == '/' ? decoded.substr(1) : decoded);

  const EmbeddedAsset* asset = find_asset(table, name);
  if (!asset) {
    // For "/documentation" these are documentation.html, documentation/index.html and index.html,
    // tried in that order.
    const std::string candidates[] = {name + ".html", name + "/index.html", std::string(kDocumentName)};
    std::string_view missing = name;
    for (const std::string& candidate : candidates) {
      log_fallback(missing, candidate);
      asset = find_asset(table, candidate);
      if (asset) {
        break;
      }
      missing = candidate;
    }
  }
  // Reached only when the table has no index.html, the last candidate.
  if (!asset) {
    return std::unexpected(orlavo::general_failure(fmt::format("No asset answers {}", decoded)));
  }

  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  const std::string_view answered = asset->path.substr(1);
  // One of the first five extensions in the request decides even when a fallback answered.
  // Otherwise the answered file does: "/documentation" answered by documentation.html gets
  // text/html.
  const std::string_view content_type = type_by_extension(decoded, kRequestTypes)
                                            .value_or(content_type_for(answered).value_or("application/octet-stream"));
  return ServedAsset{std::string(answered), std::string(content_type), std::move(*bytes)};
}

}  // namespace orlavo::shell
