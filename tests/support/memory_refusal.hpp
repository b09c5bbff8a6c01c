#pragma once
// A refusal by the source memory limit: kind img, its text naming the limit,
// the size found and the option that raises it. The figures themselves are
// pinned in source_limits_test.cpp; elsewhere the refusal is recognised by
// its form.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/failure.hpp"

namespace orlavo::test {

inline bool is_memory_refusal(std::string_view message) {
  return message.starts_with(kMemoryLimitExceeded + ": reading this source needs ") &&
         message.ends_with("(raise it with --max-source-memory)");
}

inline void expect_memory_refusal(const Failure& failure) {
  EXPECT_EQ(failure.kind, FailureKind::Image) << failure.message;
  EXPECT_TRUE(is_memory_refusal(failure.message)) << failure.message;
}

// `message` as a table of refusals names it; kMemoryLimitExceeded stands for
// any refusal by the memory limit.
inline void expect_refusal_text(const std::string& actual, std::string_view expected) {
  if (expected == kMemoryLimitExceeded) {
    EXPECT_TRUE(is_memory_refusal(actual)) << actual;
  } else {
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace orlavo::test
