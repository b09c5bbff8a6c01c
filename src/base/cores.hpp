#pragma once
// How many threads the engine may run at once: the processors this process
// may run on (its CPU affinity), no more than its control group's CPU quota
// allows (cpu.max, as containers set it), or the limit the program was given
// (orlavo-batch --threads). cgroup v1's cpu.cfs_quota_us counts as well.

#include <optional>
#include <string_view>

namespace orlavo {

// The quota of a cgroup v2 cpu.max text ("max 100000", "150000 100000") in
// whole processors, rounded up and at least 1; nothing when there is no limit
// or the text is not one.
std::optional<unsigned> cpu_quota_cores(std::string_view cpu_max);

// The same of cgroup v1's cpu.cfs_quota_us ("-1": none) and cpu.cfs_period_us.
std::optional<unsigned> cfs_quota_cores(std::string_view quota_us, std::string_view period_us);

// The processors in the affinity, limited by `quota` when given; at least 1.
unsigned cores_within(unsigned affinity_cores, std::optional<unsigned> quota);

// The threads the engine runs at once: the limit set below when set, else
// the processors in this process's affinity, within the CPU quota of its
// control group and every group above it. Read once, then remembered.
unsigned usable_cores();

// From now on usable_cores() answers `threads` (0: the machine's rule again).
void limit_cores(unsigned threads);

}  // namespace orlavo
