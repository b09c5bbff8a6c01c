#include "bleed/compose/inner_bleed.hpp"
#include "bleed/compose/outer_bleed.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bridge/commands.hpp"
#include "bridge/file_choosing.hpp"
#include "bridge/records.hpp"

namespace orlavo::bridge {

namespace {

// The shared sequence: the dialog before the source is read, then build, then write.
template <class Build>
Answer save_with_dialog(const std::string& source_path, FileDialogs& dialogs, Build build) {
  const auto destination = choose_destination(dialogs);
  if (!destination) {
    return failure_answer(destination.error());
  }
  auto prepared = build();
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  const auto saved = bleed::save_prepared_image(source_path, *destination, std::move(*prepared));
  if (!saved) {
    return failure_answer(saved.error());
  }
  return json_answer(to_json(*saved));
}

}  // namespace

Answer download_image_with_bleed(const ArgumentReader& arguments, FileDialogs& dialogs) {
  const auto source_path = arguments.text("sourcePath");
  if (!source_path) {
    return rejection_answer(source_path.error().text);
  }
  const auto width = arguments.f32("printWidthInches");
  if (!width) {
    return rejection_answer(width.error().text);
  }
  const auto height = arguments.f32("printHeightInches");
  if (!height) {
    return rejection_answer(height.error().text);
  }
  const auto bleed = arguments.f32("bleedSizeInches");
  if (!bleed) {
    return rejection_answer(bleed.error().text);
  }
  return save_with_dialog(*source_path, dialogs, [&] {
    return bleed::build_outer_bleed_image(*source_path, *width, *height, *bleed);
  });
}

Answer download_image_with_inner_bleed_added(const ArgumentReader& arguments, FileDialogs& dialogs) {
  const auto source_path = arguments.text("sourcePath");
  if (!source_path) {
    return rejection_answer(source_path.error().text);
  }
  const auto width = arguments.u32("finalWidthPx");
  if (!width) {
    return rejection_answer(width.error().text);
  }
  const auto height = arguments.u32("finalHeightPx");
  if (!height) {
    return rejection_answer(height.error().text);
  }
  const auto bleed = arguments.f32("bleedSizeInches");
  if (!bleed) {
    return rejection_answer(bleed.error().text);
  }
  return save_with_dialog(*source_path, dialogs, [&] {
    return bleed::build_inner_bleed_image(*source_path, *width, *height, *bleed);
  });
}

}  // namespace orlavo::bridge
