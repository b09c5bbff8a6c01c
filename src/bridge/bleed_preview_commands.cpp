#include <atomic>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cores.hpp"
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

// The optional `previewWidth` and `previewHeight` (both or neither): the
// print at that size instead of its own.
Decoded<std::optional<bleed::PreviewSize>> read_preview_size(const ArgumentReader& arguments) {
  // Only when both are absent or null is there no size. With one of them present, `u32` below
  // refuses the other by name, so a width of 300 alone is refused for `previewHeight`.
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
  // Zero passes `u32` and is caught here, after both keys have been read.
  if (*width == 0) {
    return std::unexpected(arguments.reject("previewWidth", "expected a size of at least 1"));
  }
  if (*height == 0) {
    return std::unexpected(arguments.reject("previewHeight", "expected a size of at least 1"));
  }
  return bleed::PreviewSize{*width, *height};
}

// The longest side of a region at the print's own resolution: a screen or two.
constexpr std::uint32_t kRegionSideLimit = 4096;

// The optional `regionX`, `regionY`, `regionWidth` and `regionHeight` (all or
// none): the print's own pixels in that rectangle (print pixels, at most
// kRegionSideLimit a side) instead of the whole print.
Decoded<std::optional<bleed::Rect>> read_region(const ArgumentReader& arguments) {
  constexpr std::string_view keys[] = {"regionX", "regionY", "regionWidth", "regionHeight"};
  if (std::ranges::none_of(keys, [&](std::string_view key) { return arguments.optional_member(key) != nullptr; })) {
    return std::nullopt;
  }
  std::uint32_t values[4] = {};
  for (std::size_t at = 0; at < 4; ++at) {
    const auto value = arguments.u32(keys[at]);
    if (!value) {
      return std::unexpected(value.error());
    }
    values[at] = *value;
  }
  for (std::size_t at = 2; at < 4; ++at) {
    if (values[at] == 0 || values[at] > kRegionSideLimit) {
      return std::unexpected(arguments.reject(keys[at], "expected a size of 1 to 4096"));
    }
  }
  return bleed::Rect{values[0], values[1], values[2], values[3]};
}

// Each screen-sized preview takes the next number; one that is no longer the
// newest gives up between its steps, so a burst of changes leaves no queue of
// stale work behind it.
std::atomic<std::uint64_t> newest_preview{0};

orlavo::Result<bleed::PreparedImage> build_preview(const BleedArguments& request, bleed::PreviewSize size) {
  const std::uint64_t mine = newest_preview.fetch_add(1) + 1;
  const auto source = read_from(request);
  if (!source) {
    return std::unexpected(source.error());
  }
  return bleed::build_print_preview(*source, request.mode, request.request, size,
                                    [mine] { return newest_preview.load() == mine; });
}

// Regions take their own numbers: the newest region gives up the one before
// it, never the screen-sized preview beside it.
std::atomic<std::uint64_t> newest_region{0};

orlavo::Result<bleed::PreparedImage> build_region(const BleedArguments& request, bleed::Rect region) {
  const std::uint64_t mine = newest_region.fetch_add(1) + 1;
  return bleed::build_print_region(request.source_path, request.mode, request.request, region,
                                   [mine] { return newest_region.load() == mine; }, bleed::kPreviewSuperseded);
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

// The most threads that proof one preview (the proof is shared), as many as
// convert a save's rows.
constexpr unsigned kMostProofingThreads = 4;

// The proofed RGB bytes and then one byte a pixel of marks (bleed::ProofMark
// bits: out of gamut, over the ink limit). The rows are split between up to
// kMostProofingThreads threads (this one among them); where no thread can be
// had, here alone.
Answer proof_answer(const bleed::PreparedImage& prepared, const bleed::ColourRequest& proof) {
  const auto bytes = rgb_pixel_data(prepared.image);
  auto condition = bleed::output_condition(proof.condition);
  if (!condition) {
    return failure_answer(condition.error());
  }
  auto proofing = bleed::ColourProof::kept(prepared.record.icc_profile, *condition, proof.intent);
  if (!proofing) {
    return failure_answer(proofing.error());
  }
  const bleed::ColourProof& proofer = **proofing;
  const std::uint32_t width = prepared.image.width();
  const std::uint32_t height = prepared.image.height();
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<std::uint8_t> answer(pixels * 4);
  const auto proof_rows = [&](std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * 4);
    std::vector<std::uint8_t> proofed(std::size_t{width} * 4);
    bleed::ProofShares shares;  // the page counts the marks itself
    for (std::uint32_t y = from; y < to; ++y) {
      const std::uint8_t* row = bytes.data() + std::size_t{y} * width * 3;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::copy_n(row + std::size_t{x} * 3, 3, rgba.data() + std::size_t{x} * 4);
        rgba[std::size_t{x} * 4 + 3] = 255;
      }
      proofer.proof(rgba.data(), proofed.data(), answer.data() + pixels * 3 + std::size_t{y} * width, width, shares);
      std::uint8_t* out = answer.data() + std::size_t{y} * width * 3;
      for (std::uint32_t x = 0; x < width; ++x) {
        std::copy_n(proofed.data() + std::size_t{x} * 4, 3, out + std::size_t{x} * 3);
      }
    }
  };
  const unsigned threads = std::clamp(usable_cores(), 1u, std::min(kMostProofingThreads, std::max(height, 1u)));
  const std::uint32_t step = (height + threads - 1) / threads;
  {
    std::vector<std::jthread> helpers;
    for (std::uint32_t from = step; from < height; from += step) {
      try {
        helpers.emplace_back(proof_rows, from, std::min(height, from + step));
      } catch (const std::system_error&) {
        proof_rows(from, std::min(height, from + step));
      }
    }
    proof_rows(0, std::min(height, step));  // the first part here, the others on the helpers
  }
  return bytes_answer(std::move(answer));
}

