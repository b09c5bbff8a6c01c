#include "bleed/write/atomic_file.hpp"

#include "base/path_parts.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace orlavo::bleed {

namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kRandomLetters = 6;
// Keeps ".<name>.XXXXXX" within the 255 bytes a file name may have.
constexpr std::size_t kMaxNameStem = 200;
constexpr std::size_t kMaxWriteBytes = std::size_t{1} << 30;

// A symbolic link stays a link: the file it leads to is replaced instead.
std::string resolve_link(std::string_view destination) {
  std::string path(destination);
  struct stat link_status {};
  if (lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
    if (resolved) {
      return resolved.get();
    }
  }
  return path;
}

std::string random_letters() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, kRandomLetters> noise{};
  if (getrandom(noise.data(), noise.size(), GRND_NONBLOCK) != static_cast<ssize_t>(noise.size())) {
    auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (auto& byte : noise) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string letters;
  for (const unsigned char byte : noise) {
    letters += kAlphabet[byte % kAlphabet.size()];
  }
  return letters;
}

}  // namespace

std::expected<AtomicFile, int> AtomicFile::create(std::string_view destination, Replace replace) {
  std::string target = resolve_link(destination);
  std::optional<mode_t> existing_mode;
  struct stat status {};
  if (stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      return std::unexpected(EISDIR);
    }
    if (S_ISREG(status.st_mode)) {
      if (replace == Replace::never) {
        return std::unexpected(EEXIST);
      }
      existing_mode = status.st_mode & 07777;
    } else {
      // A device or a FIFO is written to, never replaced: renaming over
      // /dev/null would swap the device for a plain file. O_NONBLOCK: a FIFO
      // without a reader fails at once (ENXIO) instead of waiting.
      const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd < 0) {
        return std::unexpected(errno);
      }
      if (const int flags = fcntl(fd, F_GETFL); flags >= 0) {
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      }
      return AtomicFile(fd, {}, std::move(target), /*direct=*/true, replace);
    }
  }
  const PathParts parts = split_path(target);
  const std::string folder(parts.folder.empty() ? std::string_view(".") : parts.folder);

  // A file with no name: nothing is left if the process dies before the commit.
  // 0666 less the umask, as for any newly created file.
  if (const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); fd >= 0) {
    if (existing_mode) {
      (void)fchmod(fd, *existing_mode);  // best effort: the old file's permissions
    }
    return AtomicFile(fd, {}, std::move(target), /*direct=*/false, replace);
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // The folder itself refuses (missing, read-only, no permission): a named
    // temporary file would be refused alike.
    return std::unexpected(errno);
  }

  const std::string stem(parts.name.substr(0, kMaxNameStem));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temporary = folder + "/." + stem + "." + random_letters();
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::unexpected(errno);
    }
    if (existing_mode) {
      (void)fchmod(fd, *existing_mode);
    }
    return AtomicFile(fd, std::move(temporary), std::move(target), /*direct=*/false, replace);
  }
  return std::unexpected(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      target_path_(std::move(other.target_path_)),
      direct_(other.direct_),
      replace_(other.replace_) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_path_.empty()) {
    unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

OsResult AtomicFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), kMaxWriteBytes));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    if (written == 0) {
      return std::unexpected(ENOSPC);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

OsResult AtomicFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!can_write_at()) {
    return std::unexpected(ESPIPE);
  }
  while (!bytes.empty()) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      return std::unexpected(EFBIG);
    }
    const ssize_t written =
        ::pwrite(fd_, bytes.data(), std::min(bytes.size(), kMaxWriteBytes), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(errno);
    }
    if (written == 0) {
      return std::unexpected(ENOSPC);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// The file without a name gets the destination's: directly where nothing may
// be replaced (link fails on a taken name), else under a hidden name first
// and then renamed over the destination in one step.
OsResult AtomicFile::link_unnamed() {
  const std::string descriptor = "/proc/self/fd/" + std::to_string(fd_);
  if (replace_ == Replace::never) {
    if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, target_path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return std::unexpected(errno);
    }
    return {};
  }
  const PathParts parts = split_path(target_path_);
  const std::string folder(parts.folder.empty() ? std::string_view(".") : parts.folder);
  const std::string stem(parts.name.substr(0, kMaxNameStem));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temporary = folder + "/." + stem + "." + random_letters();
    if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) {
        continue;
      }
      return std::unexpected(errno);
    }
    temporary_path_ = std::move(temporary);  // removed by discard() if the rename fails
    if (rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
      return std::unexpected(errno);
    }
    temporary_path_.clear();
    return {};
  }
  return std::unexpected(EEXIST);
}

OsResult AtomicFile::commit() {
  // A full disk can surface only here, when the data reaches the device.
  // Devices and FIFOs that cannot be synced answer EINVAL.
  if (fsync(fd_) != 0 && !(direct_ && errno == EINVAL)) {
    return std::unexpected(errno);
  }
  if (direct_) {
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) {
      return std::unexpected(errno);
    }
    return {};
  }
  if (temporary_path_.empty()) {
    if (auto linked = link_unnamed(); !linked) {
      return linked;
    }
  } else if (replace_ == Replace::never) {
    // Takes the name only while nobody holds it; the hidden file stays for
    // discard() otherwise.
    if (renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, target_path_.c_str(), RENAME_NOREPLACE) != 0) {
      return std::unexpected(errno);
    }
    temporary_path_.clear();
  } else {
    if (rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
      return std::unexpected(errno);
    }
    temporary_path_.clear();
  }
  // The folder is not synced: after a crash the name may still lead to the
  // old file, which is whole either way; a second sync would cost as much
  // again as the file's.
  // The data is on disk and has its name: a failing close changes neither.
  (void)close(std::exchange(fd_, -1));
  return {};
}

}  // namespace orlavo::bleed
