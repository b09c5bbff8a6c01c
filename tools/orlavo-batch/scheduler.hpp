#pragma once
// Which file a free worker takes next: the files in order, each started only
// when its planned memory fits the budget beside the files already in
// flight (a file larger than the whole budget runs alone).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace orlavo::batch {

struct Admission {
  std::size_t job = 0;              // index into the costs given
  std::uint64_t in_flight_bytes = 0;  // the planned memory in flight, this file's included
  unsigned in_flight_files = 0;     // the files in flight, this one included
};

class Scheduler {
 public:
  // `costs`: each job's planned memory, in the order the jobs start.
  Scheduler(std::vector<std::uint64_t> costs, std::uint64_t budget);

  // Waits until the next job fits and hands it out; nothing once every job
  // was handed out or the batch was stopped.
  std::optional<Admission> acquire();
  // The job is over: its memory is free again.
  void release(std::size_t job);
  // No job starts from now on; the ones in flight go on.
  void stop();
  // Until every job handed out was released and none is left to start, or
  // `timeout` passed; true when so.
  bool wait_until_finished(std::chrono::milliseconds timeout);

  std::uint64_t peak_bytes() const;
  unsigned peak_files() const;
  // Jobs never handed out.
  std::size_t not_started() const;

 private:
  bool fits(std::uint64_t cost) const { return in_flight_files_ == 0 || in_flight_bytes_ + cost <= budget_; }

  const std::vector<std::uint64_t> costs_;
  const std::uint64_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;
  bool stopped_ = false;
  std::uint64_t in_flight_bytes_ = 0;
  unsigned in_flight_files_ = 0;
  std::uint64_t peak_bytes_ = 0;
  unsigned peak_files_ = 0;
};

}  // namespace orlavo::batch
