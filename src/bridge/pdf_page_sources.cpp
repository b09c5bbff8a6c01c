/*
 * Maps a path and page number to a file whose first page is the one wanted. Page 1 is the source
 * itself; a later page goes through one process-wide cache, which compares the document's current
 * stamp with that of the copy it holds and writes a new single-page file when they differ. A mutex
 * guards the cache's map, counter and folder, and the folder is created at the first copy.
 */
#include "bridge/pdf_page_sources.hpp"

#include <fmt/core.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "bleed/formats/format_table.hpp"
#include "bleed/formats/pdf_pages.hpp"

namespace orlavo::bridge {

namespace {

namespace fs = std::filesystem;

// What a copy was made from: a document changed since (rewritten, replaced)
// is copied again.
struct Stamp {
  std::int64_t modified_ns = 0;
  std::int64_t bytes = 0;
  std::uint64_t inode = 0;
  bool operator==(const Stamp&) const = default;
};

orlavo::Result<Stamp> stamp_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::unexpected(orlavo::io_failure(errno));
  }
  // Seconds and nanoseconds are joined in one count, so two writes within the same second can
  // differ: 2 s and 5 ns give 2000000005.
  return Stamp{std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec,
               static_cast<std::int64_t>(status.st_size), static_cast<std::uint64_t>(status.st_ino)};
}

class PageCopies {
 public:
  PageCopies() = default;
  PageCopies(const PageCopies&) = delete;
  PageCopies& operator=(const PageCopies&) = delete;
  ~PageCopies() {
    if (folder_) {
      std::error_code ignored;
      fs::remove_all(*folder_, ignored);
    }
  }

  orlavo::Result<std::string> copy_of(const std::string& path, std::uint32_t page) {
    // Stamped before copying: if the document changes while it is being copied, the kept stamp is
    // the older one and the next call copies again.
    const auto stamp = stamp_of(path);
    if (!stamp) {
      return std::unexpected(stamp.error());
    }
    // Held through the copying too, so a second caller for the same page waits and then finds the
    // finished copy instead of making its own.
    const std::lock_guard lock(mutex_);
    const auto key = std::make_pair(path, page);
    if (const auto found = copies_.find(key); found != copies_.end() && found->second.stamp == *stamp) {
      return found->second.path;
    }
    auto folder = private_folder();
    if (!folder) {
      return std::unexpected(folder.error());
    }
    // A new name for every copy: a reader still on the one before keeps it.
    const std::string copy = (*folder / fmt::format("{}-page-{}.pdf", next_++, page)).string();
    if (auto written = bleed::write_pdf_page(path, page, copy); !written) {
      return std::unexpected(written.error());
    }
    // Recorded only after the write succeeded, so a failed copy is tried again. An outdated entry
    // is replaced, but its file stays in the folder until the end.
    copies_[key] = {copy, *stamp};
    return copy;
  }

 private:
  struct Copy {
    std::string path;
    Stamp stamp;
  };

  orlavo::Result<fs::path> private_folder() {
    if (folder_) {
      return *folder_;
    }
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
      return std::unexpected(orlavo::io_failure(error.value()));
    }
    // mkdtemp replaces the six X's in place, so name has to be a writable buffer and holds the
    // real folder afterwards.
    std::string name = (base / "orlavo-pages-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      return std::unexpected(orlavo::io_failure(errno));
    }
    folder_ = name;
    return *folder_;
  }

  std::mutex mutex_;
  std::optional<fs::path> folder_;
  std::map<std::pair<std::string, std::uint32_t>, Copy> copies_;
  std::uint64_t next_ = 1;
};

PageCopies& page_copies() {
  static PageCopies copies;
  return copies;
}

}  // namespace

Decoded<std::uint32_t> read_page(const ArgumentReader& arguments) {
  if (arguments.optional_member("page") == nullptr) {
    return 1;
  }
  const auto page = arguments.u32("page");
  if (!page) {
    return std::unexpected(page.error());
  }
  if (*page == 0) {
    return std::unexpected(arguments.reject("page", "expected a page of at least 1"));
  }
  return *page;
}

orlavo::Result<std::string> page_source_path(const std::string& path, std::uint32_t page) {
  if (page <= 1) {
    return path;
  }
  if (bleed::format_from_path(path) != bleed::ImageFormat::Pdf) {
    return std::unexpected(orlavo::image_failure(fmt::format("The source has 1 page, no page {}", page)));
  }
  return page_copies().copy_of(path, page);
}

}  // namespace orlavo::bridge
