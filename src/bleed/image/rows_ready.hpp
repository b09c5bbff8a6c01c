#pragma once
// An image made on one thread while another reads it: how many of its rows,
// counted from the top, are finished. The maker publishes as it goes and
// fails when the rest will never come; a reader waits for the rows it needs.
// When the rows live in a ring (a few rows of memory reused down the image),
// the reader also tells which rows it is done with, and the maker waits for
// that before it overwrites them; a reader that stops early abandons the rest.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace orlavo::bleed {

class RowsReady {
 public:
  explicit RowsReady(std::uint32_t height) : height_(height) {}
  RowsReady(const RowsReady&) = delete;
  RowsReady& operator=(const RowsReady&) = delete;

  std::uint32_t height() const { return height_; }

  // The first `rows` rows are finished; a count below an earlier one is ignored.
  // Readers are woken only when a row one of them waits for is there, not for
  // every row.
  void publish(std::uint32_t rows) {
    {
      const std::lock_guard lock(mutex_);
      if (rows <= ready_) {
        return;
      }
      ready_ = rows < height_ ? rows : height_;
      if (ready_ < awaited_) {
        return;
      }
      awaited_ = kNobody;
    }
    changed_.notify_all();
  }

  // The rows not yet finished never will be.
  void fail() {
    {
      const std::lock_guard lock(mutex_);
      failed_ = true;
    }
    changed_.notify_all();
  }

  // Waits until at least `rows` rows (at most the height) are finished: true;
  // or until the maker failed first: false.
  bool wait_for(std::uint32_t rows) const {
    const std::uint32_t wanted = rows < height_ ? rows : height_;
    std::unique_lock lock(mutex_);
    while (ready_ < wanted && !failed_) {
      awaited_ = awaited_ < wanted ? awaited_ : wanted;
      changed_.wait(lock);
    }
    return ready_ >= wanted;
  }

  bool wait_for_all() const { return wait_for(height_); }

  // Told on the reader's thread, with the count, each time the rows the
  // reader is done with grow (set before the reader starts).
  void on_release(std::function<void(std::uint32_t rows)> told) { on_release_ = std::move(told); }

  // The reader is done with the rows above `rows`; their memory may be reused.
  void release(std::uint32_t rows) const {
    bool wake = false;
    std::uint32_t now = 0;
    {
      const std::lock_guard lock(mutex_);
      if (rows <= released_) {
        return;
      }
      released_ = rows < height_ ? rows : height_;
      now = released_;
      if (released_ >= maker_awaits_) {
        maker_awaits_ = kNobody;
        wake = true;
      }
    }
    if (wake) {
      changed_.notify_all();
    }
    if (on_release_) {
      on_release_(now);
    }
  }

  // The reader will read no more rows.
  void abandon() const {
    {
      const std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    changed_.notify_all();
  }

  // For the maker: waits until the reader is done with the rows above `rows`:
  // true; or until it abandoned them: false.
  bool wait_released(std::uint32_t rows) const {
    const std::uint32_t wanted = rows < height_ ? rows : height_;
    std::unique_lock lock(mutex_);
    while (released_ < wanted && !abandoned_) {
      maker_awaits_ = maker_awaits_ < wanted ? maker_awaits_ : wanted;
      changed_.wait(lock);
    }
    return released_ >= wanted;
  }

  bool abandoned() const {
    const std::lock_guard lock(mutex_);
    return abandoned_;
  }

 private:
  const std::uint32_t height_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  static constexpr std::uint32_t kNobody = 0xFFFFFFFF;
  std::uint32_t ready_ = 0;
  // The fewest rows a waiting reader needs; kNobody when none waits.
  mutable std::uint32_t awaited_ = kNobody;
  bool failed_ = false;
  mutable std::uint32_t released_ = 0;
  mutable std::uint32_t maker_awaits_ = kNobody;
  mutable bool abandoned_ = false;
  std::function<void(std::uint32_t)> on_release_;
};

// Whoever holds an image still being made keeps it until its maker is done
// with it: this waits, when it goes, for every row or the maker's failure.
class HoldWhileMade {
 public:
  explicit HoldWhileMade(const RowsReady* rows_ready) : rows_ready_(rows_ready) {}
  HoldWhileMade(const HoldWhileMade&) = delete;
  HoldWhileMade& operator=(const HoldWhileMade&) = delete;
  ~HoldWhileMade() {
    if (rows_ready_ != nullptr) {
      rows_ready_->wait_for_all();
    }
  }

 private:
  const RowsReady* rows_ready_;
};

}  // namespace orlavo::bleed
