/*
 * Runs the two commands that save an image with bleed. Each reads its arguments first, and a bad
 * set is turned away before a dialog opens. save_with_dialog then asks for the destination, calls
 * the command's lambda with it and turns the outcome into an answer. The lambda picks the engine
 * call: a print job when the print choices were given, else the plain bleed save. Print jobs also
 * take the report set for this thread.
 */
#include "bleed/compose/inner_bleed.hpp"
#include "bleed/compose/outer_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bridge/bleed_arguments.hpp"
#include "bridge/commands.hpp"
#include "bridge/file_choosing.hpp"
#include "bridge/records.hpp"
#include "bridge/save_report.hpp"

namespace orlavo::bridge {

namespace {

// The shared sequence: the dialog before the source is read, then build and
// write the file (its rows encoded as they are composed).
template <class Save>
Answer save_with_dialog(const std::string& source_path, FileDialogs& dialogs, Save save) {
  // A failure here is answered before `save` is called, so the engine does no work without a
  // destination.
  const auto destination = choose_destination(dialogs, source_path);
  if (!destination) {
    return failure_answer(destination.error());
  }
  const auto saved = save(*destination);
  if (!saved) {
    return failure_answer(saved.error());
  }
  return json_answer(to_json(*saved));
}

// The save lane's report, as the engine takes it: rows done to the page, and the page's Cancel.
bleed::BleedJob::SaveProgress engine_progress() {
  // The report is thread-local, so this has to run on the thread that runs the command; on another
  // one it would find an empty report.
  const SaveReport& report = current_save_report();
  return {.on_rows = report.on_rows, .stop = report.stop};
}

}  // namespace

Answer download_image_with_bleed(const ArgumentReader& arguments, FileDialogs& dialogs) {
  const auto request = read_outer_bleed_arguments(arguments, kSaveSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  // The lambda may hold `request` by reference because save_with_dialog calls it before returning
  // and does not keep it.
  return save_with_dialog(request->source_path, dialogs, [&](const std::string& destination) {
    if (request->choices.given) {
      return bleed::save_print_image(request->source_path, destination, bleed::PrintMode::size,
                                     request->choices.request, request->choices.output, engine_progress());
    }
    return bleed::save_outer_bleed_image(request->source_path, destination, request->print_width_inches,
                                         request->print_height_inches, request->bleed_size_inches, request->fill);
  });
}

Answer download_image_with_inner_bleed_added(const ArgumentReader& arguments, FileDialogs& dialogs) {
  const auto request = read_inner_bleed_arguments(arguments);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  return save_with_dialog(request->source_path, dialogs, [&](const std::string& destination) {
    if (request->choices.given) {
      return bleed::save_print_image(request->source_path, destination, bleed::PrintMode::pixels,
                                     request->choices.request, request->choices.output, engine_progress());
    }
    return bleed::save_inner_bleed_image(request->source_path, destination, request->final_width_px,
                                         request->final_height_px, request->bleed_size_inches, request->fill);
  });
}

}  // namespace orlavo::bridge
