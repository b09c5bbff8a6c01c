/*
 * Picks a batch task's share of the sources, turns failures into one exit code, and keeps a small
 * text record beside each output that ties it to its source and choices. A share comes from the
 * text of an index and a count, checked by the parsers before shard_of steps through the names.
 * make_record builds the text for both write_record and record_matches, so a match means
 * rebuilding it and comparing whole strings. The output must be in place before its record is
 * written, because its size is part of the record.
 */
#include "cluster_task.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace orlavo::batch {

namespace {

namespace fs = std::filesystem;

// The engines' variables for a task's index, looked at in this order.
constexpr std::array<const char*, 3> kIndexVariables{"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX",
                                                     "AWS_BATCH_JOB_ARRAY_INDEX"};
// The first line of every record, so that a file that is not one never matches.
constexpr std::string_view kRecordHeader = "orlavo-batch record 1";

// Options that change how the work runs, not what it makes: left out of the
// choices (those that take a value, then the flags).
const std::set<std::string_view> kRunValueOptions{"-o",      "--output",     "-j",      "--jobs",
                                                  "--memory", "--files-from", "--threads", "--shard",
                                                  "--index"};
const std::set<std::string_view> kRunFlags{"--json", "-v", "--verbose", "-n", "--dry-run", "--overwrite", "-r",
                                           "--recursive"};

// FNV-1a over the file's bytes, with their count; nothing when unreadable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> digest_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::uint64_t hash = 1469598103934665603ull;
  std::uint64_t size = 0;
  std::array<unsigned char, 1 << 16> block{};
  // A short read is fine, as the hash carries on from block to block and does not depend on where
  // the reads split. An empty file still gives a digest, with size 0.
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // A read that fails midway drops the partial hash, so part of a file never stands for the
    // whole.
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      hash = (hash ^ block[static_cast<std::size_t>(i)]) * 1099511628211ull;
    }
    size += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  return std::pair{hash, size};
}

}  // namespace

// The message is tested before the kind, so an "io" failure that begins with "Not enough memory"
// counts as a resource failure. A kind not listed here is internal.
int exit_class(std::string_view kind, std::string_view message) {
  // "Memory limit exceeded: reading this source needs …", "Pixel limit exceeded: …".
  if (message.starts_with(kMemoryLimitExceeded) || message.starts_with("Pixel limit exceeded") ||
      message.starts_with("Not enough memory") || message.starts_with("Out of memory")) {
    return kExitResource;
  }
  if (kind == "io") {
    return kExitTransientIo;
  }
  if (kind == "img" || kind == "general" || kind == "collision") {
    return kExitBadInput;
  }
  return kExitInternal;
}

// The list runs from worst to mildest and the first code present wins, whatever the order of
// classes. An empty vector, or one holding none of these codes, gives 0.
int worst_exit_class(const std::vector<int>& classes) {
  for (const int code : {kExitInternal, kExitResource, kExitTransientIo, kExitBadInput}) {
    if (std::ranges::find(classes, code) != classes.end()) {
      return code;
    }
  }
  return 0;
}

// The whole text must be decimal digits that fit 32 bits: "12a" stops early, "-1" and "+1" do not
// parse, and 4294967296 is out of range.
std::optional<std::uint32_t> parse_index(std::string_view text) {
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || stop != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// "2/8" gives index 2 of 8, and "8" gives a count with the index left unset. "8/8" is refused
// because indexes start at 0, "/8" because its index is empty, and "1/2/3" because "2/3" is no
// number.
std::optional<Shard> parse_shard(std::string_view text) {
  Shard shard;
  const auto slash = text.find('/');
  if (slash != std::string_view::npos) {
    shard.index = parse_index(text.substr(0, slash));
    if (!shard.index) {
      return std::nullopt;
    }
    text.remove_prefix(slash + 1);
  }
  const auto count = parse_index(text);
  if (!count || *count == 0 || (shard.index && *shard.index >= *count)) {
    return std::nullopt;
  }
  shard.count = *count;
  return shard;
}

// A variable set to an empty string is passed over like an unset one. The value is returned as
// text, not yet parsed, with the name it came from.
std::optional<EngineIndex> engine_index() {
  for (const char* name : kIndexVariables) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      return EngineIndex{name, value};
    }
  }
  return std::nullopt;
}

