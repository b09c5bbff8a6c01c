/*
 * Works out how many threads may run at once. A limit set by the program wins; otherwise the count
 * of processors in the affinity mask is cut down to the tightest CPU quota found in the cgroup
 * files. Those are reached by taking the process's group from /proc/self/cgroup, then reading the
 * quota at that group and at each parent up to the root. Both cgroup versions end in the same
 * "quota period" parser, and a file that can't be read counts as no limit.
 */
#include "base/cores.hpp"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace orlavo {

namespace {

// Where the unified cgroup hierarchy is mounted: alone, or beside the v1
// controllers; and where v1's cpu controller is.
constexpr std::array<std::string_view, 2> kUnifiedRoots{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
constexpr std::array<std::string_view, 2> kCpuControllerRoots{"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};

// 0 means no limit is set. Relaxed order is enough, as no other data is published through this
// number.
std::atomic<unsigned> g_limit{0};

// The whole text must be digits: "max", "-1", "12a" and empty text all give nothing.
std::optional<unsigned long long> whole_number(std::string_view text) {
  unsigned long long value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A file that can't be opened gives an empty string, which the quota parsers take as no limit.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned affinity_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

// The group of a controller in /proc/self/cgroup ("0::/a/b" for v2, "4:cpu,cpuacct:/a/b"
// for v1's cpu controller); nothing when the process is in none.
std::optional<std::string> group_of(const std::string& membership, bool unified) {
  std::size_t start = 0;
  while (start < membership.size()) {
    // A last line without a newline ends at the text's size; start then passes the size and the
    // loop stops.
    const std::size_t end = std::min(membership.find('\n', start), membership.size());
    const std::string_view line(membership.data() + start, end - start);
    start = end + 1;
    const auto first = line.find(':');
    // Only the first two colons separate fields, so a path may hold colons itself.
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // Matches cpu as a whole name in the comma-separated list, so "cpuset" or "cpuacct" alone does
    // not count.
    const bool cpu = controllers == "cpu" || controllers.starts_with("cpu,") || controllers.find(",cpu,") !=
                     std::string_view::npos || controllers.ends_with(",cpu");
    if (unified ? (line.substr(0, first) == "0" && controllers.empty()) : cpu) {
      return std::string(line.substr(second + 1));
    }
  }
  return std::nullopt;
}

// The tightest quota from `group` up to the root, each level's read by `quota_at`.
template <class QuotaAt>
std::optional<unsigned> tightest_up(std::string group, const QuotaAt& quota_at) {
  // For "/a/b" this reads "/a/b", "/a" and then "", the root itself. Parents count because a group
  // can't use more than any group above it allows.
  std::optional<unsigned> tightest;
  while (true) {
    const auto quota = quota_at(group);
    if (quota && (!tightest || *quota < *tightest)) {
      tightest = quota;
    }
    const auto slash = group.rfind('/');
    if (group.empty() || slash == std::string::npos) {
      break;
    }
    group.resize(slash);
  }
  return tightest;
}

// The tightest CPU quota of this process's groups: cgroup v2's cpu.max, or
// v1's cpu.cfs_quota_us over cpu.cfs_period_us.
std::optional<unsigned> cgroup_quota() {
  const std::string membership = read_text("/proc/self/cgroup");
  std::optional<unsigned> tightest;
  const auto keep = [&](std::optional<unsigned> quota) {
    if (quota && (!tightest || *quota < *tightest)) {
      tightest = quota;
    }
  };
  if (const auto group = group_of(membership, true)) {
    for (const std::string_view root : kUnifiedRoots) {
      keep(tightest_up(*group, [&](const std::string& at) {
        return cpu_quota_cores(read_text(std::string(root) + at + "/cpu.max"));
      }));
    }
  }
  if (const auto group = group_of(membership, false)) {
    for (const std::string_view root : kCpuControllerRoots) {
      keep(tightest_up(*group, [&](const std::string& at) {
        const std::string folder = std::string(root) + at;
        return cfs_quota_cores(read_text(folder + "/cpu.cfs_quota_us"), read_text(folder + "/cpu.cfs_period_us"));
      }));
    }
  }
  return tightest;
}

}  // namespace

std::optional<unsigned> cpu_quota_cores(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) {
    cpu_max.remove_suffix(1);
  }
  const auto space = cpu_max.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const auto quota = whole_number(cpu_max.substr(0, space));  // "max": no number, no limit
  const auto period = whole_number(cpu_max.substr(space + 1));
  if (!quota || !period || *period == 0) {
    return std::nullopt;
  }
  // Rounds up: "150000 100000" gives 249999 / 100000 = 2. A quota of 0 would give 0 and is raised
  // to 1.
  const unsigned long long cores = std::max(1ULL, (*quota + *period - 1) / *period);
  return static_cast<unsigned>(std::min<unsigned long long>(cores, 1u << 16));
}

std::optional<unsigned> cfs_quota_cores(std::string_view quota_us, std::string_view period_us) {
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      // Each text is trimmed first, since a newline left after the quota would make whole_number
      // reject it. Two empty texts join to a single space, which parses as no limit.
      text.remove_suffix(1);
    }
    return std::string(text);
  };
  // "-1": no quota; cpu_quota_cores reads the pair as cpu.max would hold it.
  return cpu_quota_cores(trimmed(quota_us) + " " + trimmed(period_us));
}

unsigned cores_within(unsigned affinity, std::optional<unsigned> quota) {
  return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

unsigned usable_cores() {
  if (const unsigned limit = g_limit.load(std::memory_order_relaxed); limit != 0) {
    return limit;
  }
  // Worked out on the first call that finds no limit, and kept: later changes to affinity or quota
  // go unseen, while limit_cores takes effect on the next call.
  static const unsigned machine = cores_within(affinity_cores(), cgroup_quota());
  return machine;
}

void limit_cores(unsigned threads) { g_limit.store(threads, std::memory_order_relaxed); }

}  // namespace orlavo
