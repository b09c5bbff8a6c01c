#include "base/cores.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

namespace orlavo {

namespace {

// Where the unified cgroup hierarchy is mounted.
constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";

std::atomic<unsigned> g_limit{0};

std::optional<unsigned long long> whole_number(std::string_view text) {
  unsigned long long value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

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
  return std::max(1u, std::thread::hardware_concurrency());
}

// The tightest cpu.max from this process's group up to the root.
std::optional<unsigned> cgroup_quota() {
  // cgroup v2: one line "0::/the/group".
  std::string membership = read_text("/proc/self/cgroup");
  const auto at = membership.find("0::");
  if (at == std::string::npos) {
    return std::nullopt;
  }
  std::string group = membership.substr(at + 3);
  group = group.substr(0, group.find('\n'));
  std::optional<unsigned> tightest;
  while (true) {
    const auto quota = cpu_quota_cores(read_text(std::string(kCgroupRoot) + group + "/cpu.max"));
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
  const unsigned long long cores = std::max(1ULL, (*quota + *period - 1) / *period);
  return static_cast<unsigned>(std::min<unsigned long long>(cores, 1u << 16));
}

unsigned cores_within(unsigned affinity, std::optional<unsigned> quota) {
  return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

unsigned usable_cores() {
  if (const unsigned limit = g_limit.load(std::memory_order_relaxed); limit != 0) {
    return limit;
  }
  static const unsigned machine = cores_within(affinity_cores(), cgroup_quota());
  return machine;
}

void limit_cores(unsigned threads) { g_limit.store(threads, std::memory_order_relaxed); }

}  // namespace orlavo