// With 7 names and a count of 3, index 0 takes positions 0, 3 and 6, and index 1 takes 1 and 4.
// Shares are disjoint and complete only if every task has the same names in the same order. The
// count must be above 0 or the loop would not advance; an index past the end gives an empty share.
std::vector<std::string> shard_of(const std::vector<std::string>& names, std::uint32_t index, std::uint32_t count) {
  std::vector<std::string> mine;
  for (std::size_t i = index; i < names.size(); i += count) {
    mine.push_back(names[i]);
  }
  return mine;
}

// "out/a.png" gives "out/.a.png.orlavo", in the same folder as the output.
std::string record_path(const std::string& output) {
  const fs::path path(output);
  std::string name = path.filename().string();
  name.insert(name.begin(), '.');
  name.append(".orlavo");
  return (path.parent_path() / name).string();
}

std::optional<std::string> make_record(const std::string& source, const std::string& output, std::string_view choices) {
  const auto source_digest = digest_file(source);
  struct stat status {};
  if (!source_digest || ::stat(output.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  // The output enters by its size alone, while the source is hashed in full. A new version changes
  // the text, so earlier records stop matching.
  return fmt::format("{}\nversion {}\nsource {} bytes {:016x}\nchoices {}\noutput {} bytes\n", kRecordHeader,
                     ORLAVO_VERSION, source_digest->second, source_digest->first, choices,
                     static_cast<std::uint64_t>(status.st_size));
}

bool write_record(const std::string& source, const std::string& output, std::string_view choices) {
  const auto record = make_record(source, output, choices);
  if (!record) {
    return false;
  }
  const std::string path = record_path(output);
  // The process id keeps two processes on one machine from writing the same temporary.
  const std::string temporary = path + fmt::format(".{}.tmp", ::getpid());
  {
    // The inner block closes the stream before the rename below. The flush comes before the test
    // so that a failed write, such as on a full disk, shows in the stream's state.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *record;
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return false;
    }
  }
  // Renaming within one folder replaces an older record in one step, so a reader finds the old
  // text or the new, not a half-written one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// A missing record answers false before the source is hashed. An unreadable source or a missing
// output also gives false, since make_record then returns nothing.
bool record_matches(const std::string& source, const std::string& output, std::string_view choices) {
  std::ifstream in(record_path(output), std::ios::binary);
  if (!in) {
    return false;
  }
  const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto now = make_record(source, output, choices);
  return now && kept == *now;
}

std::size_t remove_left_temporaries(const std::string& output) {
  // The atomic writer's names: "." + the output's name + "." + six letters or digits.
  constexpr std::size_t kLetters = 6;
  const fs::path path(output);
  std::string prefix = path.filename().string();
  prefix.insert(prefix.begin(), '.');
  prefix.push_back('.');
  std::error_code error;
  std::size_t removed = 0;
  // A bare file name has an empty parent path, which cannot be iterated, so the current folder is
  // named explicitly. If the folder cannot be opened, the error code turns the loop into an empty
  // one and the result is 0.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  for (const auto& item : fs::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (name.size() != prefix.size() + kLetters || !name.starts_with(prefix) || !item.is_regular_file(error)) {
      continue;
    }
    const bool letters = std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    // Remove returns false for a file that is already gone, so the count covers only what this
    // call deleted.
    if (letters && fs::remove(item.path(), error)) {
      ++removed;
    }
  }
  return removed;
}

std::string output_choices(int argc, const char* const* argv) {
  std::vector<std::string> options;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!word.starts_with('-') || word == "-") {
      continue;  // a source
    }
    std::string name = word.substr(0, word.find('='));
    if (kRunFlags.contains(name)) {
      continue;
    }
    const bool joined = word.find('=') != std::string::npos;
    if (kRunValueOptions.contains(name)) {
      // A separate value is skipped with its option, or it would be taken for the next word:
      // "--threads 4" uses two words, "--threads=4" one.
      i += joined ? 0 : 1;
      continue;
    }
    // An option with its value when the next word is not an option.
    if (!joined && i + 1 < argc && argv[i + 1][0] != '-') {
      // Joining the value with "=" makes "--mm 100x150" and "--mm=100x150" the same choice.
      word.push_back('=');
      word.append(argv[i + 1]);
      ++i;
    }
    options.push_back(word);
  }
  // Sorting makes the text independent of the order the options were typed in, as records are
  // compared character by character.
  std::ranges::sort(options);
  return fmt::format("{}", fmt::join(options, " "));
}

}  // namespace orlavo::batch
