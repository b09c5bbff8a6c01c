#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orlavo::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<unsigned char> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::string fixture(const std::string& name);
// The bytes of an ICC profile Debian ships in /usr/share/color/icc (`name`: the
// file's name there, as "sRGB.icc").
std::vector<std::uint8_t> shipped_profile(const std::string& name);

}  // namespace orlavo::test
