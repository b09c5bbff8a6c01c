#pragma once
// Writing a file so that its destination is replaced only by the complete
// new file: the bytes go to a temporary file in the destination's folder,
// which is flushed to disk and then given the destination's name. Until then
// an existing file at the destination stays as it was, and on any failure the
// temporary file is removed.
//
// Where the file system allows it (O_TMPFILE: ext4, xfs, btrfs, tmpfs) the
// temporary file has no name until the commit links it in, so a process
// killed mid-way leaves nothing behind. Elsewhere it is a hidden
// ".<name>.XXXXXX" beside the destination, removed on every failure the
// process lives through.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace orlavo::bleed {

// Failures carry the operating system's error number.
using OsResult = std::expected<void, int>;

// Whether the commit may replace a file that appeared at the destination.
enum class Replace : std::uint8_t {
  allowed,  // the new file takes the name, whatever holds it
  never,    // the commit fails with EEXIST if the name is taken by then
};

class AtomicFile {
 public:
  // Creates the temporary file, with the permissions of a newly created file
  // (or of the file it will replace). Fails with EISDIR for a destination
  // that is a folder. A destination that is a symbolic link keeps the link:
  // the file it points to is the one replaced. A destination that exists and
  // is neither a file nor a folder (a device such as /dev/null, a FIFO) is
  // written to directly; there is then no temporary file.
  // With Replace::never, a destination that exists fails at once with EEXIST
  // and one made by another process before the commit fails the commit.
  static std::expected<AtomicFile, int> create(std::string_view destination, Replace replace = Replace::allowed);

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
  bool can_write_at() const { return !direct_; }
  // Flushes the file to disk, closes it and renames it over the destination.
  OsResult commit();

  // The hidden temporary file's name; empty when the file has no name until
  // the commit, or when the destination is written to directly.
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  AtomicFile(int fd, std::string temporary_path, std::string target_path, bool direct, Replace replace)
      : fd_(fd),
        temporary_path_(std::move(temporary_path)),
        target_path_(std::move(target_path)),
        direct_(direct),
        replace_(replace) {}
  void discard() noexcept;
  OsResult link_unnamed();

  int fd_ = -1;
  std::string temporary_path_;
  std::string target_path_;
  bool direct_ = false;  // a device or a FIFO, written to as it is
  Replace replace_ = Replace::allowed;
};

}  // namespace orlavo::bleed
