/*
 * Keeps the shared files behind a static pointer that is set only between suite set-up and
 * tear-down, so source must be called within that span.
 */
#include "support/photo_sources.hpp"

#include <fmt/core.h>

#include "support/test_images.hpp"

namespace orlavo::test {

void PhotoSourceSuite::SetUpTestSuite() { sources_ = std::make_unique<Sources>(); }

void PhotoSourceSuite::TearDownTestSuite() { sources_.reset(); }

std::string PhotoSourceSuite::source(std::uint32_t width, std::uint32_t height) {
  const auto key = std::pair{width, height};
  auto found = sources_->paths.find(key);
  if (found == sources_->paths.end()) {
    const std::string path = sources_->dir.file(fmt::format("photo {}x{}.png", width, height));
    // The new entry's iterator replaces end(), so both branches return through found.
    found = sources_->paths.emplace(key, write_photo_png(path, width, height)).first;
  }
  return found->second;
}

}  // namespace orlavo::test
