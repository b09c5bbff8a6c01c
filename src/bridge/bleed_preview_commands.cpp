#include "bleed/compose/outer_bleed.hpp"
#include "bridge/bridge_log.hpp"
#include "bridge/commands.hpp"
#include "bridge/pixel_data.hpp"
#include "bridge/records.hpp"

namespace orlavo::bridge {

namespace {

struct OuterBleedRequest {
  std::string path;
  float print_width_inches = 0;
  float print_height_inches = 0;
  float bleed_size_inches = 0;
};

Decoded<OuterBleedRequest> read_request(const ArgumentReader& arguments) {
  auto path = arguments.text("path");
  if (!path) {
    return std::unexpected(path.error());
  }
  const auto width = arguments.f32("printWidthInches");
  if (!width) {
    return std::unexpected(width.error());
  }
  const auto height = arguments.f32("printHeightInches");
  if (!height) {
    return std::unexpected(height.error());
  }
  const auto bleed = arguments.f32("bleedSizeInches");
  if (!bleed) {
    return std::unexpected(bleed.error());
  }
  return OuterBleedRequest{std::move(*path), *width, *height, *bleed};
}

orlavo::Result<bleed::PreparedImage> build_image(const OuterBleedRequest& request) {
  log_command_step("Starting load_image_with_bleed");
  auto prepared = bleed::build_outer_bleed_image(request.path, request.print_width_inches,
                                                 request.print_height_inches, request.bleed_size_inches);
  if (prepared) {
    log_command_step("Starting load_image_with_bleed complete");
  }
  return prepared;
}

}  // namespace

Answer load_image_with_bleed_image_details(const ArgumentReader& arguments, FileDialogs&) {
  const auto request = read_request(arguments);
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
  const auto request = read_request(arguments);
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
