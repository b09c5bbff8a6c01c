#pragma once
// Writing a file so that its destination is replaced only by the complete
// new file: the bytes go to a hidden temporary file in the destination's
// folder, which is flushed to disk and then renamed over the destination.
// Until then an existing file at the destination stays as it was, and on any
// failure the temporary file is removed.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orlavo::bleed {

// Failures carry the operating system's error number.
using OsResult = std::expected<void, int>;

class AtomicFile {
 public:
  // Creates the temporary file, with the permissions of a newly created file
  // (or of the file it will replace). Fails with EISDIR for a destination
  // that is a folder. A destination that is a symbolic link keeps the link:
  // the file it points to is the one replaced. A destination that exists and
  // is neither a file nor a folder (a device such as /dev/null, a FIFO) is
  // written to directly; there is then no temporary file.
  static std::expected<AtomicFile, int> create(std::string_view destination);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  // Writes at the file's current position, which moves past the bytes.
  OsResult write(std::span<const std::uint8_t> bytes);
  // Writes at `offset` from the file's start, extending the file as needed
  // (a gap reads as zeros); only where can_write_at().
  OsResult write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // The temporary file can be written at any place; a device or a pipe written
  // to directly cannot.
  bool can_write_at() const { return !temporary_path_.empty(); }
  // Flushes the file to disk, closes it and renames it over the destination.
  OsResult commit();

  // Empty when the destination is written to directly.
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  AtomicFile(int fd, std::string temporary_path, std::string target_path)
      : fd_(fd), temporary_path_(std::move(temporary_path)), target_path_(std::move(target_path)) {}
  void discard() noexcept;

  int fd_ = -1;
  std::string temporary_path_;
  std::string target_path_;
};

}  // namespace orlavo::bleed
