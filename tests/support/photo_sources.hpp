#pragma once
// A suite whose cases share photo-like PNG sources: one file per size, written
// the first time a case asks for it, removed when the suite ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "support/temp_dir.hpp"

namespace orlavo::test {

class PhotoSourceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // The path of make_photo(width, height) written as an 8-bit RGB PNG.
  static std::string source(std::uint32_t width, std::uint32_t height);

 private:
  struct Sources {
    TempDir dir;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> paths;
  };
  static inline std::unique_ptr<Sources> sources_;
};

}  // namespace orlavo::test
