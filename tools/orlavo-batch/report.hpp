#pragma once
// What the batch tells while it runs and at the end: a JSON line per file
// (with --json), progress (one line redrawn on a terminal, otherwise a line
// per finished file) and the summary. Safe to call from every worker.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "job_plan.hpp"

namespace orlavo::batch {

struct ReportSettings {
  bool json = false;      // JSON lines on `lines`
  bool redraw = false;    // progress redrawn in place on a terminal
  bool dry_run = false;
  std::FILE* progress = stdout;  // progress and summary
  std::FILE* lines = stdout;     // the JSON lines
  std::size_t total = 0;  // every entry, whatever its status
  // Print colour, for the dry run: "PDF/X-1a, FOGRA39, relative intent, ink limit 330 %" and its parts.
  std::string colour = {};
  std::string condition = {};
  std::string intent = {};
  double ink_limit_percent = 0;
};

struct Totals {
  std::size_t done = 0;
  std::size_t planned = 0;
  std::size_t skipped = 0;
  std::size_t failed = 0;
};

class Reporter {
 public:
  explicit Reporter(ReportSettings settings);

  // An entry that ends before the work (skipped or failed), or planned in a dry run.
  void decided(const Entry& entry);
  // A worker begins the entry / has finished it (done or failed).
  void started(const Entry& entry);
  void finished(const Entry& entry);
  // Redraws the progress line when it is due (on a terminal only).
  void tick();
  // The batch was asked to stop: says that the files in flight are finishing.
  void stopping();

  struct Summary {
    std::size_t not_started = 0;  // left when the batch was stopped
    std::uint64_t budget = 0;
    std::uint64_t peak_bytes = 0;
    unsigned peak_files = 0;
    bool interrupted = false;
  };
  // The summary, then every failure with its file, kind and message.
  void summary(const std::vector<Entry>& entries, const Summary& summary);

  Totals totals() const;

 private:
  void count(const Entry& entry);
  void json_line(const Entry& entry);
  void file_line(const Entry& entry);
  void draw_line();
  void clear_line();
  void write(std::FILE* stream, const std::string& text);

  const ReportSettings settings_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  Totals totals_;
  std::size_t ran_ = 0;  // finished by a worker
  std::vector<std::string> in_flight_;
  std::chrono::steady_clock::time_point first_start_{};
  std::chrono::steady_clock::time_point last_draw_{};
  bool line_shown_ = false;
};

// "1.5 GiB", "212 MiB", "900 KiB", "12 B".
std::string byte_text(std::uint64_t bytes);

}  // namespace orlavo::batch
