#include "bleed/compose/print_preview.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "bleed/compose/compose_bleed.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

// A source file as it was when it was decoded.
struct FileKey {
  std::string path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> key_of(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    return std::nullopt;
  }
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) {
    return std::nullopt;
  }
  return FileKey{path, size, modified};
}

// A reduced decode of a source, upright, and the source's own size.
struct KeptSource {
  FileKey key;
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  std::shared_ptr<const RasterImage> image;
};

// The few sources decoded last, the newest first: one picture at a few
// reductions, or the last pictures looked at.
constexpr std::size_t kKeptSources = 3;
std::mutex kept_mutex;
std::list<KeptSource> kept;

// The source's own size, when a decode of it is kept.
std::optional<std::pair<std::uint32_t, std::uint32_t>> kept_size(const FileKey& key) {
  std::lock_guard lock(kept_mutex);
  for (const auto& source : kept) {
    if (source.key == key) {
      return std::pair{source.source_width, source.source_height};
    }
  }
  return std::nullopt;
}

// The smallest kept decode of the file at least `width` × `height`.
std::shared_ptr<const RasterImage> kept_image(const FileKey& key, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(kept_mutex);
  auto best = kept.end();
  for (auto at = kept.begin(); at != kept.end(); ++at) {
    if (at->key == key && at->image->width() >= width && at->image->height() >= height &&
        (best == kept.end() || at->image->width() < best->image->width())) {
      best = at;
    }
  }
  if (best == kept.end()) {
    return nullptr;
  }
  kept.splice(kept.begin(), kept, best);
  return best->image;
}

void keep(KeptSource source) {
  std::lock_guard lock(kept_mutex);
  // A file changed since is never asked for again.
  std::erase_if(kept, [&](const KeptSource& old) { return old.key.path == source.key.path && old.key != source.key; });
  kept.push_front(std::move(source));
  while (kept.size() > kKeptSources) {
    kept.pop_back();
  }
}

// The size the source is decoded at: its own divided by 8, 4, 2 or 1 (sides
// rounded up, as libjpeg scales), the smallest still `least` in both sides.
std::pair<std::uint32_t, std::uint32_t> reduction(std::uint32_t width, std::uint32_t height,
                                                  std::pair<std::uint32_t, std::uint32_t> least) {
  for (const std::uint32_t denominator : {8u, 4u, 2u}) {
    const std::uint32_t w = (width + denominator - 1) / denominator;
    const std::uint32_t h = (height + denominator - 1) / denominator;
    if (w >= least.first && h >= least.second) {
      return {w, h};
    }
  }
  return {width, height};
}

// An edge of the canvas at its place in a canvas `scaled` / `whole` as large.
std::uint32_t scaled_edge(std::uint32_t edge, std::uint32_t whole, std::uint32_t scaled) {
  if (whole == 0) {
    return 0;
  }
  const auto at = static_cast<std::uint64_t>(std::llround(static_cast<double>(edge) * scaled / whole));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(at, scaled));
}

// A length scaled alike, not bounded by the canvas.
std::uint32_t scaled_length(std::uint32_t length, std::uint32_t whole, std::uint32_t scaled) {
  if (whole == 0) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::llround(static_cast<double>(length) * scaled / whole));
}

// A span [start, start + length) of a side scaled alike, at least one pixel
// long and inside the scaled side.
std::pair<std::uint32_t, std::uint32_t> scaled_span(std::uint32_t start, std::uint32_t length, std::uint32_t whole,
                                                    std::uint32_t scaled) {
  std::uint32_t from = scaled_edge(start, whole, scaled);
  std::uint32_t to = scaled_edge(start + length, whole, scaled);
  if (to <= from) {
    to = std::min(from + 1, scaled);
    from = to - 1;
  }
  return {from, to - from};
}

// What the scaled picture needs of the source: the plan's image size scaled.
std::pair<std::uint32_t, std::uint32_t> picture_need(const PrintPlan& plan, PreviewSize size) {
  const PrintPlan scaled = scale_print_plan(plan, size);
  return {scaled.image_width, scaled.image_height};
}

PreviewSize clamped(PreviewSize size, const PrintPlan& plan) {
  return {std::clamp<std::uint32_t>(size.width, 1, std::max<std::uint32_t>(plan.output_width, 1)),
          std::clamp<std::uint32_t>(size.height, 1, std::max<std::uint32_t>(plan.output_height, 1))};
}

Result<PreparedImage> superseded() { return std::unexpected(superseded_failure(std::string(kPreviewSuperseded))); }

