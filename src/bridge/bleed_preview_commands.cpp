#include "bleed/compose/outer_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bridge/bleed_arguments.hpp"
#include "bridge/bridge_log.hpp"
#include "bridge/commands.hpp"
#include "bridge/pixel_data.hpp"
#include "bridge/records.hpp"

namespace orlavo::bridge {

namespace {

orlavo::Result<bleed::PreparedImage> build_image(const OuterBleedArguments& request) {
  log_command_step("Starting load_image_with_bleed");
  auto prepared = request.choices.given
                      ? bleed::build_print_image(request.source_path, bleed::PrintMode::size, request.choices.request)
                      : bleed::build_outer_bleed_image(request.source_path, request.print_width_inches,
                                                       request.print_height_inches, request.bleed_size_inches,
                                                       request.fill);
  if (prepared) {
    log_command_step("Starting load_image_with_bleed complete");
  }
  return prepared;
}

}  // namespace

Answer load_image_with_bleed_image_details(const ArgumentReader& arguments, FileDialogs&) {
  const auto request = read_outer_bleed_arguments(arguments, kPreviewSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  const auto prepared = build_image(*request);
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  log_command_step("Starting pass to front end");
  const auto& image = prepared->image;
  return json_answer(to_json(ImageDetails{image.width(), image.height(), image.width(), image.height()}));
}

Answer load_image_with_bleed_bytes(const ArgumentReader& arguments, FileDialogs&) {
  const auto request = read_outer_bleed_arguments(arguments, kPreviewSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  const auto prepared = build_image(*request);
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  auto bytes = rgb_pixel_data(prepared->image);
  log_command_step("Starting pass to front end");
  return bytes_answer(std::move(bytes));
}

}  // namespace orlavo::bridge
