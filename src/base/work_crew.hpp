#pragma once
// A few threads kept for one long piece of work (a large save) and handed its
// parts batch after batch: starting threads for every batch of rows costs more
// than the rows themselves once the batches are small.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlavo {

class WorkCrew {
 public:
  // `threads` in all, the caller's among them (0 counts as 1). Helpers that
  // cannot be started are done without: the caller does their parts.
  explicit WorkCrew(unsigned threads);
  ~WorkCrew();
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  // The threads that share a run, the caller's included.
  unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // work(part) once for every part in [0, parts), shared among the crew, the
  // calling thread taking parts as well; returns once every part is done.
  // What a part throws is thrown here (the first), after every part ended.
  // Not to be called from inside a part.
  using Part = std::function<void(unsigned part)>;
  void run(unsigned parts, const Part& work);

 private:
  void help();
  // Parts of the current run taken and done by this thread until none is left.
  void take_parts();

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable started_;   // a run began, or the crew ends
  std::condition_variable finished_;  // a run's last part ended
  const Part* work_ = nullptr;
  unsigned parts_ = 0;
  unsigned next_ = 0;     // the next part to take
  unsigned running_ = 0;  // parts taken and not yet done
  std::uint64_t run_ = 0;  // how many runs began
  bool ending_ = false;
  std::exception_ptr thrown_;
};

// The rows [0, rows) cut into `parts` contiguous bands: where band `part` begins.
inline std::uint32_t band_start(std::uint32_t rows, unsigned parts, unsigned part) {
  return static_cast<std::uint32_t>(std::uint64_t{rows} * part / parts);
}

}  // namespace orlavo
