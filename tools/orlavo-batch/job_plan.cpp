/*
 * Turns the found sources into entries that carry an output name, a size and a memory cost,
 * without decoding a picture. name_outputs must come first: it fixes each entry's output path and,
 * for PDF pages, where the page's copy will go, then settles collisions and outputs that exist.
 * plan_entries follows and fills the same vector in place from several threads, reading headers
 * and working out pixels, dpi and planned_bytes. An entry's status is the thread through it all:
 * the later steps act only on entries still Pending, so whatever failed or was skipped keeps its
 * first reason.
 */
#include "job_plan.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "bleed/compose/print_job.hpp"
#include "bleed/compose/size_plan.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/pdf_pages.hpp"
#include "bleed/formats/source_size.hpp"

namespace orlavo::batch {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kPlannedOutputPixelBytes = 4;
// A streamed save holds a ring of canvas rows and the source's rows in reach
// of the filter, each planned at this many rows.
constexpr std::uint64_t kPlannedStreamRows = 512;
// The compressed sections in flight: at most two of the PNG writer's eight,
// planned as if nothing compressed.
constexpr std::uint64_t kPlannedSectionsInFlight = 2;
constexpr std::uint64_t kPngSections = 8;

// What a save is planned to hold. A source with a row decoder that does not
// keep the picture itself (see FormatRow::rows_hold_picture) and 8-bit gray
// or RGB samples, saved in a format that encodes rows as they are made, is
// streamed: its bytes, a band of source rows, a ring of canvas rows and the
// sections being compressed, and for TGA (bottom up, its coded rows kept
// until the last) the output's samples once more. Any other: its bytes, its
// decoded samples and twice the output at 4 bytes a pixel (the canvas and the
// encoded file).
std::uint64_t planned_memory(const Entry& entry, std::uint64_t file_bytes, const bleed::HeaderSize& size) {
  const std::uint64_t output_pixels = std::uint64_t{entry.width} * entry.height;
  const auto source_format = bleed::format_from_path(entry.source);
  const auto output_format = bleed::format_from_path(entry.output);
  const std::uint64_t source_pixels = std::uint64_t{size.width} * size.height;
  // Whole bytes per pixel: 3,000,000 sample bytes over 1000 x 1000 pixels give 3, which may be
  // streamed, while a result of 2 or 4 may not. A header with no pixels gives 0 instead of
  // dividing by zero, and so takes the unstreamed sum.
  const std::uint64_t pixel_bytes = source_pixels == 0 ? 0 : size.sample_bytes / source_pixels;
  const bool streamed = source_format && output_format && bleed::format_row(*source_format).decode_rows != nullptr &&
                        !bleed::format_row(*source_format).rows_hold_picture &&
                        bleed::format_row(*output_format).encodes_rows_as_ready &&
                        (pixel_bytes == 1 || pixel_bytes == 3);
  if (!streamed) {
    // For a 1,000,000-byte file of 4000 x 3000 RGB samples and a 4200 x 3200 output: 1,000,000 +
    // 36,000,000 + 8 x 13,440,000 = 144,520,000 bytes.
    return file_bytes + size.sample_bytes + 2 * kPlannedOutputPixelBytes * output_pixels;
  }
  // A picture shorter than the band is counted once, whole. With the same numbers as above, the
  // streamed sum is 1,000,000 for the file, 512 x 4000 x 3 = 6,144,000 for this band, 6,451,200
  // for the ring and 10,080,000 for the sections: 23,675,200 bytes.
  const std::uint64_t source_band = std::min<std::uint64_t>(size.sample_bytes,
                                                            kPlannedStreamRows * size.width * pixel_bytes);
  const std::uint64_t canvas_ring = std::min<std::uint64_t>(entry.height, kPlannedStreamRows) * entry.width * pixel_bytes;
  // Two of eight sections make a quarter of the output's samples. The division comes last so that
  // small outputs do not round to 0 early. The same share is used for every streamed format, not
  // just PNG.
  const std::uint64_t sections = kPlannedSectionsInFlight * output_pixels * pixel_bytes / kPngSections;
  const std::uint64_t kept_rows = *output_format == bleed::ImageFormat::Tga ? output_pixels * pixel_bytes : 0;
  return file_bytes + source_band + canvas_ring + sections + kept_rows;
}

// Only the last dot ends the stem, so "scan.v2.png" saved as jpg becomes "scan.v2.jpg"; a leading
// dot is part of the name, so ".png" becomes ".png.jpg". The source's folder is dropped, which is
// how a/x.png and b/x.png come to share one output.
std::string output_path(const std::string& folder, const std::string& source, const std::string& extension) {
  std::string stem = fs::path(source).filename().string();
  if (const auto dot = stem.find_last_of('.'); dot != std::string::npos && dot != 0) {
    stem.resize(dot);
  }
  return (fs::path(folder) / (stem + "." + extension)).string();
}

std::string output_page_path(const std::string& folder, const std::string& source, std::uint32_t page,
                             const std::string& extension) {
  // Splitting the finished path again removes just the extension output_path added, so
  // "book.v2.pdf" gives "book.v2-p3.png". The extension taken from the path brings its own dot,
  // hence none in the format string.
  const fs::path named(output_path(folder, source, extension));
  return (named.parent_path() / fmt::format("{}-p{}{}", named.stem().string(), page, named.extension().string()))
      .string();
}

// Compares the files themselves, not their spelling, so an output that reaches its source through
// a link is caught. An output that does not exist yet gives false.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

void refuse_collisions(std::vector<Entry>& entries) {
  std::map<fs::path, std::vector<std::size_t>> by_output;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].status == Status::Pending) {
      // Normalizing joins spellings such as "out/./a.png" and "out/a.png" under one key without
      // touching the disk.
      by_output[fs::path(entries[i].output).lexically_normal()].push_back(i);
    }
  }
  for (const auto& [output, indices] : by_output) {
    if (indices.size() < 2) {
      continue;
    }
    // Every source of the group fails, not just the later ones, so the result does not depend on
    // the order of the list. Each message names the others.
    for (const std::size_t i : indices) {
      std::vector<std::string> others;
      for (const std::size_t j : indices) {
        if (j != i) {
          others.push_back(entries[j].source);
        }
      }
      entries[i].fail(kCollisionKind,
                      fmt::format("{} would also write {}", fmt::join(others, " and "), entries[i].output));
    }
  }
  for (auto& entry : entries) {
    if (entry.status == Status::Pending && same_file(entry.source, entry.output)) {
      entry.fail(kCollisionKind, fmt::format("the output {} would replace its source", entry.output));
    }
  }
}

