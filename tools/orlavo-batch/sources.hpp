#pragma once
// The sources of a batch: files as named, folders walked.

#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"

namespace orlavo::batch {

struct SourceList {
  // Every file to prepare, in the order named (a folder's files by name),
  // each file once.
  std::vector<std::string> images;
  // Files in folders whose extension is not an image format.
  std::vector<std::string> not_images;
  // Folders that could not be read, with the reason.
  std::vector<std::pair<std::string, Failure>> unreadable_folders;
};

// `names` as named: a folder gives its own files, or with `recursive` every
// file below it except inside `output_folder`; anything else (a file, a path
// that does not exist) is a source as it is, to fail later when unreadable.
SourceList collect_sources(const std::vector<std::string>& names, bool recursive, const std::string& output_folder);

// One path a line; an empty line is no path, a trailing carriage return is dropped.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace orlavo::batch
