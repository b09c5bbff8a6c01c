/*
 * Picks the log folder from the environment and prepares the file in it: folder first, then the
 * size check, then the open. File system errors come back as failures, not exceptions.
 */
#include "shell/log_file.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace orlavo::shell {

orlavo::Result<std::filesystem::path> user_log_directory(std::string_view identifier) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is passed over like an empty one, and HOME decides instead.
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/') {
    base = data_home;
  } else if (const char* home = std::getenv("HOME"); home && *home != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected(orlavo::Failure{orlavo::FailureKind::Io, "The user's home folder is not known"});
  }
  return base / std::string(identifier) / "logs";
}

orlavo::Result<int> open_log_file(const std::filesystem::path& directory, std::string_view product_name) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return std::unexpected(orlavo::io_failure(error.value()));
  }
  const std::filesystem::path path = directory / (std::string(product_name) + ".log");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A file that does not exist yet sets `error` and so skips the deletion. The limit itself is
  // allowed: 40000 bytes stay, 40001 go.
  if (!error && size > kMaxLogFileBytes) {
    std::filesystem::remove(path, error);
    if (error) {
      return std::unexpected(orlavo::io_failure(error.value()));
    }
  }
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return std::unexpected(orlavo::io_failure(errno));
  }
  return descriptor;
}

}  // namespace orlavo::shell
