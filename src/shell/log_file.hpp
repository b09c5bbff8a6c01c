#pragma once
// The window's log file: <user data folder>/<identifier>/logs/<product>.log.
// A file over the size limit is deleted at start-up; the new run appends.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/failure.hpp"

namespace orlavo::shell {

inline constexpr std::uintmax_t kMaxLogFileBytes = 40000;

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share), then the
// application identifier, then "logs". Kind io when no home folder is known.
orlavo::Result<std::filesystem::path> user_log_directory(std::string_view identifier);

// Creates the folder with its parents, deletes "<product_name>.log" when it is
// larger than kMaxLogFileBytes, and opens it for appending. Answers the open
// descriptor (close-on-exec), owned by the caller; kind io on any failure.
orlavo::Result<int> open_log_file(const std::filesystem::path& directory, std::string_view product_name);

}  // namespace orlavo::shell