// The print's pixels as the save would write them: composed whole by the same
// plan, or at the preview size asked (then proofed with `proofColours`).
// `logged` adds the preview's log lines.
Answer pixels_answer(const ArgumentReader& arguments, bleed::PrintMode mode, std::string_view source_key, bool logged) {
  const auto request = read_bleed_arguments(arguments, mode, source_key);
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
  const auto region = read_region(arguments);
  if (!region) {
    return rejection_answer(region.error().text);
  }
  if (*region && *size) {
    return rejection_answer(arguments.reject("regionX", "expected either a region or a preview size").text);
  }
  if (*region) {
    const auto pixels = build_region(*request, **region);
    if (!pixels) {
      return failure_answer(pixels.error());
    }
    if (*proof) {
      return proof_answer(*pixels, request->output.colour);
    }
    return bytes_answer(rgb_pixel_data(pixels->image));
  }
  if (*size) {
    const auto preview = build_preview(*request, **size);
    if (!preview) {
      return failure_answer(preview.error());
    }
    if (*proof) {
      return proof_answer(*preview, request->output.colour);
    }
    // The print in the picture's own colours on the screen (nothing to do for sRGB).
    const auto display = bleed::DisplayColour::for_profile(preview->record.icc_profile, preview->image.layout());
    return bytes_answer(rgb_pixel_data(preview->image, display ? &*display : nullptr));
  }
  if (logged) {
    log_command_step("Starting load_image_with_bleed");
  }
  const auto source = read_from(*request);
  if (!source) {
    return failure_answer(source.error());
  }
  const auto prepared = bleed::build_print_image(*source, request->mode, request->request);
  if (!prepared) {
    return failure_answer(prepared.error());
  }
  if (logged) {
    log_command_step("Starting load_image_with_bleed complete");
  }
  auto bytes = rgb_pixel_data(prepared->image);
  if (logged) {
    log_command_step("Starting pass to front end");
  }
  return bytes_answer(std::move(bytes));
}

}  // namespace

// The size from the plan alone: the source's header, not its pixels.
Answer load_image_with_bleed_image_details(const ArgumentReader& arguments, FileDialogs&) {
  const auto request = read_bleed_arguments(arguments, bleed::PrintMode::size, kPreviewSourceKey);
  if (!request) {
    return rejection_answer(request.error().text);
  }
  log_command_step("Starting load_image_with_bleed");
  const auto source = read_from(*request);
  if (!source) {
    return failure_answer(source.error());
  }
  const auto plan = bleed::plan_print_file(*source, request->mode, request->request);
  if (!plan) {
    return failure_answer(plan.error());
  }
  log_command_step("Starting load_image_with_bleed complete");
  log_command_step("Starting pass to front end");
  return json_answer(
      to_json(ImageDetails{plan->output_width, plan->output_height, plan->output_width, plan->output_height}));
}

Answer load_image_with_bleed_bytes(const ArgumentReader& arguments, FileDialogs&) {
  return pixels_answer(arguments, bleed::PrintMode::size, kPreviewSourceKey, true);
}

Answer load_image_with_inner_bleed_bytes(const ArgumentReader& arguments, FileDialogs&) {
  return pixels_answer(arguments, bleed::PrintMode::pixels, kSaveSourceKey, false);
}

}  // namespace orlavo::bridge
