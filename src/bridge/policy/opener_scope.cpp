#include "bridge/policy/opener_scope.hpp"

#include <algorithm>

#include "bridge/policy/path_glob.hpp"
#include "bridge/policy/web_settings.hpp"

namespace orlavo::bridge {

namespace {

#define ORLAVO_WEB_PAGE "https://" ORLAVO_WEB_HOST "/content/orlavo/index.html"
constexpr std::string_view kAddresses[] = {ORLAVO_WEB_PAGE, ORLAVO_WEB_PAGE "#usage", ORLAVO_WEB_PAGE "#license"};
#undef ORLAVO_WEB_PAGE

constexpr std::string_view kPathPatterns[] = {"**/*.png", "**/*.jpg", "**/*.jpeg", "**/*.webp", "**/*.pdf"};

}  // namespace

std::span<const std::string_view> opener_addresses() { return kAddresses; }
std::span<const std::string_view> opener_path_patterns() { return kPathPatterns; }

bool opener_allows_address(std::string_view address) {
  return std::find(std::begin(kAddresses), std::end(kAddresses), address) != std::end(kAddresses);
}

bool opener_allows_path(std::string_view path) {
  // The system's calls end a path at its first NUL: "run.sh\0.png" would open run.sh.
  if (path.find('\0') != std::string_view::npos) {
    return false;
  }
  return std::any_of(std::begin(kPathPatterns), std::end(kPathPatterns),
                     [&](std::string_view pattern) { return glob_matches(pattern, path, LetterCase::Ignored); });
}

}  // namespace orlavo::bridge
