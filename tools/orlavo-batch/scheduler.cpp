/*
 * Hands out jobs strictly in list order, with one mutex guarding all the state. A worker calls
 * acquire(), does the job, then passes the same index to release() exactly once, since the
 * unsigned counters would wrap on a second call. Each change wakes all the waiters, which test
 * their own conditions again.
 */
#include "scheduler.hpp"

#include <algorithm>

namespace orlavo::batch {

Scheduler::Scheduler(std::vector<std::uint64_t> costs, std::uint64_t budget)
    : costs_(std::move(costs)), budget_(budget) {}

std::optional<Admission> Scheduler::acquire() {
  std::unique_lock lock(mutex_);
  // Only the next job is tested: with a budget of 100 and 70 in flight, a job of 40 waits, and so
  // does a 10 behind it. The end test comes first to keep the index in range.
  changed_.wait(lock, [&] { return stopped_ || next_ == costs_.size() || fits(costs_[next_]); });
  if (stopped_ || next_ == costs_.size()) {
    return std::nullopt;
  }
  const std::size_t job = next_++;
  in_flight_bytes_ += costs_[job];
  in_flight_files_ += 1;
  peak_bytes_ = std::max(peak_bytes_, in_flight_bytes_);
  peak_files_ = std::max(peak_files_, in_flight_files_);
  // The next job may fit as well, for another waiting worker.
  changed_.notify_all();
  return Admission{job, in_flight_bytes_, in_flight_files_};
}

void Scheduler::release(std::size_t job) {
  {
    std::lock_guard lock(mutex_);
    in_flight_bytes_ -= costs_[job];
    in_flight_files_ -= 1;
  }
  changed_.notify_all();
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool Scheduler::wait_until_finished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return in_flight_files_ == 0 && (stopped_ || next_ == costs_.size()); });
}

std::uint64_t Scheduler::peak_bytes() const {
  std::lock_guard lock(mutex_);
  return peak_bytes_;
}

unsigned Scheduler::peak_files() const {
  std::lock_guard lock(mutex_);
  return peak_files_;
}

std::size_t Scheduler::not_started() const {
  std::lock_guard lock(mutex_);
  return costs_.size() - next_;
}

}  // namespace orlavo::batch