// A reduced decode of the file, kept for the next request.
Result<std::shared_ptr<const RasterImage>> decode_reduced(const std::string& path, const FileKey& key,
                                                          const ReducedSize& wanted) {
  auto opened = open_reduced_source_rows(path, wanted);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  RowSource& rows = *opened->rows;
  // Formats without a scaled decode are resampled as they are read.
  const auto [width, height] = reduction(opened->source_width, opened->source_height,
                                         wanted(opened->source_width, opened->source_height));
  Result<RasterImage> image = std::unexpected(general_failure(""));
  if (rows.width() <= width && rows.height() <= height) {
    if (auto whole = rows.take_image()) {
      image = std::move(*whole);
    } else {
      image = RasterImage::create(rows.width(), rows.height(), rows.layout());
      if (image) {
        if (auto read = read_all_rows(rows, *image); !read) {
          return std::unexpected(read.error());
        }
      }
    }
  } else {
    image = exact_resize_rows(rows, width, height);
  }
  if (!image) {
    return std::unexpected(image.error());
  }
  // The source's own profile goes with it: the preview shows the picture in its colours.
  image->set_icc_profile({rows.icc_profile().begin(), rows.icc_profile().end()});
  auto shared = std::make_shared<const RasterImage>(std::move(*image));
  keep({key, opened->source_width, opened->source_height, shared});
  return shared;
}

}  // namespace

PrintPlan scale_print_plan(const PrintPlan& plan, PreviewSize size) {
  size = clamped(size, plan);
  PrintPlan scaled = plan;
  const std::uint32_t ow = plan.output_width;
  const std::uint32_t oh = plan.output_height;
  scaled.output_width = size.width;
  scaled.output_height = size.height;
  std::tie(scaled.trim.x, scaled.trim.width) = scaled_span(plan.trim.x, plan.trim.width, ow, size.width);
  std::tie(scaled.trim.y, scaled.trim.height) = scaled_span(plan.trim.y, plan.trim.height, oh, size.height);
  std::tie(scaled.picture.x, scaled.picture.width) = scaled_span(plan.picture.x, plan.picture.width, ow, size.width);
  std::tie(scaled.picture.y, scaled.picture.height) =
      scaled_span(plan.picture.y, plan.picture.height, oh, size.height);
  // The resampled picture before its cut (larger than the canvas for a crop): at least what is shown.
  scaled.image_width = std::max(scaled.picture.width, scaled_length(plan.image_width, ow, size.width));
  scaled.image_height = std::max(scaled.picture.height, scaled_length(plan.image_height, oh, size.height));
  scaled.cut_x = std::min(scaled_edge(plan.cut_x, ow, size.width), scaled.image_width - scaled.picture.width);
  scaled.cut_y = std::min(scaled_edge(plan.cut_y, oh, size.height), scaled.image_height - scaled.picture.height);
  return scaled;
}

Result<PreparedImage> build_print_preview(const std::string& path, PrintMode mode, const PrintRequest& request,
                                          PreviewSize size, const std::function<bool()>& wanted) {
  try {
    const auto still_wanted = [&] { return !wanted || wanted(); };
    const auto key = key_of(path);
    if (!key) {
      // Not a file that can be read: the whole build answers its own refusal.
      return build_print_image(path, mode, request);
    }
    // The plan of the source's own size decides how much of it the picture needs.
    std::optional<PrintPlan> plan;
    const ReducedSize need = [&](std::uint32_t width, std::uint32_t height) -> std::pair<std::uint32_t, std::uint32_t> {
      auto planned = plan_print(width, height, mode, request);
      if (!planned) {
        return {width, height};
      }
      plan = *planned;
      return picture_need(*planned, size);
    };
    std::shared_ptr<const RasterImage> source;
    if (const auto own = kept_size(*key)) {
      const auto least = need(own->first, own->second);
      if (plan) {
        source = kept_image(*key, least.first, least.second);
      }
    }
    if (!source) {
      if (!still_wanted()) {
        return superseded();
      }
      auto decoded = decode_reduced(path, *key, need);
      if (!decoded) {
        return std::unexpected(decoded.error());
      }
      source = std::move(*decoded);
    }
    if (!plan) {
      // Refused by the plan: the whole build answers in its own order.
      return build_print_image(path, mode, request);
    }
    if (!still_wanted()) {
      return superseded();
    }
    const PrintPlan scaled = scale_print_plan(*plan, size);
    BleedLayout layout = print_layout(scaled, request);
    // The marks as thick on the screen as they are in the file.
    layout.mark_thickness = static_cast<std::int8_t>(std::clamp<long>(
        std::lround(kCropMarkThickness * static_cast<double>(scaled.output_width) / plan->output_width), 1,
        kCropMarkThickness));
    auto picture = exact_resize(*source, scaled.image_width, scaled.image_height);
    if (!picture) {
      return std::unexpected(picture.error());
    }
    if (!still_wanted()) {
      return superseded();
    }
    auto canvas = compose_bleed(*picture, layout);
    if (!canvas) {
      return std::unexpected(canvas.error());
    }
    return PreparedImage{.image = std::move(*canvas),
                         .record = {.dpi = plan->dpi, .icc_profile = source->icc_profile()}};
  } catch (const std::bad_alloc&) {
    return std::unexpected(not_enough_memory());
  }
}

void forget_preview_sources() {
  std::lock_guard lock(kept_mutex);
  kept.clear();
}

}  // namespace orlavo::bleed
