#include "base/cores.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orlavo {
namespace {

struct QuotaCase {
  std::string_view cpu_max;
  std::optional<unsigned> cores;
};

TEST(Cores, QuotaFromCpuMax) {
  const QuotaCase cases[] = {
      {"max 100000\n", std::nullopt},   // no limit
      {"200000 100000\n", 2u},          // two whole processors
      {"150000 100000", 2u},            // one and a half: rounded up
      {"50000 100000\n", 1u},           // half a processor: still one thread
      {"1 100000\n", 1u},
      {"800000 100000\n", 8u},
      {"", std::nullopt},               // no file
      {"100000\n", std::nullopt},       // no period
      {"abc 100000\n", std::nullopt},
      {"100000 0\n", std::nullopt},     // a period of 0 is no quota
      {"-1 100000\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_quota_cores(c.cpu_max), c.cores) << c.cpu_max;
  }
}

TEST(Cores, QuotaFromCgroupV1) {
  EXPECT_EQ(cfs_quota_cores("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(cfs_quota_cores("300000\n", "100000\n"), 3u);
  EXPECT_EQ(cfs_quota_cores("50000\n", "100000\n"), 1u);
  EXPECT_EQ(cfs_quota_cores("", ""), std::nullopt);
}

TEST(Cores, TheQuotaLimitsTheAffinity) {
  EXPECT_EQ(cores_within(8, std::nullopt), 8u);
  EXPECT_EQ(cores_within(8, 2u), 2u);
  EXPECT_EQ(cores_within(2, 8u), 2u);  // a quota above the processors given adds none
  EXPECT_EQ(cores_within(0, std::nullopt), 1u);
}

TEST(Cores, ALimitGivenWinsUntilCleared) {
  const unsigned machine = usable_cores();
  EXPECT_GE(machine, 1u);
  limit_cores(7);
  EXPECT_EQ(usable_cores(), 7u);
  limit_cores(0);
  EXPECT_EQ(usable_cores(), machine);
}

}  // namespace
}  // namespace orlavo
