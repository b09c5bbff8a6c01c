/*
 * Makes print sheets from the sources of a batch, either one deck for all of them or one file of
 * repeated copies per source. run_sheets saves the calibration sheet, settles the backs and the
 * destinations, then hands each job to write_deck, or to plan_only in a dry run. write_deck builds
 * the pictures in parallel and lays out, converts and saves them in sequence, giving up at the
 * first error. Failures pass through report_failure, which collects their exit classes in a shared
 * list; outcome reads that list at the end, so it must be called after the work.
 */
#include "sheet_run.hpp"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/path_parts.hpp"
#include "cluster_task.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/formats/source_size.hpp"

namespace orlavo::batch {

namespace {

bleed::PrintMode print_mode(const BatchOptions& options) {
  return options.mode == BleedMode::Outer ? bleed::PrintMode::size : bleed::PrintMode::pixels;
}

// The exit classes of the failures reported so far (cluster_task.hpp).
std::vector<int> g_failure_classes;
// Guards g_failure_classes, for the append in report_failure and the read in outcome.
std::mutex g_failure_classes_mutex;

// Prints the failure and records its class. A step that returns false should have come through
// here, or outcome has no class to judge it by.
void report_failure(std::string_view what, const Failure& failure) {
  fmt::print(stderr, "orlavo-batch: {}: {} ({})\n", what, failure.message, kind_name(failure.kind));
  const std::lock_guard lock(g_failure_classes_mutex);
  g_failure_classes.push_back(exit_class(kind_name(failure.kind), failure.message));
}

// 0 when everything was made; else the class of the worst failure, as the
// single prints' run ends.
int outcome(bool ok) {
  if (ok) {
    return 0;
  }
  const std::lock_guard lock(g_failure_classes_mutex);
  const int worst = worst_exit_class(g_failure_classes);
  // A run that was not ok must not end with 0, so bad input is the answer when the list yields no
  // class.
  return worst != 0 ? worst : kExitBadInput;
}

// The backs: nothing, the one file, or a folder's images in name order.
std::optional<std::vector<std::string>> back_paths(const BatchOptions& options) {
  if (!options.back) {
    return std::vector<std::string>{};
  }
  struct stat status {};
  // stat follows links, so a link to a folder is read as a folder. An empty folder gives an empty
  // list, the same as no back at all; run_sheets tells them apart by looking at options.back.
  if (stat(options.back->c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    const SourceList list = collect_sources({*options.back}, false, "");
    return list.images;
  }
  return std::vector<std::string>{*options.back};
}

std::string without_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/card" stays as it is, while
  // "out/card.v2.png" becomes "out/card.v2".
  return std::string(dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
                         ? path
                         : path.substr(0, dot));
}

// Needs at least one front and a value in options.sheet, as both are used without a check. With
// `repeat` false the fronts form one deck; run_sheets passes true for a source that gets its own
// file.
bool write_deck(const BatchOptions& options, const std::vector<std::string>& fronts, const std::vector<std::string>& backs,
                bool repeat, const std::string& destination, std::string_view title) {
  // Print colour is settled against the destination before any picture is read.
  std::optional<bleed::PrintColour> colour;
  // Without a wish for print colour the optional stays empty, and the conversion further down is
  // skipped.
  if (options.output.colour.wanted()) {
    auto target = bleed::settle_save_target("", destination);
    if (!target) {
      report_failure(destination, target.error());
      return false;
    }
    auto settled = bleed::settle_print_colour(options.output.colour, *target);
    if (!settled) {
      report_failure(destination, settled.error());
      return false;
    }
    colour = std::move(*settled);
  }
  // Every picture's print made on up to --jobs threads, kept in order.
  std::vector<std::string> paths(fronts);
  // Fronts first, then backs: the position alone tells later which side a picture belongs to.
  paths.insert(paths.end(), backs.begin(), backs.end());
  std::vector<std::optional<Result<bleed::SheetPicture>>> made(paths.size());
  std::atomic<std::size_t> next{0};
  {
    const auto work = [&] {
      // The atomic counter hands each index to exactly one thread, so each slot of `made` has a
      // single writer and needs no lock. The order in which threads finish does not affect the
      // order of the pictures.
      for (std::size_t i = next++; i < paths.size(); i = next++) {
        made[i] = bleed::build_sheet_picture(paths[i], print_mode(options), options.request);
      }
    };
    std::vector<std::jthread> threads;
    // At least one and no more than there are pictures. This thread is one of them, hence the loop
    // from 1: 8 jobs for 3 pictures start two threads, and the call to work() below is the third.
    const std::size_t count = std::min<std::size_t>(std::max(1u, options.jobs), paths.size());
    for (std::size_t t = 1; t < count; ++t) {
      threads.emplace_back(work);
    }
    // The jthreads join when this block ends, so all slots are filled before the code below reads
    // them.
    work();
  }
  std::vector<bleed::SheetPicture> front_pictures;
  std::vector<bleed::SheetPicture> back_pictures;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Checked in path order, so the failure reported is the first in the list and not the first in
    // time. The pictures after it have been built by then, but are dropped.
    if (!*made[i]) {
      report_failure(paths[i], made[i]->error());
      return false;
    }
    (i < fronts.size() ? front_pictures : back_pictures).push_back(std::move(**made[i]));
  }
  auto deck = bleed::lay_out_sheets(std::move(front_pictures), std::move(back_pictures), repeat, *options.sheet,
                                    options.back_request);
  if (!deck) {
    // A layout failure concerns the whole deck; the first front merely gives the message a name.
    report_failure(fronts.front(), deck.error());
    return false;
  }
  // Each distinct print converted once, then placed wherever it goes.
  if (colour) {
    if (auto converted = bleed::use_print_colour(*deck, *colour); !converted) {
      report_failure(destination, converted.error());
      return false;
    }
  }
  auto written = bleed::save_sheets(*deck, destination, title);
  if (!written) {
    report_failure(destination, written.error());
    return false;
  }
  const bleed::SheetPlan& plan = deck->plan;
  for (const std::string& path : *written) {
    fmt::print("{}: {} per sheet ({} x {}{}), {} page(s)\n", path, plan.per_sheet(), plan.columns, plan.rows,
               plan.turned ? ", turned" : "", deck->pages.size());
  }
  if (options.cut_file) {
    // Placed beside the sheets under the same name: out/cards.pdf gets out/cards.svg. The sheets
    // are saved by now, and a failure here leaves them in place while the deck still counts as
    // failed.
    const std::string svg = without_extension(destination) + ".svg";
    if (auto saved = bleed::save_cut_file(*deck, svg, options.corner_radius_mm); !saved) {
      report_failure(svg, saved.error());
      return false;
    }
    fmt::print("{}: cut file, {} paths\n", svg, plan.slots.size());
  }
  return true;
}

// --dry-run: the layout each source would get, from its header; nothing written.
bool plan_only(const BatchOptions& options, const std::string& source, const std::string& destination) {
  const auto size = bleed::read_source_size(source);
  if (!size) {
    report_failure(source, size.error());
    return false;
  }
  const auto print = bleed::plan_print(size->width, size->height, print_mode(options), options.request);
  if (!print) {
    report_failure(source, print.error());
    return false;
  }
  // The layout needs only these measures, so no pixels have to be made for it. They come from the
  // same print mode and request that write_deck uses.
  const bleed::SheetPrint measure{.trim_width = print->trim.width,
                                  .trim_height = print->trim.height,
                                  .bleed_left = print->bleed_left(),
                                  .bleed_top = print->bleed_top(),
                                  .bleed_right = print->bleed_right(),
                                  .bleed_bottom = print->bleed_bottom(),
                                  .dpi = print->dpi};
  const auto plan = bleed::plan_sheet(measure, *options.sheet);
  if (!plan) {
    report_failure(source, plan.error());
    return false;
  }
  const std::string colour =
      options.colour ? fmt::format(", {}, {}, {} intent, ink limit {:.0f} %", options.colour->output,
                                   options.colour->condition, options.colour->intent, options.colour->ink_limit_percent)
                     : std::string();
  fmt::print("{}: would hold {} per sheet ({} x {}{}), {}x{} px at {} dpi{}\n", destination, plan->per_sheet(),
             plan->columns, plan->rows, plan->turned ? ", turned" : "", plan->width, plan->height, plan->dpi, colour);
  return true;
}

}  // namespace

