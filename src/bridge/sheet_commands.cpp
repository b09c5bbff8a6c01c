/*
 * Plans a sheet for the page to draw, and saves one. The planning call reads the request, plans
 * the single print, fits it on the sheet and answers with the plan as JSON, without asking for a
 * file. The save goes in stages, each ending it on failure: check the deck, ask for the file,
 * settle the colour, build the fronts and the back, lay them out, convert, write. Progress goes to
 * the building of the fronts, while the stop token is shared by the later steps that take one.
 */
#include "bridge/sheet_commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bleed/compose/print_colour.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/compose/sheet_job.hpp"
#include "bridge/commands.hpp"
#include "bridge/file_choosing.hpp"
#include "bridge/records.hpp"
#include "bridge/sheet_deck.hpp"

namespace orlavo::bridge {

namespace {

nlohmann::json rect_json(const bleed::Rect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

nlohmann::json plan_json(const bleed::SheetPlan& plan) {
  nlohmann::json slots = nlohmann::json::array();
  for (const bleed::SheetSlot& slot : plan.slots) {
    slots.push_back({{"trim", rect_json(slot.trim)}, {"print", rect_json(slot.print)}, {"shown", rect_json(slot.shown)}});
  }
  const auto rects = [](const std::vector<bleed::Rect>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const bleed::Rect& r : list) {
      out.push_back(rect_json(r));
    }
    return out;
  };
  return {{"dpi", plan.dpi},
          {"width", plan.width},
          {"height", plan.height},
          {"columns", plan.columns},
          {"rows", plan.rows},
          {"per_sheet", plan.per_sheet()},
          {"turned", plan.turned},
          {"slots", std::move(slots)},
          {"cuts_x", plan.cuts_x},
          {"cuts_y", plan.cuts_y},
          {"cut_marks", rects(plan.cut_marks)},
          {"cutter_marks", rects(plan.cutter_marks)}};
}

Decoded<bleed::PrintMode> read_print_mode(const ArgumentReader& arguments) {
  const auto mode = arguments.text("printMode");
  if (!mode) {
    return std::unexpected(mode.error());
  }
  // The match is exact, letter case included: "Size" is refused.
  if (*mode == "size") {
    return bleed::PrintMode::size;
  }
  if (*mode == "pixels") {
    return bleed::PrintMode::pixels;
  }
  return std::unexpected(arguments.reject("printMode", "expected \"size\" or \"pixels\", found " + json_string(*mode)));
}

// The sheet's print colour for `destination`: nothing when none is asked.
Result<std::optional<bleed::PrintColour>> settled_colour(const bleed::ColourRequest& request,
                                                          std::string_view destination) {
  // An empty optional is a success here, so the caller must test the Result first and then the
  // optional inside it.
  if (!request.wanted()) {
    return std::optional<bleed::PrintColour>{};
  }
  auto target = bleed::settle_save_target("", destination);
  if (!target) {
    return std::unexpected(target.error());
  }
  return bleed::settle_print_colour(request, *target);
}

}  // namespace

Answer load_sheet_plan(const ArgumentReader& arguments, FileDialogs&) {
  const auto mode = read_print_mode(arguments);
  if (!mode) {
    return rejection_answer(mode.error().text);
  }
  const auto request = read_bleed_arguments(arguments, *mode, kSaveSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  const auto sheet = read_sheet_arguments(arguments, request->request.marks);
  if (!sheet) {
    return rejection_answer(sheet.error().text);
  }
  // The reader accepts a missing `sheet`, since a save then makes one print; a plan has nothing to
  // lay out without it, so it is refused here.
  if (!*sheet) {
    return rejection_answer(arguments.reject("sheet", "expected a sheet's name, found nothing").text);
  }
  // The print as build_sheet_picture makes it: without marks of its own.
  bleed::PrintRequest unmarked = request->request;
  // Cleared on a copy. The request's own marks value has already gone to the sheet as its cut
  // marks, through read_sheet_arguments.
  unmarked.marks = false;
  const auto print = bleed::plan_print_file(request->source_path, request->mode, unmarked);
  if (!print) {
    return failure_answer(print.error());
  }
  // Planning can succeed with a dpi of 0, which means too few pixels for the print; it is turned
  // into a failure before the sheet is planned from it.
  if (print->dpi == 0) {
    return failure_answer(general_failure(std::string(bleed::kTooFewPixelsForThePrint)));
  }
  const auto plan = bleed::plan_sheet(bleed::sheet_print_of(*print), (*sheet)->request);
  if (!plan) {
    return failure_answer(plan.error());
  }
  return json_answer(plan_json(*plan).dump());
}

SaveDialog sheet_save_dialog_for(std::string_view source_path) {
  SaveDialog dialog = save_dialog_for(source_path);
  const std::filesystem::path source(source_path);
  // Only the last extension is dropped: "scan.tar.gz" proposes "scan.tar-sheet.pdf". A path
  // without a stem, such as one ending in a slash, keeps the name save_dialog_for gave.
  if (source.has_stem()) {
    dialog.name = source.stem().string() + "-sheet.pdf";
  }
  return dialog;
}

Answer save_sheet_with_dialog(const BleedArguments& request, const SheetArguments& sheet, FileDialogs& dialogs,
                              bleed::BleedJob::SaveProgress progress) {
  // Done before the dialog, so that nobody picks a file for a deck that cannot be printed. With no
  // deck listed this passes at once, and a bad source shows up when the fronts are built.
  if (const auto checked = check_deck_pictures(request, sheet); !checked) {
    return failure_answer(checked.error());
  }
  auto destination = dialogs.choose_file_to_save(sheet_save_dialog_for(request.source_path));
  if (!destination) {
    return failure_answer(orlavo::user_cancelled());
  }
  // Print colour is settled against the file chosen before any picture is
  // read: a format that cannot carry it, or a condition that is not one, is
  // refused first.
  const auto colour = settled_colour(request.output.colour, *destination);
  if (!colour) {
    return failure_answer(colour.error());
  }
  // Copied before `progress` is moved away on the next line; the back and the writing still need
  // it.
  const std::stop_token stop = progress.stop;
  auto fronts = build_sheet_fronts(request, sheet, std::move(progress));
  if (!fronts) {
    return failure_answer(fronts.error());
  }
  std::vector<bleed::SheetPicture> backs;
  if (sheet.back) {
    // The back reports no rows, so the page's count stays that of the front, but it can still be
    // stopped. One back is built however many fronts there are.
    auto back = bleed::build_sheet_picture(*sheet.back, request.mode, request.request, {.on_rows = {}, .stop = stop});
    if (!back) {
      return failure_answer(back.error());
    }
    backs.push_back(std::move(*back));
  }
  auto deck =
      bleed::lay_out_sheets(std::move(*fronts), std::move(backs), repeats_source(sheet), sheet.request, sheet.back_request);
  if (!deck) {
    return failure_answer(deck.error());
  }
  // Each distinct print converted once, then placed wherever it goes.
  if (*colour) {
    if (auto converted = bleed::use_print_colour(*deck, **colour); !converted) {
      return failure_answer(converted.error());
    }
  }
  // The source is passed by file name alone: "/home/photo.jpg" gives "photo.jpg".
  const auto written =
      bleed::save_sheets(*deck, *destination, std::filesystem::path(request.source_path).filename().string(), stop);
  if (!written) {
    return failure_answer(written.error());
  }
  // front() needs at least one entry, so this relies on a successful save naming a file.
  return json_answer(to_json(bleed::SaveResult{"Image saved.", written->front()}));
}

}  // namespace orlavo::bridge
