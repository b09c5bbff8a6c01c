#pragma once
// What the save under way reports as it goes, and how it is stopped: the save
// lane sets one for the saving command it runs, the command hands it to the
// engine.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

namespace orlavo::bridge {

// The page's call that stops the save under way (answered at once, also while
// the save holds every other call back).
inline constexpr std::string_view kCancelSaveCommand = "cancel_save";
// The event the page is sent as the save goes: {"rowsDone", "rowsTotal"}, the steps of a fill worked out from
// the picture first and then the canvas rows.
inline constexpr std::string_view kSaveProgressEvent = "save-progress";

struct SaveReport {
  std::function<void(std::uint32_t rows_done, std::uint32_t rows_total)> on_rows;
  std::stop_token stop;
};

// The report of the save this thread runs; an empty one (nothing told, never
// stopped) on any other thread.
const SaveReport& current_save_report();

// Sets this thread's report for the life of the object.
class ScopedSaveReport {
 public:
  explicit ScopedSaveReport(SaveReport report);
  ~ScopedSaveReport();
  ScopedSaveReport(const ScopedSaveReport&) = delete;
  ScopedSaveReport& operator=(const ScopedSaveReport&) = delete;
};

}  // namespace orlavo::bridge
