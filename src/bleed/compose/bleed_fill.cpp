/*
 * Fills the canvas around a picture in two stages. First prepare_fill works out what the mode
 * needs beforehand: a mean colour or synthesized bands, both taken from a PictureEdges that holds
 * only the outer rows and columns, gathered from a picture in memory or from a source file read
 * row by row. Then the FillPlan writes the canvas: sides first, row by row, and after them the
 * rows above and below, which in the stretch and mirror modes copy whole canvas rows and so take
 * their corners from the filled sides.
 */
#include "bleed/compose/bleed_fill.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "bleed/compose/content_fill.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/resample/resample.hpp"

namespace orlavo::bleed {

namespace {

// The outermost band whose mean is the edge colour, in pixels from each side.
constexpr std::uint32_t kEdgeBand = 4;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reflection across the trim line, the edge pixel repeated: -1 gives 0, -2
// gives 1, n gives n - 1; a reach beyond the picture repeats the reflection.
std::uint32_t reflect(std::int64_t i, std::uint32_t n) {
  // One period is the picture followed by its mirror image. With n = 3 the period is 6: i = 3
  // gives 6 - 1 - 3 = 2, and i = -4 becomes 2 and stays 2. n must not be 0, which the callers
  // ensure by returning early for an empty picture.
  const std::int64_t period = 2 * std::int64_t{n};
  std::int64_t m = i % period;
  // The remainder takes the sign of i in C++, so negative positions are moved up into the period.
  if (m < 0) {
    m += period;
  }
  return static_cast<std::uint32_t>(m < n ? m : period - 1 - m);
}

void repeat_pixel(std::uint8_t* target, const std::uint8_t* pixel, std::size_t pixel_bytes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(target + i * pixel_bytes, pixel, pixel_bytes);
  }
}

// Sums each pixel of the outer frame once: whole rows at the top and bottom, and only the side
// columns in between. It reads through PictureEdges::pixel, so the bands must be at least as deep
// as the frame, as plan makes them for this fill.
Rgba8Color edge_colour(const PictureEdges& picture) {
  std::array<std::uint64_t, 4> sum{};
  std::uint64_t count = 0;
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  const std::uint32_t band_x = std::min(kEdgeBand, width);
  const std::uint32_t band_y = std::min(kEdgeBand, height);
  const auto add = [&](std::uint32_t x, std::uint32_t y) {
    const Rgba8Color c = read_rgba8(picture.pixel(x, y), picture.layout());
    sum[0] += c.r;
    sum[1] += c.g;
    sum[2] += c.b;
    sum[3] += c.a;
    ++count;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    // band_y is at most height, so the subtraction cannot wrap; up to 8 rows, every row counts as
    // outer.
    const bool outer_row = y < band_y || y >= height - band_y;
    if (outer_row) {
      for (std::uint32_t x = 0; x < width; ++x) {
        add(x, y);
      }
      continue;
    }
    for (std::uint32_t x = 0; x < band_x; ++x) {
      add(x, y);
    }
    // Starts no earlier than the left band ends, so that narrow pictures do not count columns
    // twice: at width 6 the left loop takes 0 to 3 and this one 4 and 5.
    for (std::uint32_t x = std::max(band_x, width - band_x); x < width; ++x) {
      add(x, y);
    }
  }
  if (count == 0) {
    return {};
  }
  // Half the count is added to round to the nearest value: a sum of 10 over 4 pixels gives 12 / 4
  // = 3.
  const auto mean = [&](std::uint64_t s) { return static_cast<std::uint8_t>((s + count / 2) / count); };
  return {mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
}

}  // namespace

std::optional<BleedFill> parse_bleed_fill(std::string_view text) {
  if (text == "stretch") {
    return BleedFill{};
  }
  if (text == "mirror") {
    return BleedFill{.mode = FillMode::Mirror, .colour = std::nullopt};
  }
  if (text == "edge") {
    return BleedFill{.mode = FillMode::Colour, .colour = std::nullopt};
  }
  if (text == "content") {
    return BleedFill{.mode = FillMode::Content, .colour = std::nullopt};
  }
  if (text.size() == 7 && text[0] == '#') {
    std::array<int, 6> digits{};
    for (std::size_t i = 0; i < 6; ++i) {
      digits[i] = hex_digit(text[i + 1]);
      if (digits[i] < 0) {
        return std::nullopt;
      }
    }
    // Joins two hex digits, the first being the higher: in "#1a2b3c", byte(0) is 1 * 16 + 10 = 26.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
    return BleedFill{.mode = FillMode::Colour, .colour = Rgba8Color{byte(0), byte(2), byte(4), 255}};
  }
  return std::nullopt;
}

std::string bleed_fill_name(const BleedFill& fill) {
  switch (fill.mode) {
    case FillMode::Stretch: return "stretch";
    case FillMode::Mirror: return "mirror";
    case FillMode::Content: return "content";
    case FillMode::Colour:
      // The worked-out mean is kept in FillPlan::colour_, never in the fill, so an edge fill still
      // reads back as "edge".
      if (!fill.colour) {
        return "edge";
      }
      return fmt::format("#{:02x}{:02x}{:02x}", fill.colour->r, fill.colour->g, fill.colour->b);
  }
  return "stretch";
}

std::string bad_fill_message(std::string_view text) {
  return fmt::format("Unknown bleed fill \"{}\": use stretch, mirror, edge, #RRGGBB or content", text);
}

// The mirror reads as many rows as lie above the picture, but no more than the picture has: with
// y0 = 5, a picture 100 rows high needs 5 and one 3 rows high needs 3. The other modes report 1,
// though only the stretch reads it.
std::uint32_t FillPlan::rows_needed(const PictureRect& picture) const {
  if (fill_.mode == FillMode::Mirror) {
    return std::max<std::uint32_t>(1, std::min(picture.height(), picture.y0));
  }
  return 1;
}

// The stretch and the mirror read their pixels from this same canvas row, so the picture's part
// must be in place first. The picture must lie within the canvas width, or the count on the right
// would wrap.
void FillPlan::fill_sides(const PixelRows& canvas, const PictureRect& picture, std::uint32_t y) const {
  if (picture.empty()) {
    return;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(canvas.layout);
  std::uint8_t* row = canvas.row(y);
  const std::uint32_t x0 = picture.x0;
  const std::uint32_t x1 = picture.x1;
  const std::uint32_t right = canvas.width - x1;
  switch (fill_.mode) {
    case FillMode::Stretch:
      repeat_pixel(row, row + x0 * pixel_bytes, pixel_bytes, x0);
      repeat_pixel(row + x1 * pixel_bytes, row + (x1 - 1) * pixel_bytes, pixel_bytes, right);
      return;
    case FillMode::Mirror: {
      const std::uint32_t w = picture.width();
      for (std::uint32_t x = 0; x < x0; ++x) {
        // With x0 = 3 and w = 10, column 2 reflects -1 to 0 and copies column 3, while column 0
        // reflects -3 to 2 and copies column 5.
        const std::uint32_t from = x0 + reflect(std::int64_t{x} - x0, w);
        std::memcpy(row + x * pixel_bytes, row + from * pixel_bytes, pixel_bytes);
      }
      for (std::uint32_t x = x1; x < canvas.width; ++x) {
        // The same reflection counts on past the right edge: with x0 = 3 and w = 10, column 13
        // gives 10, which reflects to 9, and copies column 12, the picture's last.
        const std::uint32_t from = x0 + reflect(std::int64_t{x} - x0, w);
        std::memcpy(row + x * pixel_bytes, row + from * pixel_bytes, pixel_bytes);
      }
      return;
    }
    case FillMode::Colour: {
      std::array<std::uint8_t, 16> pixel{};
      // A given colour comes first; colour_ holds the mean only when prepare_fill has worked it
      // out.
      write_rgba8(pixel.data(), canvas.layout, fill_.colour ? *fill_.colour : colour_);
      repeat_pixel(row, pixel.data(), pixel_bytes, x0);
      repeat_pixel(row + x1 * pixel_bytes, pixel.data(), pixel_bytes, right);
      return;
    }
    case FillMode::Content:
      // A Content plan built straight from a fill has no bands, and then the sides stay as they
      // are.
      if (content_) {
        // The side bands are counted from the picture's first row, not from the canvas's.
        const std::uint32_t band_row = y - picture.y0;
        if (x0 > 0) {
          std::memcpy(row, content_->left.row(band_row), std::size_t{x0} * pixel_bytes);
        }
        if (right > 0) {
          std::memcpy(row + x1 * pixel_bytes, content_->right.row(band_row), std::size_t{right} * pixel_bytes);
        }
      }
      return;
  }
}

void FillPlan::fill_above(const PixelRows& canvas, const PictureRect& picture) const {
  if (picture.empty()) {
    return;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(canvas.layout);
  const std::size_t row_bytes = std::size_t{canvas.width} * pixel_bytes;
  for (std::uint32_t y = 0; y < picture.y0; ++y) {
    switch (fill_.mode) {
      case FillMode::Stretch: std::memcpy(canvas.row(y), canvas.row(picture.y0), row_bytes); break;
      case FillMode::Mirror:
        // With y0 = 3, row 2 copies row 3 and row 0 copies row 5, provided the picture is at least
        // 3 rows high.
        std::memcpy(canvas.row(y),
                    canvas.row(picture.y0 + reflect(std::int64_t{y} - picture.y0, picture.height())), row_bytes);
        break;
      case FillMode::Colour: {
        std::array<std::uint8_t, 16> pixel{};
        write_rgba8(pixel.data(), canvas.layout, fill_.colour ? *fill_.colour : colour_);
        repeat_pixel(canvas.row(y), pixel.data(), pixel_bytes, canvas.width);
        break;
      }
      case FillMode::Content:
        if (content_) {
          std::memcpy(canvas.row(y), content_->top.row(y), row_bytes);
        }
        break;
    }
  }
}

// Needs the picture's last rows on the canvas with their sides filled, since the stretch and the
// mirror copy them at full canvas width.
void FillPlan::fill_below(const PixelRows& canvas, const PictureRect& picture) const {
  if (picture.empty()) {
    return;
  }
  const std::size_t pixel_bytes = bytes_per_pixel(canvas.layout);
  const std::size_t row_bytes = std::size_t{canvas.width} * pixel_bytes;
  for (std::uint32_t y = picture.y1; y < canvas.height; ++y) {
    switch (fill_.mode) {
      case FillMode::Stretch: std::memcpy(canvas.row(y), canvas.row(picture.y1 - 1), row_bytes); break;
      case FillMode::Mirror:
        // The distance is taken from the picture's top, so the first row below it gives height,
        // which reflects to height - 1, the last picture row.
        std::memcpy(canvas.row(y),
                    canvas.row(picture.y0 + reflect(std::int64_t{y} - picture.y0, picture.height())), row_bytes);
        break;
      case FillMode::Colour: {
        std::array<std::uint8_t, 16> pixel{};
        write_rgba8(pixel.data(), canvas.layout, fill_.colour ? *fill_.colour : colour_);
        repeat_pixel(canvas.row(y), pixel.data(), pixel_bytes, canvas.width);
        break;
      }
      case FillMode::Content:
        if (content_) {
          std::memcpy(canvas.row(y), content_->bottom.row(y - picture.y1), row_bytes);
        }
        break;
    }
  }
}

// The sides must come first: the rows above and below copy whole rows, and would otherwise carry
// unfilled corners.
void FillPlan::fill_around(const PixelRows& canvas, const PictureRect& picture) const {
  for (std::uint32_t y = picture.y0; y < picture.y1; ++y) {
    fill_sides(canvas, picture, y);
  }
  fill_above(canvas, picture);
  fill_below(canvas, picture);
}

// Only the edge colour and the content fill get bands; for the other modes the depths stay 0.
PictureEdges PictureEdges::plan(const BleedFill& fill, std::uint32_t canvas_width, std::uint32_t canvas_height,
                                const PictureRect& rect) {
  PictureEdges edges;
  edges.width_ = rect.width();
  edges.height_ = rect.height();
  if (fill.mode == FillMode::Colour && !fill.colour) {
    edges.across_ = std::min(kEdgeBand, edges.width_);
    edges.down_ = std::min(kEdgeBand, edges.height_);
  } else if (fill.mode == FillMode::Content) {
    // One depth serves both sides, so the wider margin decides: on a canvas 1000 wide with the
    // picture at 30 to 960, the margins are 30 and 40 and 40 is used. The inner min keeps the
    // subtraction from wrapping when the picture reaches past the canvas.
    const std::uint32_t sides = std::max(rect.x0, canvas_width - std::min(canvas_width, rect.x1));
    const std::uint32_t ends = std::max(rect.y0, canvas_height - std::min(canvas_height, rect.y1));
    edges.across_ = content_known_depth(sides, edges.width_);
    edges.down_ = content_known_depth(ends, edges.height_);
  }
  return edges;
}

// Must run before take_row and pixel, which use the pixel size set here. The side bands span the
// full height, so the corners are stored twice and every row can be handled alike.
Result<void> PictureEdges::allocate(PixelLayout layout) try {
  layout_ = layout;
  pixel_bytes_ = bytes_per_pixel(layout);
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  top_.assign(full * down_, 0);
  bottom_.assign(full * down_, 0);
  left_.assign(side * height_, 0);
  right_.assign(side * height_, 0);
  return {};
} catch (const std::bad_alloc&) {
  return std::unexpected(general_failure("Memory limit exceeded"));
}

// Rows may come in any order, as each finds its place from y alone. When the bands overlap, a row
// goes into both: at height 10 and depth 6, rows 4 and 5 do.
void PictureEdges::take_row(const std::uint8_t* row, std::uint32_t y) {
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  if (y < down_) {
    std::memcpy(top_.data() + y * full, row, full);
  }
  if (y + down_ >= height_) {
    // The bottom band starts at row height_ - down_: at height 100 and depth 4, row 97 is its row
    // 1.
    std::memcpy(bottom_.data() + (y + down_ - height_) * full, row, full);
  }
  if (side > 0) {
    std::memcpy(left_.data() + y * side, row, side);
    std::memcpy(right_.data() + y * side, row + full - side, side);
  }
}

Result<PictureEdges> PictureEdges::of(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                                      std::uint32_t canvas_height, const PictureRect& rect) {
  PictureEdges edges = plan(fill, canvas_width, canvas_height, rect);
  // The depths come from the rectangle, but the size is the picture's own, and allocate sizes the
  // bands by it.
  edges.width_ = picture.width;
  edges.height_ = picture.height;
  if (auto made = edges.allocate(picture.layout); !made) {
    return std::unexpected(made.error());
  }
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    edges.take_row(picture.row(y), y);
  }
  return edges;
}

// Tries the top, bottom and left bands in turn and takes whatever remains to be in the right one,
// without checking. There, at width 100 and 4 columns, x = 97 is column 1.
const std::uint8_t* PictureEdges::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::size_t full = std::size_t{width_} * pixel_bytes_;
  if (y < down_) {
    return top_.data() + y * full + x * pixel_bytes_;
  }
  if (y + down_ >= height_) {
    return bottom_.data() + (y + down_ - height_) * full + x * pixel_bytes_;
  }
  const std::size_t side = std::size_t{across_} * pixel_bytes_;
  if (x < across_) {
    return left_.data() + y * side + x * pixel_bytes_;
  }
  return right_.data() + y * side + (x + across_ - width_) * pixel_bytes_;
}

Result<FillPlan> prepare_fill(const BleedFill& fill, const PictureEdges& edges, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const PictureRect& rect, unsigned threads) {
  FillPlan plan(fill);
  if (fill.mode == FillMode::Colour && !fill.colour) {
    plan.colour_ = edge_colour(edges);
  } else if (fill.mode == FillMode::Content && !rect.empty()) {
    if (!content_fill_possible(edges.width(), edges.height())) {
      // Too small a picture to take patches from: its mirror image instead.
      plan.fill_.mode = FillMode::Mirror;
      return plan;
    }
    auto bands = synthesize_content_bands(edges, canvas_width, canvas_height, rect, threads);
    if (!bands) {
      return std::unexpected(bands.error());
    }
    // Copies of the plan share these bands, which are const from here on.
    plan.content_ = std::make_shared<const ContentBands>(std::move(*bands));
  }
  return plan;
}

Result<FillPlan> prepare_fill(const BleedFill& fill, const PixelRows& picture, std::uint32_t canvas_width,
                              std::uint32_t canvas_height, const PictureRect& rect, unsigned threads) {
  if (!FillPlan::needs_picture(fill)) {
    return FillPlan(fill);
  }
  auto edges = PictureEdges::of(fill, picture, canvas_width, canvas_height, rect);
  if (!edges) {
    return std::unexpected(edges.error());
  }
  return prepare_fill(fill, *edges, canvas_width, canvas_height, rect, threads);
}

Result<FillPlan> prepare_fill_from_source(const BleedFill& fill, const std::string& source_path,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const PictureRect& rect, const PictureCut& cut) {
  // Spares opening and decoding the file when the mode needs nothing from the picture.
  if (!FillPlan::needs_picture(fill)) {
    return FillPlan(fill);
  }
  auto source = open_source_rows(source_path);
  if (!source) {
    return std::unexpected(source.error());
  }
  PictureEdges edges = PictureEdges::plan(fill, canvas_width, canvas_height, rect);
  if (auto made = edges.allocate((*source)->layout()); !made) {
    // The rest of the source is still read, so that a failure of the source itself is reported
    // ahead of the lack of memory.
    if (auto read = discard_all_rows(**source); !read) {
      return std::unexpected(read.error());
    }
    return std::unexpected(made.error());
  }
  // The bands of the cut picture lie within the resampled image's bands
  // widened by what is cut away on the wider side.
  const bool whole = cut.image_width == 0 || cut.image_height == 0;
  const std::uint32_t image_width = whole ? rect.width() : cut.image_width;
  const std::uint32_t image_height = whole ? rect.height() : cut.image_height;
  // Moves the window back inside the image if the cut would reach past it: in an image 1000 wide
  // with a picture of 800, x is at most 200.
  const std::uint32_t cut_x = whole ? 0 : std::min(cut.x, image_width - std::min(image_width, rect.width()));
  const std::uint32_t cut_y = whole ? 0 : std::min(cut.y, image_height - std::min(image_height, rect.height()));
  // What is cut away on the left or the right, whichever is more: with 1000, 800 and cut_x = 150,
  // that is 150 against 50. Four picture columns then need bands of 154, and the picture's last
  // four, 946 to 949, lie within the right one, which starts at 846.
  const std::uint32_t across_cut = std::max(cut_x, image_width - std::min(image_width, cut_x + rect.width()));
  const std::uint32_t down_cut = std::max(cut_y, image_height - std::min(image_height, cut_y + rect.height()));
  const OuterBands bands{std::min(image_height, edges.down() + down_cut),
                         std::min(image_width, edges.across() + across_cut)};
  const std::size_t offset = std::size_t{cut_x} * bytes_per_pixel((*source)->layout());
  auto read = resize_bands_each(**source, image_width, image_height, bands,
                                [&](const std::uint8_t* row, std::uint32_t y) {
                                  // Rows above or below the window are dropped; testing y >= cut_y
                                  // first keeps the subtraction from wrapping. The offset makes
                                  // the row start at the picture's first column, as take_row
                                  // expects.
                                  if (y >= cut_y && y - cut_y < rect.height()) {
                                    edges.take_row(row + offset, y - cut_y);
                                  }
                                });
  if (!read) {
    return std::unexpected(read.error());
  }
  return prepare_fill(fill, edges, canvas_width, canvas_height, rect);
}

}  // namespace orlavo::bleed
