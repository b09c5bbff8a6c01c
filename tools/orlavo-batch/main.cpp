// orlavo-batch: the window's engine over a folder of images, from the
// terminal, on every core. See --help.

#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "base/logger.hpp"
#include "batch_options.hpp"
#include "bleed/compose/inner_bleed.hpp"
#include "bleed/compose/outer_bleed.hpp"
#include "job_plan.hpp"
#include "report.hpp"
#include "scheduler.hpp"
#include "sources.hpp"

namespace {

using namespace orlavo;
using namespace orlavo::batch;
using Clock = std::chrono::steady_clock;

constexpr int kExitSuccess = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kLogTarget = "orlavo_batch";
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Set by SIGINT or SIGTERM: no file starts any more.
std::atomic<int> g_stop_signal{0};
std::atomic<bool> g_stop{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int signal_number) {
  g_stop_signal.store(signal_number);
  g_stop.store(true);
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The process's logger on standard error while it lives; records are dropped again after.
class StandardErrorLog {
 public:
  StandardErrorLog() { install_process_logger(&logger_); }
  ~StandardErrorLog() { install_process_logger(nullptr); }
  StandardErrorLog(const StandardErrorLog&) = delete;
  StandardErrorLog& operator=(const StandardErrorLog&) = delete;

 private:
  Logger logger_{{STDERR_FILENO}};
};

int usage_error(std::string_view problem) {
  fmt::print(stderr, "orlavo-batch: {} (see orlavo-batch --help)\n", problem);
  return kExitUsage;
}

std::optional<std::string> read_list(const std::string& name) {
  if (name == "-") {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    return std::cin.bad() ? std::nullopt : std::optional(std::move(text));
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return in.bad() ? std::nullopt : std::optional(std::move(text));
}

// One file through the engine and the atomic save.
void prepare(Entry& entry, const BatchOptions& options) {
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  struct stat status {};
  if (!options.overwrite && lstat(entry.output.c_str(), &status) == 0) {
    entry.skip(fmt::format("{} exists", entry.output));  // made since the batch started
    return;
  }
  // Width, height and dpi are the plan's, made from the header; the engine
  // plans the same from the decoded source. The rows are encoded as they are
  // composed.
  const auto saved = options.print_shop
                         ? bleed::save_print_image(entry.source, entry.output,
                                                   options.mode == BleedMode::Outer ? bleed::PrintMode::size
                                                                                    : bleed::PrintMode::pixels,
                                                   entry.request, options.output)
                     : options.mode == BleedMode::Outer
                         ? bleed::save_outer_bleed_image(entry.source, entry.output, entry.print_width_inches,
                                                         entry.print_height_inches, options.bleed_inches, options.fill)
                         : bleed::save_inner_bleed_image(entry.source, entry.output, entry.final_width,
                                                         entry.final_height, options.bleed_inches, options.fill);
  entry.milliseconds = elapsed();
  if (!saved) {
    entry.fail(saved.error());
    return;
  }
  entry.status = Status::Done;
}

void run_worker(Scheduler& scheduler, Reporter& reporter, std::vector<Entry>& entries,
                const std::vector<std::size_t>& pending, const BatchOptions& options) {
  while (const auto admission = scheduler.acquire()) {
    Entry& entry = entries[pending[admission->job]];
    entry.in_flight_bytes = admission->in_flight_bytes;
    entry.in_flight_files = admission->in_flight_files;
    log_info(kLogTarget, fmt::format("{} -> {}: {} planned; {} file(s), {} planned in flight", entry.source,
                                     entry.output, byte_text(entry.planned_bytes), entry.in_flight_files,
                                     byte_text(entry.in_flight_bytes)));
    reporter.started(entry);
    prepare(entry, options);
    reporter.finished(entry);
    scheduler.release(admission->job);
  }
}

int exit_code(const Totals& totals) {
  if (const int signal_number = g_stop_signal.load()) {
    return 128 + signal_number;
  }
  return totals.failed > 0 ? kExitFailures : kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the batch halfway.
  std::signal(SIGPIPE, SIG_IGN);
  // Buffers up to 32 MiB (a source file read whole, an encoded output) come
  // from the heap and stay there for the next file, instead of fresh pages
  // the kernel clears for every file.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);

  auto command = parse_command_line(argc, argv);
  if (!command) {
    return usage_error(command.error());
  }
  if (command->print_and_exit) {
    std::fputs(command->print_and_exit->c_str(), stdout);
    return kExitSuccess;
  }
  BatchOptions& options = command->options;
  if (options.files_from) {
    const auto list = read_list(*options.files_from);
    if (!list) {
      return usage_error(fmt::format("cannot read the list {}: {}", *options.files_from, os_error_text(errno)));
    }
    for (auto& line : split_lines(*list)) {
      options.sources.push_back(std::move(line));
    }
  }
  if (struct stat status {}; stat(options.output_folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    return usage_error(fmt::format("the output {} is not a folder", options.output_folder));
  }

  // The engine's log lines, and the batch's own, only when asked for.
  std::optional<StandardErrorLog> error_log;
  if (options.verbose) {
    error_log.emplace();
  }
  install_stop_handlers();

  std::vector<Entry> entries = name_outputs(collect_sources(options.sources, options.recursive, options.output_folder), options);
  plan_entries(entries, options, options.jobs, g_stop);

  std::FILE* progress = options.json ? stderr : stdout;
  Reporter reporter(ReportSettings{
      .json = options.json,
      .redraw = !options.dry_run && !options.verbose && isatty(fileno(progress)) == 1,
      .dry_run = options.dry_run,
      .progress = progress,
      .total = entries.size(),
      .colour = options.colour ? fmt::format("{}, {}, {} intent, ink limit {:.0f} %", options.colour->output,
                                             options.colour->condition, options.colour->intent,
                                             options.colour->ink_limit_percent)
                               : std::string(),
      .condition = options.colour ? options.colour->condition : std::string(),
      .intent = options.colour ? options.colour->intent : std::string(),
      .ink_limit_percent = options.colour ? options.colour->ink_limit_percent : 0,
  });
  std::vector<std::size_t> pending;
  std::vector<std::uint64_t> costs;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].status == Status::Pending) {
      pending.push_back(i);
      costs.push_back(entries[i].planned_bytes);
    } else {
      reporter.decided(entries[i]);
    }
  }

  Reporter::Summary summary{.budget = options.memory_budget};
  if (options.dry_run || g_stop.load()) {
    summary.interrupted = g_stop.load();
    summary.not_started = pending.size();
    reporter.summary(entries, summary);
    return exit_code(reporter.totals());
  }

  Scheduler scheduler(std::move(costs), options.memory_budget);
  {
    std::vector<std::jthread> workers;
    const auto count = std::min<std::size_t>(options.jobs, pending.size());
    for (std::size_t i = 0; i < count; ++i) {
      workers.emplace_back(run_worker, std::ref(scheduler), std::ref(reporter), std::ref(entries), std::cref(pending),
                           std::cref(options));
    }
    bool stopping = false;
    while (!scheduler.wait_until_finished(kPollInterval)) {
      if (g_stop.load() && !stopping) {
        stopping = true;
        scheduler.stop();
        reporter.stopping();
      }
      reporter.tick();
    }
  }
  summary.interrupted = g_stop.load();
  summary.not_started = scheduler.not_started();
  summary.peak_bytes = scheduler.peak_bytes();
  summary.peak_files = scheduler.peak_files();
  reporter.summary(entries, summary);
  return exit_code(reporter.totals());
}
