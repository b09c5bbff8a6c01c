#pragma once
// The print at screen resolution, for the window's preview: the same plan,
// fill and marks as the file, composed from a reduced decode of the source
// that is kept for the next change of choices.

#include <cstdint>
#include <functional>
#include <string>

#include "base/failure.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

struct PreviewSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The message of a preview given up for a newer one (kind superseded).
inline constexpr std::string_view kPreviewSuperseded = "The preview was replaced by a newer one";

// The plan scaled to `size` (each side on its own; at most the plan's own
// size): every edge of the canvas (trim, picture) at its scaled place, the
// picture's resampled size and cut scaled alike, never a side of 0.
PrintPlan scale_print_plan(const PrintPlan& plan, PreviewSize size);

// The print of `request` as build_print_image composes it, at `size` (at most
// the print's own size): the plan of the source's own size, scaled, filled and
// marked by the same steps. The source is decoded once at a reduced size (at
// least what the scaled picture needs; JPEG at 1/2, 1/4 or 1/8 by its DCT
// scaling, the others resampled as they are read) and kept, keyed by the path,
// the file's size and its modification time, for the next request. `wanted`,
// when given, is asked between the steps: once it answers false the work
// stops with kind superseded and kPreviewSuperseded. A request the plan refuses fails as
// build_print_image fails.
Result<PreparedImage> build_print_preview(const std::string& path, PrintMode mode, const PrintRequest& request,
                                          PreviewSize size, const std::function<bool()>& wanted = {});

// Forgets every kept source (for tests).
void forget_preview_sources();

}  // namespace orlavo::bleed