int run_sheets(const BatchOptions& options, const SourceList& sources) {
  bool ok = true;
  // Left out of a dry run because it writes a file. If saving fails, the batch goes on and only
  // the result at the end changes.
  if (options.calibration_sheet && !options.dry_run) {
    if (auto saved = bleed::save_calibration_sheet(*options.sheet, *options.calibration_sheet); !saved) {
      report_failure(*options.calibration_sheet, saved.error());
      ok = false;
    } else {
      fmt::print("{}: calibration sheet, 2 pages\n", *options.calibration_sheet);
    }
  }
  // No sources is not an error here: the run may have been for the calibration sheet alone.
  if (sources.images.empty()) {
    return outcome(ok);
  }
  const auto backs = back_paths(options);
  if (!backs || (options.back && backs->empty())) {
    fmt::print(stderr, "orlavo-batch: {}: no back pictures there\n", *options.back);
    return kExitUsage;
  }
  // One back serves all sources; otherwise the numbers must agree, so 3 backs for 5 sources are
  // refused. The indexing by source further down relies on this check.
  if (backs->size() > 1 && backs->size() != sources.images.size()) {
    fmt::print(stderr, "orlavo-batch: {} backs for {} sources: give one back for all, or one for each\n",
               backs->size(), sources.images.size());
    return kExitUsage;
  }
  if (options.dry_run) {
    // The first source lays out a deck; each source its own sheet of copies.
    if (options.one_pdf) {
      return outcome(plan_only(options, sources.images.front(), *options.one_pdf) && ok);
    }
    for (const std::string& source : sources.images) {
      const std::string name = without_extension(split_path(source).name);
      // The call stands before `&& ok` on purpose: the other way round, one failure would keep the
      // later sources from being planned at all. The deck calls below follow the same order.
      ok = plan_only(options, source,
                     fmt::format("{}/{}.{}", options.output_folder.empty() ? "." : options.output_folder, name,
                                 options.format.value_or("pdf"))) &&
           ok;
    }
    return outcome(ok);
  }
  if (options.one_pdf) {
    // lstat does not follow links, so a link whose target is gone also counts as existing. A
    // skipped file is no failure and leaves the result as it was.
    if (struct stat status {}; !options.overwrite && lstat(options.one_pdf->c_str(), &status) == 0) {
      fmt::print("{}: skipped, it exists (--overwrite replaces it)\n", *options.one_pdf);
      return outcome(ok);
    }
    ok = write_deck(options, sources.images, *backs, false, *options.one_pdf, split_path(*options.one_pdf).name) && ok;
    return outcome(ok);
  }
  const auto exists = [](const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
  };
  const std::string folder = options.output_folder.empty() ? "." : options.output_folder;
  for (std::size_t i = 0; i < sources.images.size(); ++i) {
    const std::string& source = sources.images[i];
    const std::string name = without_extension(split_path(source).name);
    const std::string destination = fmt::format("{}/{}.{}", folder, name, options.format.value_or("pdf"));
    if (!options.overwrite && exists(destination)) {
      fmt::print("{}: skipped, it exists (--overwrite replaces it)\n", destination);
      continue;
    }
    std::vector<std::string> back;
    if (!backs->empty()) {
      // Backs pair with sources by position: the third source gets the third back.
      back.push_back(backs->size() == 1 ? backs->front() : (*backs)[i]);
    }
    ok = write_deck(options, {source}, back, true, destination, split_path(source).name) && ok;
  }
  return outcome(ok);
}

}  // namespace orlavo::batch
