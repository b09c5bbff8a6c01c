/*
 * Turns the progress of a batch into text: JSON lines on one stream, progress and the closing
 * summary on another. Entries settled without work arrive through decided, the others through
 * started and then finished. These entry points take mutex_ once, and the private helpers rely on
 * the caller holding it, because the mutex is not recursive. The counts are updated before a line
 * is built, since the lines print them. With redraw on, one unterminated line stays at the bottom
 * of the terminal, so clear_line has to run before a permanent line goes to the progress stream.
 */
#include "report.hpp"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/log_text.hpp"

namespace orlavo::batch {

namespace {

using Clock = std::chrono::steady_clock;

// The shortest gap tick leaves after the last draw; finished and stopping redraw without waiting
// for it.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Up to three decimals, without trailing zeros: 6.5, 4.167, 10.
std::string decimal_text(double value) {
  std::string text = fmt::format("{:.3f}", value);
  // The fixed three decimals guarantee a point, and the loop stops there: 10.000 becomes "10." and
  // then "10", so zeros of the whole part are never lost.
  while (text.ends_with('0')) {
    text.pop_back();
  }
  if (text.ends_with('.')) {
    text.pop_back();
  }
  return text;
}

std::string duration_text(double seconds) {
  // Rounded to whole seconds before splitting, so 59.6 gives 1:00 and not 0:60. 3725 seconds give
  // 1:02:05.
  const auto whole = static_cast<long>(seconds + 0.5);
  return whole >= 3600 ? fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60)
                       : fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string_view status_name(Status status) {
  switch (status) {
    case Status::Pending: return "pending";
    case Status::Planned: return "planned";
    case Status::Done: return "done";
    case Status::Skipped: return "skipped";
    case Status::Failed: return "failed";
  }
  return "pending";
}

std::size_t terminal_columns(std::FILE* stream) {
  winsize size{};
  // The ioctl fails when the stream is not a terminal, and a terminal may report 0 columns when
  // its size is unset; both fall back to 80.
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

// Characters, not bytes: every byte that does not continue a UTF-8 sequence.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// At most `columns` characters of the text, its end kept, cut between characters.
std::string fit(std::string text, std::size_t columns) {
  // Below two columns there is no room for the ellipsis and a character beside it, so the text
  // comes back whole.
  if (columns < 2 || characters(text) <= columns) {
    return text;
  }
  std::string_view rest = text;
  // One column is reserved for the ellipsis: "abcdef" in 4 columns gives "…def". Dropping a lead
  // byte already lowers the count, so the second condition goes on to remove the continuation
  // bytes it leaves at the front.
  while (!rest.empty() && (characters(rest) > columns - 1 || (static_cast<unsigned char>(rest.front()) & 0xc0) == 0x80)) {
    rest.remove_prefix(1);
  }
  return "…" + std::string(rest);
}

// Pixels at a resolution as inches; 0 without a resolution.
double inches(std::uint32_t pixels, std::uint32_t dpi) { return dpi > 0 ? static_cast<double>(pixels) / dpi : 0.0; }

// A name or message as it may stand in one line of a terminal.
std::string shown(std::string_view text) { return printable_log_text(text); }

}  // namespace

std::string byte_text(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 5> kUnits{"B", "KiB", "MiB", "GiB", "TiB"};
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at the last unit, so larger values stay in TiB with a growing number.
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  // Below 10 one decimal is kept, from there on none: 1536 MiB become 1.5 GiB, 212.4 MiB become
  // 212 MiB. A value such as 9.96 rounds to 10 and prints without a decimal.
  return unit == 0 ? fmt::format("{} B", bytes)
                   : fmt::format("{} {}", value < 10 ? decimal_text(std::round(value * 10) / 10)
                                                     : fmt::format("{:.0f}", value),
                                 kUnits[unit]);
}

Reporter::Reporter(ReportSettings settings) : settings_(settings) {}

Totals Reporter::totals() const {
  // Copied under the lock, so the four counts belong to the same moment even while workers finish
  // entries.
  std::lock_guard lock(mutex_);
  return totals_;
}

// Call once per settled entry, with mutex_ held and before file_line or draw_line, which derive
// their counters from totals_. A pending entry changes nothing.
void Reporter::count(const Entry& entry) {
  switch (entry.status) {
    case Status::Done: ++totals_.done; break;
    case Status::Planned: ++totals_.planned; break;
    case Status::Skipped: ++totals_.skipped; break;
    case Status::Failed: ++totals_.failed; break;
    case Status::Pending: break;
  }
}

void Reporter::write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed at once, so a reader of a pipe gets each line as it is made and the unterminated
  // progress line appears without waiting for a newline.
  std::fflush(stream);
}

void Reporter::json_line(const Entry& entry) {
  // The ordered type keeps the keys in the order they are added below, so status and source come
  // first on each line.
  nlohmann::ordered_json line{{"status", status_name(entry.status)}, {"source", entry.source}};
  // Page 0 stands for an entry without a page, and the key is then left out.
  if (entry.page != 0) {
    line["page"] = entry.page;  // of a PDF source
  }
  if (!entry.output.empty()) {
    line["output"] = entry.output;
  }
  switch (entry.status) {
    case Status::Done:
    case Status::Planned:
      line["width"] = entry.width;
      line["height"] = entry.height;
      line["dpi"] = entry.dpi;
      if (entry.status == Status::Planned) {
        line["width_inches"] = inches(entry.width, entry.dpi);
        line["height_inches"] = inches(entry.height, entry.dpi);
        if (entry.plan) {
          // Where the cut goes and what of the source shows, as the plan says.
          const bleed::PrintPlan& plan = *entry.plan;
          line["rule"] = std::string(bleed::rule_name(plan.rule));
          // A braced list of numbers becomes a JSON array: x, y, width, height for the rectangles,
          // two values for the pairs.
          line["trim"] = {plan.trim.x, plan.trim.y, plan.trim.width, plan.trim.height};
          line["picture"] = {plan.picture.x, plan.picture.y, plan.picture.width, plan.picture.height};
          line["image"] = {plan.image_width, plan.image_height};
          line["cut"] = {plan.cut_x, plan.cut_y};
          line["trim_inches"] = {inches(plan.trim.width, plan.dpi), inches(plan.trim.height, plan.dpi)};
          line["marks"] = plan.marks;
        }
        if (!settings_.colour.empty()) {
          line["output_condition"] = settings_.condition;
          line["intent"] = settings_.intent;
          line["ink_limit_percent"] = settings_.ink_limit_percent;
        }
      } else {
        line["milliseconds"] = std::round(entry.milliseconds * 10) / 10;
        line["in_flight_bytes"] = entry.in_flight_bytes;
        line["in_flight_files"] = entry.in_flight_files;
      }
      line["planned_bytes"] = entry.planned_bytes;
      break;
    case Status::Failed:
      line["kind"] = entry.kind;
      line["message"] = entry.message;
      // A failure without a measured time gets no milliseconds key, so a reader must not expect
      // one on each failed line.
      if (entry.milliseconds > 0) {
        line["milliseconds"] = std::round(entry.milliseconds * 10) / 10;
      }
      break;
    case Status::Skipped: line["reason"] = entry.message; break;
    case Status::Pending: break;
  }
  // Names that are not UTF-8 keep their place, their bad bytes as U+FFFD.
  write(settings_.lines, line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void Reporter::file_line(const Entry& entry) {
  // Includes this entry, because count has already run: the first of 40 settled entries shows
  // [1/40]. Planned entries count here, unlike in draw_line.
  const std::size_t finished = totals_.done + totals_.planned + totals_.skipped + totals_.failed;
  const std::string counter = fmt::format("[{}/{}]", finished, settings_.total);
  std::string text;
  switch (entry.status) {
    case Status::Planned:
      text = fmt::format("{} {} -> {}: {}x{} px, {}x{} in at {} dpi\n", counter, shown(entry.source), shown(entry.output),
                         entry.width, entry.height, decimal_text(inches(entry.width, entry.dpi)),
                         decimal_text(inches(entry.height, entry.dpi)), entry.dpi);
      if (entry.plan) {
        const bleed::PrintPlan& plan = *entry.plan;
        // The text already ends in a newline; it is taken off so the trim details join the same
        // line, and the added part puts it back. The colour step below does the same.
        text.pop_back();
        text += fmt::format(", trim {}x{} in at {},{} ({}{}{})\n", decimal_text(inches(plan.trim.width, plan.dpi)),
                            decimal_text(inches(plan.trim.height, plan.dpi)), plan.trim.x, plan.trim.y,
                            bleed::rule_name(plan.rule),
                            plan.cut_x + plan.cut_y > 0 ? fmt::format(", cut {},{} of {}x{}", plan.cut_x, plan.cut_y,
                                                                      plan.image_width, plan.image_height)
                                                        : std::string(),
                            plan.marks ? "" : ", no marks");
      }
      if (!settings_.colour.empty()) {
        text.pop_back();
        text += ", " + settings_.colour + "\n";
      }
      break;
    case Status::Done:
      text = fmt::format("{} done {} -> {} ({}x{} px at {} dpi, {:.0f} ms)\n", counter, shown(entry.source), shown(entry.output),
                         entry.width, entry.height, entry.dpi, entry.milliseconds);
      break;
    case Status::Skipped: text = fmt::format("{} skipped {}: {}\n", counter, shown(entry.source), shown(entry.message)); break;
    case Status::Failed:
      text = fmt::format("{} failed {}: {}: {}\n", counter, shown(entry.source), entry.kind, shown(entry.message));
      break;
    case Status::Pending: return;
  }
  write(settings_.progress, text);
}

void Reporter::clear_line() {
  if (line_shown_) {
    // Back to the first column, then erase to the end of the line. Guarded by line_shown_, which
    // only draw_line sets, so a run without redraw gets no escape codes from here.
    write(settings_.progress, "\r\033[K");
    line_shown_ = false;
  }
}

void Reporter::draw_line() {
  const auto now = Clock::now();
  // Set for each draw, whoever asked for it, so a redraw by finished also postpones the next one
  // by tick.
  last_draw_ = now;
  const std::size_t finished = totals_.done + totals_.skipped + totals_.failed;
  std::string text = fmt::format("{}/{} files", finished, settings_.total);
  if (totals_.failed > 0) {
    text += fmt::format(", {} failed", totals_.failed);
  }
  if (ran_ > 0) {
    // Based on entries that workers finished, so skipped files do not inflate the speed. The floor
    // of a millisecond prevents a division by zero. With 10 files run in 5 seconds the rate is
    // 2.0, and 30 files left show as 0:15.
    const double rate = static_cast<double>(ran_) / std::max(seconds_between(first_start_, now), 1e-3);
    text += fmt::format(" · {:.1f} images/s · {} left", rate,
                        duration_text(static_cast<double>(settings_.total - finished) / rate));
  }
  // The counts always; the file in flight as far as it fits, its name's end kept.
  const std::size_t columns = terminal_columns(settings_.progress);
  constexpr std::size_t kShortestName = 8;
  // The 3 is the width of the " · " separator in characters; in bytes it is 4.
  const std::size_t used = characters(text) + 3;
  // The name needs more than 8 columns left: with 80 columns and 50 used, it gets 30. This check
  // also keeps the subtraction below from wrapping around. The file shown is the one started last
  // among those still listed.
  if (!in_flight_.empty() && used + kShortestName < columns) {
    text += " · " + fit(shown(in_flight_.back()), columns - used);
  }
  // A line longer than the terminal would wrap, and the next one would not replace it.
  while (columns > 1 && characters(text) > columns - 1) {
    text.pop_back();
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) {
      text.pop_back();
    }
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) {
      text.pop_back();  // the lead byte of the character just cut
    }
  }
  // No newline at the end, so the cursor stays on this line and the next draw or clear_line can
  // replace it.
  write(settings_.progress, "\r\033[K" + text);
  line_shown_ = true;
}

void Reporter::decided(const Entry& entry) {
  std::lock_guard lock(mutex_);
  count(entry);
  if (settings_.json) {
    json_line(entry);
  }
  // With redraw on, skipped and planned entries only change the counts, which show at the next
  // draw. A failure gets a permanent line of its own, after the progress line is cleared out of
  // its way.
  if (!settings_.redraw) {
    file_line(entry);
  } else if (entry.status == Status::Failed) {
    clear_line();
    file_line(entry);
  }
}

void Reporter::started(const Entry& entry) {
  std::lock_guard lock(mutex_);
  // The default time point means that no worker has begun yet. Setting it just once lets the speed
  // leave out the time spent before the first start.
  if (first_start_ == Clock::time_point{}) {
    first_start_ = Clock::now();
  }
  in_flight_.push_back(entry.source);
}

void Reporter::finished(const Entry& entry) {
  std::lock_guard lock(mutex_);
  ++ran_;
  std::erase(in_flight_, entry.source);
  count(entry);
  if (settings_.json) {
    json_line(entry);
  }
  if (!settings_.redraw) {
    file_line(entry);
    return;
  }
  if (entry.status == Status::Failed) {
    clear_line();
    file_line(entry);
  }
  draw_line();
}

void Reporter::tick() {
  std::lock_guard lock(mutex_);
  if (settings_.redraw && Clock::now() - last_draw_ >= kRedrawInterval) {
    draw_line();
  }
}

void Reporter::stopping() {
  std::lock_guard lock(mutex_);
  // The message takes the place of the progress line, which is then drawn again below it while the
  // files in flight go on.
  clear_line();
  write(settings_.progress, in_flight_.empty() ? "stopping\n"
                                               : fmt::format("stopping: no new file starts; {} in flight finishing\n",
                                                             in_flight_.size()));
  if (settings_.redraw) {
    draw_line();
  }
}

void Reporter::summary(const std::vector<Entry>& entries, const Summary& summary) {
  std::lock_guard lock(mutex_);
  clear_line();
  // Counts from the construction of the reporter, while the speed below counts from the first
  // start. With 2 seconds of preparation and 20 files run in the next 10, the text reads 12.0 s
  // and 2.00 images/s.
  const double seconds = seconds_between(start_, Clock::now());
  std::string text;
  if (settings_.dry_run) {
    text = fmt::format("planned {}, skipped {}, failed {} (dry run: nothing written)\n", totals_.planned,
                       totals_.skipped, totals_.failed);
  } else {
    text = fmt::format("done {}, skipped {}, failed {} in {:.1f} s", totals_.done, totals_.skipped, totals_.failed,
                       seconds);
    if (ran_ > 0 && first_start_ != Clock::time_point{}) {
      text += fmt::format(" ({:.2f} images/s)",
                          static_cast<double>(ran_) / std::max(seconds_between(first_start_, Clock::now()), 1e-3));
    }
    text += "\n";
    if (summary.peak_files > 0) {
      text += fmt::format("memory: at most {} planned in flight (budget {}), at most {} file{} at once\n",
                          byte_text(summary.peak_bytes), byte_text(summary.budget), summary.peak_files,
                          summary.peak_files == 1 ? "" : "s");
    }
  }
  if (summary.interrupted) {
    text += fmt::format("interrupted: {} file{} not started\n", summary.not_started,
                        summary.not_started == 1 ? "" : "s");
  }
  // Failures are listed again from the entries, in their order, since their own lines may be far
  // up by now.
  for (const auto& entry : entries) {
    if (entry.status == Status::Failed) {
      text += fmt::format("failed: {}: {}: {}\n", shown(entry.source), entry.kind, shown(entry.message));
    }
  }
  write(settings_.progress, text);
}

}  // namespace orlavo::batch
