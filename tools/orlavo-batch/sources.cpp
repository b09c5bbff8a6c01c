/*
 * Turns the names given into lists of paths: collect_sources() feeds each name to one Collector,
 * which walks folders and adds anything else as an image. Its sets of resolved paths last for the
 * whole call, so overlapping names are recognised, while the lists keep the spelling met first.
 * split_lines() stands apart and cuts a text into paths.
 */
#include "sources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "bleed/formats/format_table.hpp"

namespace orlavo::batch {

namespace fs = std::filesystem;

namespace {

class Collector {
 public:
  Collector(bool recursive, const std::string& output_folder) : recursive_(recursive) {
    std::error_code error;
    const auto canonical = fs::canonical(output_folder, error);
    // An output folder that does not resolve, for instance because it does not exist yet, leaves
    // the field empty, and walk() then excludes nothing.
    if (!error) {
      output_folder_ = canonical;
    }
  }

  void add_named(const std::string& name) {
    struct stat status {};
    // stat() follows links, so a link to a folder is walked when named here, unlike one met during
    // a walk.
    if (stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      walk(name, true);
    } else {
      add_image(name);
    }
  }

  SourceList take() { return std::move(list_); }

 private:
  // Each file once, however it was reached; a path that does not resolve is
  // kept by its spelling.
  void add_image(const std::string& path) {
    std::error_code error;
    const auto canonical = fs::weakly_canonical(path, error);
    if (!seen_.insert(error ? fs::path(path) : canonical).second) {
      return;
    }
    list_.images.push_back(path);
  }

  // A folder named as a source is walked even when it is the output folder.
  void walk(const std::string& folder, bool named) {
    std::error_code error;
    const auto canonical = fs::canonical(folder, error);
    if (!error && !named && output_folder_ && canonical == *output_folder_) {
      return;  // the outputs of an earlier run are not sources
    }
    // Recorded only after the output folder test, so an output folder passed over in a walk can
    // still be walked when it is named later.
    if (!error && !walked_.insert(canonical).second) {
      return;
    }
    // Gathered in full before anything is added: a folder that fails midway yields just its
    // failure, and the iterator is closed before the recursion.
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    if (error) {
      list_.unreadable_folders.emplace_back(folder, io_failure(error.value()));
      return;
    }
    // Directory order is unspecified, so sorting makes runs repeatable. Names compare as plain
    // strings: "img10.png" comes before "img2.png".
    std::ranges::sort(entries, {}, [](const fs::directory_entry& entry) { return entry.path().filename().string(); });
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const auto& entry : entries) {
      const std::string path = prefix + entry.path().filename().string();
      std::error_code kind_error;
      if (entry.is_directory(kind_error)) {
        // Linked folders are not followed: a link to a folder above would never end.
        if (recursive_ && !entry.is_symlink(kind_error)) {
          walk(path, false);
        }
        continue;
      }
      if (bleed::format_from_path(path)) {
        add_image(path);
      } else {
        list_.not_images.push_back(path);
      }
    }
  }

  bool recursive_;
  std::optional<fs::path> output_folder_;
  std::set<fs::path> seen_;
  std::set<fs::path> walked_;
  SourceList list_;
};

}  // namespace

SourceList collect_sources(const std::vector<std::string>& names, bool recursive, const std::string& output_folder) {
  Collector collector(recursive, output_folder);
  for (const auto& name : names) {
    collector.add_named(name);
  }
  return collector.take();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // "a\r\n\nb" gives "a" and "b": the return is stripped before the empty test, and a last line
    // without a newline runs to the end of the text.
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (line.ends_with('\r')) {
      line.pop_back();
    }
    if (!line.empty()) {
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace orlavo::batch
