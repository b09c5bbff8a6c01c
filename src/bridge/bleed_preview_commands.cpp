#include <atomic>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <vector>

#include "bleed/compose/outer_bleed.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/compose/print_preview.hpp"
#include "bleed/colour/colour_proof.hpp"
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

// The optional `previewWidth` and `previewHeight` (both or neither): the
// print at that size instead of its own.
Decoded<std::optional<bleed::PreviewSize>> read_preview_size(const ArgumentReader& arguments) {
  if (arguments.optional_member("previewWidth") == nullptr && arguments.optional_member("previewHeight") == nullptr) {
    return std::nullopt;
  }
  const auto width = arguments.u32("previewWidth");
  if (!width) {
    return std::unexpected(width.error());
  }
  const auto height = arguments.u32("previewHeight");
  if (!height) {
    return std::unexpected(height.error());
  }
  if (*width == 0) {
    return std::unexpected(arguments.reject("previewWidth", "expected a size of at least 1"));
  }
  if (*height == 0) {
    return std::unexpected(arguments.reject("previewHeight", "expected a size of at least 1"));
  }
  return bleed::PreviewSize{*width, *height};
}

// Each screen-sized preview takes the next number; one that is no longer the
// newest gives up between its steps, so a burst of changes leaves no queue of
// stale work behind it.
std::atomic<std::uint64_t> newest_preview{0};

orlavo::Result<bleed::PreparedImage> build_preview(const std::string& path, bleed::PrintMode mode,
                                                   const bleed::PrintRequest& request, bleed::PreviewSize size) {
  const std::uint64_t mine = newest_preview.fetch_add(1) + 1;
  return bleed::build_print_preview(path, mode, request, size, [mine] { return newest_preview.load() == mine; });
}

// The optional `proofColours`: true asks for the print as the output
// condition (`outputCondition`, `intent`) will render it.
Decoded<bool> read_proof(const ArgumentReader& arguments) {
  const nlohmann::json* value = arguments.optional_member("proofColours");
  if (value == nullptr) {
    return false;
  }
  if (!value->is_boolean()) {
    return std::unexpected(arguments.reject("proofColours", wrong_type("a boolean", *value)));
  }
  return value->get<bool>();
}

// RGB bytes, or with a proof the proofed RGB bytes and then one byte a pixel
// of marks (bleed::ProofMark bits: out of gamut, over the ink limit).
Answer bytes_of(const orlavo::Result<bleed::PreparedImage>& prepared, const bleed::ColourRequest* proof = nullptr) {
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  auto bytes = rgb_pixel_data(prepared->image);
  if (proof == nullptr) {
    return bytes_answer(std::move(bytes));
  }
  auto condition = bleed::output_condition(proof->condition);
  if (!condition) {
    return failure_answer(condition.error());
  }
  auto proofing = bleed::ColourProof::create(prepared->icc_profile, *condition, proof->intent);
  if (!proofing) {
    return failure_answer(proofing.error());
  }
  const std::uint32_t width = prepared->image.width();
  const std::size_t pixels = std::size_t{width} * prepared->image.height();
  std::vector<std::uint8_t> answer(pixels * 4);
  std::vector<std::uint8_t> rgba(std::size_t{width} * 4);
  std::vector<std::uint8_t> proofed(std::size_t{width} * 4);
  bleed::ProofShares shares;
  for (std::uint32_t y = 0; y < prepared->image.height(); ++y) {
    const std::uint8_t* row = bytes.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::copy_n(row + std::size_t{x} * 3, 3, rgba.data() + std::size_t{x} * 4);
      rgba[std::size_t{x} * 4 + 3] = 255;
    }
    proofing->proof(rgba.data(), proofed.data(), answer.data() + pixels * 3 + std::size_t{y} * width, width, shares);
    std::uint8_t* out = answer.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::copy_n(proofed.data() + std::size_t{x} * 4, 3, out + std::size_t{x} * 3);
    }
  }
  return bytes_answer(std::move(answer));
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
  const auto size = read_preview_size(arguments);
  if (!size) {
    return rejection_answer(size.error().text);
  }
  const auto proof = read_proof(arguments);
  if (!proof) {
    return rejection_answer(proof.error().text);
  }
  if (*size) {
    return bytes_of(build_preview(request->source_path, bleed::PrintMode::size, request->choices.request, **size),
                    *proof ? &request->choices.output.colour : nullptr);
  }
  const auto prepared = build_image(*request);
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  log_command_step("Starting pass to front end");
  return bytes_of(prepared);
}

Answer load_image_with_inner_bleed_bytes(const ArgumentReader& arguments, FileDialogs&) {
  const auto request = read_inner_bleed_arguments(arguments);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  const auto size = read_preview_size(arguments);
  if (!size) {
    return rejection_answer(size.error().text);
  }
  const auto proof = read_proof(arguments);
  if (!proof) {
    return rejection_answer(proof.error().text);
  }
  if (*size) {
    return bytes_of(build_preview(request->source_path, bleed::PrintMode::pixels, request->choices.request, **size),
                    *proof ? &request->choices.output.colour : nullptr);
  }
  return bytes_of(bleed::build_print_image(request->source_path, bleed::PrintMode::pixels, request->choices.request));
}

}  // namespace orlavo::bridge
