/*
 * Writes each fuzz input to one reused file in a folder made on the first call. A later call with
 * the same extension truncates and overwrites that file, so a returned path holds its input only
 * until then.
 */
#include "fuzz_input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace orlavo::fuzz {

namespace {

struct PrivateFolder {
  std::filesystem::path path;

  PrivateFolder() {
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "orlavo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

std::string write_input_file(std::span<const std::uint8_t> bytes, std::string_view extension) {
  static const PrivateFolder folder;
  std::string path = (folder.path / "input.").string();
  path.append(extension);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from the count so far. A return
    // of 0 ends the program like an error, since it would otherwise loop without progress.
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    written += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  return path;
}

}  // namespace orlavo::fuzz
