#pragma once
// Runs one piece of work on a new thread with an 8 MiB stack and waits for it.

#include <cstddef>
#include <functional>

namespace orlavo::shell {

inline constexpr std::size_t kLargeStackBytes = 8 * 1024 * 1024;

// False when the thread could not be started; `work` has not run then.
bool run_on_large_stack_thread(std::function<void()> work);

}  // namespace orlavo::shell
