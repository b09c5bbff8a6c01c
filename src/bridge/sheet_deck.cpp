/*
 * Checks the pictures of a deck by planning each one, and builds the front prints: one when the
 * source is repeated, otherwise one for each listed path, in the list's order. A failure on a deck
 * picture carries its file name, so the bad one can be found among many.
 */
#include "bridge/sheet_deck.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "bleed/compose/print_job.hpp"

namespace orlavo::bridge {

namespace {

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
std::string_view file_name(std::string_view path) { return path.substr(path.find_last_of('/') + 1); }

// A cancellation passes through unchanged; wrapped as an image failure, it would reach the page as
// an unreadable picture.
Failure named(std::string_view path, const Failure& failure) {
  if (failure.kind == FailureKind::UserCancelled || failure.kind == FailureKind::Cancelled) {
    return failure;
  }
  return image_failure(fmt::format("The picture {} cannot be read: {}", file_name(path), failure.message));
}

// The print as build_sheet_picture makes it: without marks of its own.
bleed::PrintRequest unmarked(const BleedArguments& request) {
  bleed::PrintRequest print = request.request;
  print.marks = false;
  return print;
}

}  // namespace

// An empty list passes, since there is no deck to check.
Result<void> check_deck_pictures(const BleedArguments& request, const SheetArguments& sheet) {
  for (const std::string& path : sheet.pictures) {
    const auto plan = bleed::plan_print_file(path, request.mode, unmarked(request));
    if (!plan) {
      return std::unexpected(named(path, plan.error()));
    }
    if (plan->dpi == 0) {
      return std::unexpected(named(path, image_failure(std::string(bleed::kTooFewPixelsForThePrint))));
    }
  }
  return {};
}

Result<std::vector<bleed::SheetPicture>> build_sheet_fronts(const BleedArguments& request,
                                                            const SheetArguments& sheet,
                                                            bleed::BleedJob::SaveProgress progress) {
  std::vector<bleed::SheetPicture> fronts;
  if (repeats_source(sheet)) {
    auto front = bleed::build_sheet_picture(request.source_path, request.mode, request.request, std::move(progress));
    if (!front) {
      return std::unexpected(front.error());
    }
    fronts.push_back(std::move(*front));
    return fronts;
  }
  const std::stop_token stop = progress.stop;
  for (const std::string& path : sheet.pictures) {
    auto front = bleed::build_sheet_picture(
        path, request.mode, request.request,
        fronts.empty() ? std::move(progress) : bleed::BleedJob::SaveProgress{.on_rows = {}, .stop = stop});
    if (!front) {
      return std::unexpected(named(path, front.error()));
    }
    fronts.push_back(std::move(*front));
  }
  return fronts;
}

}  // namespace orlavo::bridge
