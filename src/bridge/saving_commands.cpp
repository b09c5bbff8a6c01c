#include "bleed/compose/print_job.hpp"
#include "bridge/bleed_arguments.hpp"
#include "bridge/commands.hpp"
#include "bridge/file_choosing.hpp"
#include "bridge/records.hpp"
#include "bridge/save_report.hpp"
#include "bridge/sheet_commands.hpp"

namespace orlavo::bridge {

namespace {

// The save lane's report, as the engine takes it: rows done to the page, and the page's Cancel.
bleed::BleedJob::SaveProgress engine_progress() {
  // The report is thread-local, so this has to run on the thread that runs the command; on another
  // one it would find an empty report.
  const SaveReport& report = current_save_report();
  return {.on_rows = report.on_rows, .stop = report.stop};
}

// Both saving commands: the dialog before the source is read, then the file
// built and written by the plan of the request (its rows encoded as they are
// composed), with the save's progress and its Cancel.
Answer save_with_dialog(const ArgumentReader& arguments, FileDialogs& dialogs, bleed::PrintMode mode) {
  const auto request = read_bleed_arguments(arguments, mode, kSaveSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  // With a sheet chosen: several prints of the picture on one page.
  const auto sheet = read_sheet_arguments(arguments, request->request.marks);
  if (!sheet) {
    return rejection_answer(sheet.error().text);
  }
  if (*sheet) {
    return save_sheet_with_dialog(*request, **sheet, dialogs, engine_progress());
  }
  const auto destination = choose_destination(dialogs, request->source_path, request->output.colour);
  if (!destination) {
    return failure_answer(destination.error());
  }
  // The dialog starts beside the document; the page chosen is what is read.
  const auto source = read_from(*request);
  if (!source) {
    return failure_answer(source.error());
  }
  const auto saved = bleed::save_print_image(*source, *destination, request->mode, request->request,
                                             request->output, engine_progress());
  if (!saved) {
    return failure_answer(saved.error());
  }
  return json_answer(to_json(*saved));
}

}  // namespace

Answer download_image_with_bleed(const ArgumentReader& arguments, FileDialogs& dialogs) {
  return save_with_dialog(arguments, dialogs, bleed::PrintMode::size);
}

Answer download_image_with_inner_bleed_added(const ArgumentReader& arguments, FileDialogs& dialogs) {
  return save_with_dialog(arguments, dialogs, bleed::PrintMode::pixels);
}

}  // namespace orlavo::bridge
