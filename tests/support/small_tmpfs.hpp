#pragma once
// A tmpfs of a few pages, for a disk that fills up or turns read-only. Needs
// the right to mount (root, or a user namespace that grants it); where that is
// missing, mounted() is false and the test skips itself.

#include <sys/mount.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orlavo::test {

class SmallTmpfs {
 public:
  // Creates the folder `where` and mounts a tmpfs of `bytes` on it.
  SmallTmpfs(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directory(where_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) {
      umount2(where_.c_str(), MNT_DETACH);
    }
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  bool make_read_only() { return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

  std::string file(const std::string& name) const { return (where_ / name).string(); }
  // Names of the entries directly inside, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(where_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace orlavo::test
