#include "bridge/worker_pool.hpp"

#include "base/cores.hpp"

#include <algorithm>
#include <system_error>

namespace orlavo::bridge {

WorkerPool::WorkerPool(std::size_t worker_count) : worker_count_(std::max<std::size_t>(worker_count, 1)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    worker.join();
  }
}

void WorkerPool::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (workers_.size() < worker_count_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // The system has no thread to spare; the workers there are take the job.
      }
    }
    if (workers_.empty()) {
      job = std::move(jobs_.back());
      jobs_.pop_back();
    }
  }
  if (job) {
    job();  // not even one worker: run it here rather than never
    return;
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) {
        return;  // stopping, and nothing left to run
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

std::size_t default_worker_count() { return std::max(4u, usable_cores()); }

}  // namespace orlavo::bridge
