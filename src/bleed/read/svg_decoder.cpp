// SVG documents through librsvg. The document's own size (width and height
// in physical units or CSS pixels, else its viewBox in CSS pixels) is its
// physical size. References to other files resolve against the document's
// own path, and librsvg loads only data: URLs and files in the document's
// folder or below it: no network, nothing outside the folder.

#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include <fmt/core.h>

#include <memory>
#include <optional>

#include "bleed/read/decoders.hpp"
#include "bleed/read/vector_rows.hpp"

#if defined(__SANITIZE_ADDRESS__)
// What libraries keep until the process ends, which the leak checker of the
// sanitizer build is to pass over (one list for every program: a process may
// define it once). fontconfig's caches, which pango fills the first time
// librsvg lays out text; a buffer of x265, which libheif's encoder runs (the
// HEIF tests make their turned pictures with it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libx265.so\n"; }
#endif

namespace orlavo::bleed {

namespace {

// CSS pixels an inch.
constexpr double kCssPixelsPerInch = 96;

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPointer = std::unique_ptr<T, GObjectUnref<T>>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

Failure svg_failure(std::string_view what, GError* error) {
  const std::unique_ptr<GError, GErrorFree> owned(error);
  return image_failure(owned && owned->message != nullptr ? fmt::format("{}: {}", what, owned->message)
                                                          : std::string(what));
}

// A length in inches; nothing for units without a physical size (%, em, ex).
std::optional<double> length_in_inches(const RsvgLength& length) {
  switch (length.unit) {
    case RSVG_UNIT_PX: return length.length / kCssPixelsPerInch;
    case RSVG_UNIT_IN: return length.length;
    case RSVG_UNIT_CM: return length.length / 2.54;
    case RSVG_UNIT_MM: return length.length / 25.4;
    case RSVG_UNIT_PT: return length.length / 72;
    case RSVG_UNIT_PC: return length.length / 6;
    default: return std::nullopt;
  }
}

// width and height where both have a physical size; one of them with the
// viewBox's proportions; else the viewBox in CSS pixels.
std::optional<PhysicalSize> document_size(RsvgHandle* handle) {
  gboolean has_width = FALSE;
  gboolean has_height = FALSE;
  gboolean has_view_box = FALSE;
  RsvgLength width{};
  RsvgLength height{};
  RsvgRectangle view_box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_view_box, &view_box);
  // 0: the document gives no physical length.
  const double inches_wide = has_width ? length_in_inches(width).value_or(0) : 0;
  const double inches_high = has_height ? length_in_inches(height).value_or(0) : 0;
  const bool box = has_view_box && view_box.width > 0 && view_box.height > 0;
  if (inches_wide > 0 && inches_high > 0) {
    return PhysicalSize{inches_wide, inches_high};
  }
  if (box && inches_wide > 0) {
    return PhysicalSize{inches_wide, inches_wide * view_box.height / view_box.width};
  }
  if (box && inches_high > 0) {
    return PhysicalSize{inches_high * view_box.width / view_box.height, inches_high};
  }
  if (box) {
    return PhysicalSize{view_box.width / kCssPixelsPerInch, view_box.height / kCssPixelsPerInch};
  }
  return std::nullopt;
}

class SvgRows final : public VectorRows {
 public:
  SvgRows(GObjectPointer<RsvgHandle> handle, PhysicalSize inches, DrawingSize pixels, const DecodeLimits& limits)
      : VectorRows(pixels, limits), size(inches), handle_(std::move(handle)) {}

  const PhysicalSize size;  // the document's own, in inches

 protected:
  Result<void> draw_band(std::uint32_t top, std::uint32_t rows, std::uint8_t* pixels, std::size_t stride) override {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        pixels, CAIRO_FORMAT_ARGB32, static_cast<int>(width()), static_cast<int>(rows), static_cast<int>(stride));
    cairo_t* cairo = cairo_create(surface);
    // The document laid out at its own size in CSS pixels, scaled to the
    // size rendered, this band's rows at the surface's top.
    const double css_width = size.width * kCssPixelsPerInch;
    const double css_height = size.height * kCssPixelsPerInch;
    cairo_translate(cairo, 0, -static_cast<double>(top));
    cairo_scale(cairo, width() / css_width, height() / css_height);
    const RsvgRectangle viewport{0, 0, css_width, css_height};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle_.get(), cairo, &viewport, &error) != FALSE;
    const cairo_status_t status = cairo_status(cairo);
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!drawn) {
      return std::unexpected(svg_failure("The SVG document could not be drawn", error));
    }
    if (status != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(image_failure(fmt::format("The SVG document could not be drawn: {}",
                                                       cairo_status_to_string(status))));
    }
    return {};
  }

 private:
  GObjectPointer<RsvgHandle> handle_;
};

Result<std::unique_ptr<SvgRows>> open_svg(SourceFile& file) {
  const DecodeLimits limits = file.limits();
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  if (bytes->size() > limits.max_source_bytes) {
    return std::unexpected(image_failure("Memory limit exceeded"));
  }
  const GObjectPointer<GInputStream> stream(
      g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr));
  const GObjectPointer<GFile> base(g_file_new_for_path(file.path().c_str()));
  GError* error = nullptr;
  // Without RSVG_HANDLE_FLAG_UNLIMITED: librsvg's own limits on the XML's
  // size, depth and elements apply.
  GObjectPointer<RsvgHandle> handle(
      rsvg_handle_new_from_stream_sync(stream.get(), base.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
  if (!handle) {
    return std::unexpected(svg_failure("The SVG document could not be read", error));
  }
  rsvg_handle_set_dpi(handle.get(), kCssPixelsPerInch);
  const auto size = document_size(handle.get());
  if (!size) {
    return std::unexpected(image_failure("The SVG document gives no size (width and height, or a viewBox)"));
  }
  auto pixels = drawing_pixels(*size, limits);
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  return std::make_unique<SvgRows>(std::move(handle), *size, *pixels, limits);
}

}  // namespace

Result<std::unique_ptr<RowSource>> open_svg_rows(SourceFile file) {
  auto rows = open_svg(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return std::unique_ptr<RowSource>(std::move(*rows));
}

Result<RasterImage> decode_svg(SourceFile& file) {
  auto rows = open_svg(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return draw_whole(**rows, file.limits());
}

Result<HeaderSize> read_svg_header_size(SourceFile& file) {
  auto rows = open_svg(file);
  if (!rows) {
    return std::unexpected(rows.error());
  }
  return HeaderSize{.width = (*rows)->width(),
                    .height = (*rows)->height(),
                    .sample_bytes = std::uint64_t{(*rows)->width()} * (*rows)->height() * 3,
                    .print_width_inches = (*rows)->size.width,
                    .print_height_inches = (*rows)->size.height};
}

}  // namespace orlavo::bleed
