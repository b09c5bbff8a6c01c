// orlavo-batch: the window's engine over a folder of images, from the
// terminal, on every core. See --help.

#include <fmt/format.h>
#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <filesystem>
#include <optional>
#include <thread>

#include "base/cores.hpp"
#include "base/log.hpp"
#include "base/logger.hpp"
#include "batch_options.hpp"
#include "bleed/formats/source_policy.hpp"
#include "cluster_task.hpp"
#include "job_plan.hpp"
#include "report.hpp"
#include "scheduler.hpp"
#include "sheet_run.hpp"
#include "sources.hpp"

namespace {

using namespace orlavo;
using namespace orlavo::batch;
using Clock = std::chrono::steady_clock;

constexpr int kExitSuccess = 0;
constexpr std::string_view kLogTarget = "orlavo_batch";
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Set by SIGINT or SIGTERM: no file starts any more.
std::atomic<int> g_stop_signal{0};
// Kept apart from the signal number because plan_entries takes a plain stop flag, while exit_code
// needs the number.
std::atomic<bool> g_stop{false};
// A signal handler may only touch atomics that are lock-free; one built on a lock could deadlock
// with the thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Only records the signal; the threads notice it between files. The number is stored first, so
// whoever sees g_stop set also finds the number.
extern "C" void on_stop_signal(int signal_number) {
  g_stop_signal.store(signal_number);
  g_stop.store(true);
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes are resumed where the system allows it, instead of failing with
  // EINTR in the middle of a file that should still be finished.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The process's logger on standard error while it lives; records are dropped again after.
class StandardErrorLog {
 public:
  // The process keeps the address of logger_, which is why the class cannot be copied. The
  // destructor's body runs before the member is destroyed, so the pointer is withdrawn while the
  // logger still exists.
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

// An empty list gives an empty text, not a failure; nothing at all means that the list could not
// be read.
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

// A private folder for the batch's copies of PDF pages, removed with
// everything in it at the end; none (an empty path) when it cannot be made,
// and then a PDF source is read by its first page alone.
struct PageFolder {
  PageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlavo-batch-pages-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      path = pattern;
    }
  }
  ~PageFolder() {
    if (!path.empty()) {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  }
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;
  std::string path;
};

// What shapes the outputs, for the records beside them.
std::string g_choices;

// A folder of the process's own under TMPDIR for what goes through pipes,
// removed with everything in it when the process ends.
class PipeFolder {
 public:
  PipeFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orlavo-batch-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~PipeFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  PipeFolder(const PipeFolder&) = delete;
  PipeFolder& operator=(const PipeFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies a whole stream to a file descriptor; false on a failed read or write.
bool copy_fd(int from, int to) {
  std::vector<char> block(1 << 16);
  while (true) {
    const ssize_t got = ::read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t put = ::write(to, block.data() + sent, static_cast<std::size_t>(got - sent));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        return false;
      }
      sent += put;
    }
  }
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
  // A run killed while writing this output left its hidden temporary file.
  if (const std::size_t removed = remove_left_temporaries(entry.output); removed > 0) {
    log_info(kLogTarget, fmt::format("{}: removed {} temporary file(s) a stopped run left", entry.output, removed));
  }
  // Width, height and dpi are the plan's, made from the header; the engine
  // plans the same from the decoded source. The rows are encoded as they are
  // composed.
  const bleed::PrintMode mode = options.mode == BleedMode::Outer ? bleed::PrintMode::size : bleed::PrintMode::pixels;
  const bleed::PrintRequest request =
      entry.print_shop ? entry.request
      : options.mode == BleedMode::Outer
          ? bleed::outer_mode_request(entry.print_width_inches, entry.print_height_inches, options.bleed_inches,
                                      options.fill)
          : bleed::inner_mode_request(entry.final_width, entry.final_height, options.bleed_inches, options.fill);
  // Without --overwrite an output that another run made meanwhile is never
  // replaced: the save fails at its commit and that file stays.
  bleed::OutputOptions output = options.output;
  output.replace = options.overwrite ? bleed::Replace::allowed : bleed::Replace::never;
  const auto saved = bleed::save_print_image(entry.engine_source(), entry.output, mode, request, output);
  entry.milliseconds = elapsed();
  if (!saved && !options.overwrite && saved.error() == io_failure(EEXIST)) {
    entry.skip(fmt::format("{} exists", entry.output));  // made by another run while this one wrote it
    return;
  }
  if (!saved) {
    entry.fail(saved.error());
    return;
  }
  if (!write_record(entry.source, entry.output, g_choices)) {
    log_info(kLogTarget, fmt::format("{}: no record could be written beside it", entry.output));
  }
  entry.status = Status::Done;
}

// The loop of each worker thread: take a job, save it, report it, give it back, until acquire
// returns nothing. An entry is written only by the worker that holds its job, so the entries need
// no lock of their own.
void run_worker(Scheduler& scheduler, Reporter& reporter, std::vector<Entry>& entries,
                const std::vector<std::size_t>& pending, const BatchOptions& options) {
  while (const auto admission = scheduler.acquire()) {
    // A job is a position in pending, not in entries: with entries 0 and 2 already decided, job 0
    // is entry 1.
    Entry& entry = entries[pending[admission->job]];
    entry.in_flight_bytes = admission->in_flight_bytes;
    entry.in_flight_files = admission->in_flight_files;
    log_info(kLogTarget, fmt::format("{} -> {}: {} planned; {} file(s), {} planned in flight", entry.source,
                                     entry.output, byte_text(entry.planned_bytes), entry.in_flight_files,
                                     byte_text(entry.in_flight_bytes)));
    reporter.started(entry);
    prepare(entry, options);
    reporter.finished(entry);
    // Comes last, so the job's planned memory stays accounted for until its save has returned and
    // its result is reported.
    scheduler.release(admission->job);
  }
}

int exit_code(const std::vector<Entry>& entries) {
  if (const int signal_number = g_stop_signal.load()) {
    return 128 + signal_number;
  }
  std::vector<int> classes;
  for (const Entry& entry : entries) {
    if (entry.status == Status::Failed) {
      classes.push_back(exit_class(entry.kind, entry.message));
    }
  }
  return classes.empty() ? kExitSuccess : worst_exit_class(classes);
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
  // Before any source is opened, on this thread alone.
  bleed::set_default_source_limits(options.source_limits);
  bleed::allow_only_source_formats(options.source_formats);
  g_choices = output_choices(argc, argv);
  if (options.files_from) {
    const auto list = read_list(*options.files_from);
    if (!list) {
      return usage_error(fmt::format("cannot read the list {}: {}", *options.files_from, os_error_text(errno)));
    }
    for (auto& line : split_lines(*list)) {
      options.sources.push_back(std::move(line));
    }
  }
  if (options.shard) {
    const Shard shard = *parse_shard(*options.shard);
    std::optional<std::uint32_t> index = shard.index;
    if (!index && options.index) {
      index = parse_index(*options.index);
    }
    if (!index) {
      const auto from_engine = engine_index();
      if (!from_engine) {
        return usage_error(fmt::format("--shard {} needs the task's index: --index K, or SLURM_ARRAY_TASK_ID, "
                                       "JOB_COMPLETION_INDEX or AWS_BATCH_JOB_ARRAY_INDEX",
                                       *options.shard));
      }
      index = parse_index(from_engine->value);
      if (!index) {
        return usage_error(fmt::format("{}={} is not a whole number", from_engine->variable, from_engine->value));
      }
    }
    if (*index >= shard.count) {
      return usage_error(fmt::format("the index {} is not below the shard count {}", *index, shard.count));
    }
    options.sources = shard_of(options.sources, *index, shard.count);
  } else if (options.index) {
    return usage_error("--index is the K of --shard N: give --shard too");
  }

  // Pipes: a source "-" is standard input, spooled to a file named by
  // --source-format; an output "-" is the one output written to standard output.
  std::optional<PipeFolder> pipes;
  const bool source_piped = std::count(options.sources.begin(), options.sources.end(), std::string("-")) > 0;
  const bool output_piped = options.output_folder == "-";
  if (source_piped || output_piped) {
    pipes.emplace();
    if (pipes->path().empty()) {
      return usage_error(fmt::format("no folder for the pipes in TMPDIR: {}", os_error_text(errno)));
    }
  }
  if (source_piped) {
    if (!options.source_format) {
      return usage_error("a source read from standard input (-) needs --source-format FORMAT");
    }
    if (options.files_from == "-") {
      return usage_error("standard input cannot be both the list and a source");
    }
    const std::string spooled = pipes->path() + "/stdin." + *options.source_format;
    const int fd = ::open(spooled.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool copied = fd >= 0 && copy_fd(STDIN_FILENO, fd);
    if (fd >= 0) {
      ::close(fd);
    }
    if (!copied) {
      fmt::print(stderr, "orlavo-batch: cannot read the source from standard input: {}\n", os_error_text(errno));
      return kExitTransientIo;
    }
    std::replace(options.sources.begin(), options.sources.end(), std::string("-"), spooled);
  }
  if (output_piped) {
    if (options.sources.size() != 1) {
      return usage_error("an output to standard output (-o -) takes exactly one source");
    }
    options.output_folder = pipes->path() + "/out";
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

  if (options.sheet) {
    return run_sheets(options, collect_sources(options.sources, options.recursive, options.output_folder));
  }

  // The pages of PDF sources are copied out here, one document a page, for the batch's length.
  const PageFolder pages;
  std::vector<Entry> entries =
      name_outputs(collect_sources(options.sources, options.recursive, options.output_folder), options, pages.path);
  // An output made before from the same source with the same choices is
  // whole (outputs are written whole or not at all) and is not made again.
  for (Entry& entry : entries) {
    if (!entry.output.empty() && (entry.status == Status::Pending || entry.status == Status::Skipped) &&
        record_matches(entry.source, entry.output, g_choices)) {
      entry.skip(fmt::format("{} was made from the same source and choices", entry.output));
    }
  }
  plan_entries(entries, options, options.jobs, g_stop);

  // With the print on standard output, everything else goes to standard error.
  std::FILE* progress = options.json || output_piped ? stderr : stdout;
  const auto finish = [&](int code) {
    if (!output_piped || code != kExitSuccess || options.dry_run || entries.empty() ||
        entries.front().status != Status::Done) {
      return code;
    }
    const int fd = ::open(entries.front().output.c_str(), O_RDONLY | O_CLOEXEC);
    const bool copied = fd >= 0 && copy_fd(fd, STDOUT_FILENO);
    if (fd >= 0) {
      ::close(fd);
    }
    if (!copied) {
      fmt::print(stderr, "orlavo-batch: cannot write the print to standard output: {}\n", os_error_text(errno));
      return kExitTransientIo;
    }
    return code;
  };
  Reporter reporter(ReportSettings{
      .json = options.json,
      .redraw = !options.dry_run && !options.verbose && isatty(fileno(progress)) == 1,
      .dry_run = options.dry_run,
      .progress = progress,
      .lines = output_piped ? stderr : stdout,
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

  // The cores given are shared by the files at once.
  const unsigned cores = options.threads != 0 ? options.threads : usable_cores();
  const auto at_once = static_cast<unsigned>(std::min<std::size_t>(options.jobs, pending.size()));
  limit_cores(std::max(1u, cores / std::max(1u, at_once)));

  Reporter::Summary summary{.budget = options.memory_budget};
  if (options.dry_run || g_stop.load()) {
    summary.interrupted = g_stop.load();
    summary.not_started = pending.size();
    reporter.summary(entries, summary);
    return finish(exit_code(entries));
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
  return finish(exit_code(entries));
}