// Swaps only when one shape is strictly wide and the other strictly tall: a 4000 x 3000 source
// turns 8 x 10 into 10 x 8. A square on either side changes nothing. The size may be float inches
// or whole pixels.
bool turn(std::uint32_t source_width, std::uint32_t source_height, auto& width, auto& height) {
  const bool turned = (source_width > source_height && width < height) || (source_width < source_height && width > height);
  if (turned) {
    std::swap(width, height);
  }
  return turned;
}

void plan_entry(Entry& entry, const BatchOptions& options) {
  if (entry.page != 0) {
    std::error_code error;
    fs::create_directories(fs::path(entry.read_from).parent_path(), error);
    // The page's copy has to exist before the header is read, since engine_source() names that
    // copy from here on.
    if (auto copied = bleed::write_pdf_page(entry.source, entry.page, entry.read_from); !copied) {
      entry.fail(copied.error());
      return;
    }
  }
  const auto size = bleed::read_source_size(entry.engine_source());
  if (!size) {
    entry.fail(size.error());
    return;
  }
  struct stat status {};
  const std::uint64_t file_bytes = stat(entry.engine_source().c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;

  // A source with its own bleed is planned as one (--has-bleed, unless given).
  entry.print_shop = options.print_shop || size->bleed_inches > 0;
  if (entry.print_shop) {
    // A copy for this entry: the options are shared by all planning threads, and the bleed and
    // orientation set below differ from source to source. prepare() later saves from this copy.
    entry.request = options.request;
    if (!entry.request.existing_bleed && size->bleed_inches > 0) {
      entry.request.existing_bleed = bleed::Length{size->bleed_inches, bleed::LengthUnit::inches};
    }
    if (options.orientation == Orientation::Auto) {
      if (options.mode == BleedMode::Outer) {
        std::tie(entry.request.width, entry.request.height) =
            bleed::oriented_size(entry.request.width, entry.request.height, size->width, size->height);
      } else {
        turn(size->width, size->height, entry.request.final_width, entry.request.final_height);
      }
    }
    entry.final_width = entry.request.final_width;
    entry.final_height = entry.request.final_height;
    const auto plan = bleed::plan_print(size->width, size->height,
                                        options.mode == BleedMode::Outer ? bleed::PrintMode::size : bleed::PrintMode::pixels,
                                        entry.request);
    if (!plan) {
      entry.fail(plan.error());
      return;
    }
    entry.plan = *plan;
    entry.width = plan->output_width;
    entry.height = plan->output_height;
    entry.dpi = plan->dpi;
  } else if (options.mode == BleedMode::Outer) {
    entry.print_width_inches = options.width_inches;
    entry.print_height_inches = options.height_inches;
    if (options.orientation == Orientation::Auto) {
      turn(size->width, size->height, entry.print_width_inches, entry.print_height_inches);
    }
    const auto plan = bleed::plan_outer_bleed(size->width, size->height, entry.print_width_inches,
                                              entry.print_height_inches, options.bleed_inches);
    if (!plan) {
      entry.fail(plan.error());
      return;
    }
    // The planner reports too few pixels as a plan at 0 dpi, not as an error, so it is turned into
    // a failure here, before anything is written.
    if (plan->dpi == 0) {
      entry.fail(orlavo::general_failure(std::string(bleed::kTooFewPixelsForThePrint)));
      return;
    }
    entry.width = plan->output_width;
    entry.height = plan->output_height;
    entry.dpi = plan->dpi;
  } else {
    entry.final_width = options.width_pixels;
    entry.final_height = options.height_pixels;
    if (options.orientation == Orientation::Auto) {
      turn(size->width, size->height, entry.final_width, entry.final_height);
    }
    const auto plan = bleed::plan_inner_bleed(size->width, size->height, entry.final_width, entry.final_height,
                                              options.bleed_inches);
    if (!plan) {
      entry.fail(plan.error());
      return;
    }
    entry.width = plan->output_width;
    entry.height = plan->output_height;
    entry.dpi = plan->dpi;
  }
  // Needs entry.width and entry.height, so it must follow all three branches. main hands the
  // result to the scheduler as the file's cost against the memory budget.
  entry.planned_bytes = planned_memory(entry, file_bytes, *size);
  // Leaving Pending keeps the entry out of the list main gives to its workers.
  if (options.dry_run) {
    entry.status = Status::Planned;
  }
}

}  // namespace

