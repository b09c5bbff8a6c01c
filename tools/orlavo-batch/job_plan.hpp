#pragma once
// Every file of a batch as one entry: its output's name, what stops it before
// any work (a collision, an existing output, a header that cannot be read)
// and, from the header alone, the size it will have and the memory it plans
// to take.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "bleed/compose/print_job.hpp"
#include "batch_options.hpp"
#include "sources.hpp"

namespace orlavo::batch {

enum class Status {
  Pending,  // to be prepared
  Planned,  // dry run: would be prepared
  Done,
  Skipped,
  Failed,
};

// What the batch adds to the engine's kinds of failure.
inline constexpr std::string_view kCollisionKind = "collision";

struct Entry {
  std::string source;  // as named or walked
  std::string output;
  // A page (from 1) of a PDF source, copied out into `read_from` (a
  // document of that page alone, which the engine reads); 0: the source as
  // it is, read from itself.
  std::uint32_t page = 0;
  std::string read_from;
  const std::string& engine_source() const { return read_from.empty() ? source : read_from; }
  // Planned the print-shop way although the command line asks for none of
  // its choices: the source carries its own bleed (a PDF page's BleedBox).
  bool print_shop = false;
  Status status = Status::Pending;
  std::string kind;     // Failed: the failure's kind
  std::string message;  // Failed: its message; Skipped: the reason

  // The size asked for, turned to the source's orientation.
  float print_width_inches = 0;
  float print_height_inches = 0;
  std::uint32_t final_width = 0;
  std::uint32_t final_height = 0;
  // The print-shop request, turned to the source's orientation, and its plan.
  bleed::PrintRequest request;
  std::optional<bleed::PrintPlan> plan;
  // The output: planned from the header, then as prepared.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dpi = 0;
  // What the save is planned to hold: for a streamed save the file's bytes, a
  // band of source rows, a ring of canvas rows and the sections being
  // compressed; otherwise the file's bytes, its decoded samples and twice the
  // output at 4 bytes a pixel.
  std::uint64_t planned_bytes = 0;

  // Once run: its time, and what was in flight when it started (itself included).
  double milliseconds = 0;
  std::uint64_t in_flight_bytes = 0;
  unsigned in_flight_files = 0;

  void fail(std::string_view failure_kind, std::string failure_message) {
    status = Status::Failed;
    kind = std::string(failure_kind);
    message = std::move(failure_message);
  }
  void fail(const Failure& failure) { fail(kind_name(failure.kind), failure.message); }
  void skip(std::string reason) {
    status = Status::Skipped;
    message = std::move(reason);
  }
};

// The output's extension: the one asked for, else the source's own format's
// (png, jpg, webp) when it is one of those, else png.
std::string output_extension(const std::string& source, const std::optional<std::string>& format);

// One entry per source, skipped non-images and unreadable folders included,
// with its output named; then refuses every source whose output another
// source (or the source itself) would also write, and skips every pending
// one whose output exists unless `options.overwrite`.
// A PDF source gives one entry per page (outputs named NAME-pN), or with
// --page that page alone (output named NAME), its page copied into
// `page_folder` when it is planned.
std::vector<Entry> name_outputs(const SourceList& sources, const BatchOptions& options,
                                const std::string& page_folder = {});

// Reads each pending source's header (on `threads` threads) and plans its
// output with the same size arithmetic as the page; a header that cannot be
// read or a size that cannot be made fails the entry as the engine would.
// Stops early, leaving entries pending, once `stop` is set.
void plan_entries(std::vector<Entry>& entries, const BatchOptions& options, unsigned threads,
                  const std::atomic<bool>& stop);

}  // namespace orlavo::batch
