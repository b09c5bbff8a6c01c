#pragma once
// A fixed set of worker threads taking jobs in the order they were posted. The
// threads start with the first job, so a process that posts none pays nothing.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlavo::bridge {

class WorkerPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit WorkerPool(std::size_t worker_count);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Runs every job already posted, then joins the workers.
  ~WorkerPool();

  void post(Job job);

 private:
  void work();

  std::size_t worker_count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Enough workers that a few open dialogs or slow decodes do not hold up the rest.
std::size_t default_worker_count();

}  // namespace orlavo::bridge
