/*
 * Decides what the opener may be given: an address must equal one of a fixed list, and a path must
 * match a pattern made from the format table's writable extensions.
 */
#include "bridge/policy/opener_scope.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "bleed/formats/format_table.hpp"
#include "bridge/policy/path_glob.hpp"
#include "bridge/policy/web_settings.hpp"

namespace orlavo::bridge {

namespace {

#define ORLAVO_WEB_PAGE "https://" ORLAVO_WEB_HOST "/content/orlavo/index.html"
// Adjacent literals are joined at compile time, so ORLAVO_WEB_HOST has to be a string literal.
constexpr std::string_view kAddresses[] = {ORLAVO_WEB_PAGE, ORLAVO_WEB_PAGE "#usage", ORLAVO_WEB_PAGE "#license"};
#undef ORLAVO_WEB_PAGE

std::vector<std::string> writable_format_patterns() {
  std::vector<std::string> patterns;
  for (const bleed::FormatRow& row : bleed::image_formats()) {
    if (row.encode == nullptr) {
      continue;
    }
    for (const std::string_view extension : bleed::format_extensions(row)) {
      patterns.push_back("**/*." + std::string(extension));
    }
  }
  return patterns;
}

}  // namespace

std::span<const std::string_view> opener_addresses() { return kAddresses; }

std::span<const std::string> opener_path_patterns() {
  // Built on the first call and kept, since the returned span points into it.
  static const std::vector<std::string> patterns = writable_format_patterns();
  return patterns;
}

bool opener_allows_address(std::string_view address) {
  return std::find(std::begin(kAddresses), std::end(kAddresses), address) != std::end(kAddresses);
}

bool opener_allows_path(std::string_view path) {
  // The system's calls end a path at its first NUL: "run.sh\0.png" would open run.sh.
  if (path.find('\0') != std::string_view::npos) {
    return false;
  }
  return std::ranges::any_of(opener_path_patterns(),
                             [&](std::string_view pattern) { return glob_matches(pattern, path, LetterCase::Ignored); });
}

}  // namespace orlavo::bridge
