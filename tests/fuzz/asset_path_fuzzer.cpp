// The path decoding of the page server and the opener. The input is split at
// its first NUL: a request path for the page's asset lookup, then (the rest)
// a glob pattern matched against the same text. Every request path must be
// answered with one of the table's files; the opener may only ever allow a
// listed address, or a path whose last component ends in an allowed extension.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_lookup.hpp"
#include "bleed/formats/format_table.hpp"
#include "bridge/policy/opener_scope.hpp"
#include "bridge/policy/path_glob.hpp"

namespace {

using orlavo::shell::EmbeddedAsset;

class Table {
 public:
  Table() {
    add("/index.html", "<main>page</main>");
    add("/documentation.html", "<h1>guide</h1>");
    add("/docs/index.html", "<h1>docs</h1>");
    add("/assets/index-abc.js", "console.log(1)");
    add("/assets/index-abc.css", "body{}");
    add("/orlavo-logo.svg", "<svg/>");
    add("/instructions.txt", "notes");
    add("/two words.html", "<p>spaced</p>");
  }
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  void add(std::string path, const std::string& text) {
    auto& packed = packed_.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = packed.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data());
    packed.resize(size);
    paths_.push_back(std::move(path));
    entries_.push_back({paths_.back(), packed, text.size()});
  }

  std::deque<std::string> paths_;
  std::deque<std::vector<std::uint8_t>> packed_;
  std::vector<EmbeddedAsset> entries_;
};

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return folded;
}

bool has_allowed_extension(std::string_view path) {
  const std::string name = lower(path.substr(path.rfind('/') + 1));
  for (const auto& row : orlavo::bleed::image_formats()) {
    if (row.encode == nullptr) continue;
    for (const std::string_view extension : orlavo::bleed::format_extensions(row)) {
      if (name.size() > extension.size() && name.ends_with(extension) &&
          name[name.size() - extension.size() - 1] == '.') {
        return true;
      }
    }
  }
  return false;
}

std::size_t count_any_components(std::string_view pattern) {
  std::size_t count = 0;
  while (true) {
    const auto slash = pattern.find('/');
    count += pattern.substr(0, slash) == "**";
    if (slash == std::string_view::npos) return count;
    pattern.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string_view path = input.substr(0, nul);
  const std::string_view pattern = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);

  const auto served = orlavo::shell::serve_asset(table.entries(), path);
  if (!served) fail("a request was not answered", path);
  if (orlavo::shell::find_asset(table.entries(), served->name) == nullptr) fail("an answer names no file", served->name);
  (void)orlavo::shell::content_type_for(path);

  const std::string decoded = orlavo::shell::decode_percent_escapes(path);
  if (decoded.size() > path.size()) fail("decoding made a path longer", path);

  if (orlavo::bridge::opener_allows_path(input)) {
    if (input.find('\0') != std::string_view::npos) fail("the opener allows a path with a NUL", input);
    if (!has_allowed_extension(input)) fail("the opener allows a path of another type", input);
  }
  if (orlavo::bridge::opener_allows_address(input)) {
    const auto addresses = orlavo::bridge::opener_addresses();
    if (std::find(addresses.begin(), addresses.end(), input) == addresses.end()) fail("the opener allows an address", input);
  }

  // Patterns of the program have one "**"; each more one multiplies the work
  // by the path's length, which is not worth waiting for here.
  if (count_any_components(pattern) <= 1) {
    (void)orlavo::bridge::glob_matches(pattern, path);
    (void)orlavo::bridge::glob_matches(pattern, path, orlavo::bridge::LetterCase::Ignored);
  }
  return 0;
}
