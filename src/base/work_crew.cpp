/*
 * Shares the numbered parts of a run between the calling thread and helper threads that sleep
 * between runs. run() publishes the work and its counters under the mutex and wakes the helpers.
 * Each thread then claims parts one at a time in take_parts(), with the mutex released while a
 * part runs, and the end of the last part signals finished_.
 */
#include "base/work_crew.hpp"

#include <new>
#include <system_error>
#include <utility>

namespace orlavo {

WorkCrew::WorkCrew(unsigned threads) {
  const unsigned helpers = threads > 1 ? threads - 1 : 0;
  try {
    helpers_.reserve(helpers);
    for (unsigned k = 0; k < helpers; ++k) {
      helpers_.emplace_back([this] { help(); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

WorkCrew::~WorkCrew() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  started_.notify_all();
  for (std::thread& helper : helpers_) {
    helper.join();
  }
}

void WorkCrew::take_parts() {
  std::unique_lock lock(mutex_);
  while (next_ < parts_) {
    const unsigned part = next_++;
    ++running_;
    const Part& work = *work_;
    lock.unlock();
    try {
      work(part);
    } catch (...) {
      lock.lock();
      if (!thrown_) {
        thrown_ = std::current_exception();
      }
      lock.unlock();
    }
    lock.lock();
    // Both tests are needed: running_ can drop to 0 while parts are still unclaimed.
    if (--running_ == 0 && next_ >= parts_) {
      finished_.notify_all();
    }
  }
}

void WorkCrew::help() {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Comparing run_ with the last run seen keeps a helper from missing a run begun before it
      // waited.
      started_.wait(lock, [&] { return ending_ || run_ != seen; });
      if (ending_) {
        return;
      }
      seen = run_;
    }
    take_parts();
  }
}

void WorkCrew::run(unsigned parts, const Part& work) {
  if (parts == 0) {
    return;
  }
  if (helpers_.empty() || parts == 1) {
    std::exception_ptr thrown;
    for (unsigned part = 0; part < parts; ++part) {
      try {
        work(part);
      } catch (...) {
        if (!thrown) {
          thrown = std::current_exception();
        }
      }
    }
    if (thrown) {
      std::rethrow_exception(thrown);
    }
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    work_ = &work;
    parts_ = parts;
    next_ = 0;
    running_ = 0;
    thrown_ = nullptr;
    ++run_;
  }
  started_.notify_all();
  take_parts();
  std::exception_ptr thrown;
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return next_ >= parts_ && running_ == 0; });
    // work_ points at the caller's object, so it is dropped before run() returns; a helper that
    // wakes late finds parts_ at 0 and takes nothing.
    work_ = nullptr;
    parts_ = 0;
    next_ = 0;
    thrown = std::exchange(thrown_, nullptr);
  }
  if (thrown) {
    std::rethrow_exception(thrown);
  }
}

}  // namespace orlavo