std::string output_extension(const std::string& source, const std::optional<std::string>& format) {
  if (format) {
    return *format;
  }
  // A path of unknown format counts as PNG, and formats that are read but not listed here, such as
  // PDF, also come out as png.
  switch (bleed::format_from_path(source).value_or(bleed::ImageFormat::Png)) {
    case bleed::ImageFormat::Jpeg: return "jpg";
    case bleed::ImageFormat::WebP: return "webp";
    default: return "png";
  }
}

std::vector<Entry> name_outputs(const SourceList& sources, const BatchOptions& options,
                                const std::string& page_folder) {
  std::vector<Entry> entries;
  for (const auto& [folder, failure] : sources.unreadable_folders) {
    Entry& entry = entries.emplace_back();
    entry.source = folder;
    entry.fail(failure);
  }
  for (const auto& path : sources.not_images) {
    Entry& entry = entries.emplace_back();
    entry.source = path;
    entry.skip("not an image format");
  }
  for (const auto& path : sources.images) {
    const std::string extension = output_extension(path, options.format);
    // A PDF's pages: the one asked for, or each of several (one that cannot
    // be counted fails as the engine reads it).
    const bool paged = bleed::format_from_path(path) == bleed::ImageFormat::Pdf && !page_folder.empty();
    const auto pages = paged ? bleed::count_pdf_pages(path) : Result<std::uint32_t>(1);
    const std::uint32_t count = options.page != 0 ? 1 : pages.value_or(1);
    for (std::uint32_t i = 1; i <= count; ++i) {
      Entry& entry = entries.emplace_back();
      entry.source = path;
      entry.output = output_path(options.output_folder, path, extension);
      // A PDF of one page with no page asked for keeps page 0 and is read directly, with no copy.
      // Three pages give book-p1 to book-p3, while asking for page 2 gives one entry named plain
      // "book".
      if (paged && pages && (options.page != 0 || count > 1)) {
        entry.page = options.page != 0 ? options.page : i;
        if (count > 1) {
          entry.output = output_page_path(options.output_folder, path, entry.page, extension);
        }
        // The entry's number in the list makes a subfolder of its own, as in 3/book.pdf for the
        // third entry, so pages copied at the same time by different threads never share a path.
        entry.read_from = (fs::path(page_folder) / std::to_string(entries.size()) / fs::path(path).filename()).string();
      }
    }
  }
  // Must run before the check for existing outputs: a source that is its own output exists, and
  // would otherwise be passed over as a skip instead of failing as a collision.
  refuse_collisions(entries);
  if (!options.overwrite) {
    for (auto& entry : entries) {
      struct stat status {};
      // lstat does not follow links, so even a link that points nowhere counts as an existing
      // output.
      if (entry.status == Status::Pending && lstat(entry.output.c_str(), &status) == 0) {
        entry.skip(fmt::format("{} exists", entry.output));
      }
    }
  }
  return entries;
}

void plan_entries(std::vector<Entry>& entries, const BatchOptions& options, unsigned threads,
                  const std::atomic<bool>& stop) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // Each index is handed out once by the shared counter, so a thread has its entry to itself and
    // no lock is needed, as long as the vector is not resized meanwhile. An index taken after a
    // stop is left Pending with planned_bytes at 0.
    for (std::size_t i = next++; i < entries.size() && !stop.load(); i = next++) {
      if (entries[i].status == Status::Pending) {
        plan_entry(entries[i], options);
      }
    }
  };
  // Declared after the counter and the lambda on purpose: the threads are joined as this vector is
  // destroyed, while what they refer to is still alive.
  std::vector<std::jthread> helpers;
  // The calling thread is one of the count, so 8 threads for 3 entries start 2 helpers. An empty
  // list gives 1, and the caller's loop ends at once.
  const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(entries.size())));
  for (unsigned i = 1; i < count; ++i) {
    helpers.emplace_back(work);
  }
  work();
}

}  // namespace orlavo::batch
