/*
 * Turns finished prints into printable sheets: builds each print without its own marks, lays
 * fronts and optional backs out on the slots of a sheet plan, and writes the result to disk. The
 * shared state is a SheetDeck, whose pages hold drawings that refer to its pictures by index.
 * Print colour, when wanted, is applied once to the laid-out deck, before saving. A PDF
 * destination gets one file that places the pictures itself; other formats get one rendered raster
 * file for each page. The cut file needs only the deck's plan, and the calibration sheet needs no
 * deck at all.
 */
#include "bleed/compose/sheet_job.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <new>
#include <span>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/compose/corner_fill.hpp"
#include "bleed/formats/format_table.hpp"
#include "bleed/formats/save_prepared_image.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/rgb8_conversion.hpp"
#include "bleed/resample/resample.hpp"
#include "bleed/write/atomic_file.hpp"
#include "bleed/write/byte_sink.hpp"
#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr double kMmPerInch = 25.4;

// These two turns swap width and height, so callers use this to pick the turned picture's size.
bool is_quarter(Turn turn) { return turn == Turn::quarter || turn == Turn::three_quarters; }

// A picture's trim once the picture is turned (the picture w x h).
Rect turned_trim(const Rect& t, std::uint32_t w, std::uint32_t h, Turn turn) {
  // Must agree with source_pixel, or the trim would land beside the picture's real trim. For a 100
  // x 60 picture with trim {10, 5, 80, 40}, a quarter turn gives a 60 x 100 picture with trim {60
  // - 5 - 40, 10, 40, 80} = {15, 10, 40, 80}.
  switch (turn) {
    case Turn::quarter:
      return {h - t.y - t.height, t.x, t.height, t.width};
    case Turn::half:
      return {w - t.x - t.width, h - t.y - t.height, t.width, t.height};
    case Turn::three_quarters:
      return {t.y, w - t.x - t.width, t.height, t.width};
    case Turn::none:
      break;
  }
  return t;
}

// The enumerator's number goes straight into the PDF drawing's quarter_turns, so renumbering Turn
// changes how PDF pages are turned.
std::uint8_t quarters(Turn turn) { return static_cast<std::uint8_t>(turn); }

// The picture drawn with its trim centred on the cell's (the odd pixel to the
// right and the bottom).
SheetDrawing draw_in(const SheetPicture& picture, std::size_t index, const Placement& cell) {
  const std::uint32_t w = picture.image.width();
  const std::uint32_t h = picture.image.height();
  const Rect trim = turned_trim(picture.trim, w, h, cell.turn);
  SheetDrawing drawing;
  drawing.picture = index;
  drawing.turn = cell.turn;
  drawing.width = is_quarter(cell.turn) ? h : w;
  drawing.height = is_quarter(cell.turn) ? w : h;
  // The position is that of the whole picture, bleed included, so the trim's own offset is taken
  // off after centring. It is worked out in signed 64 bits because bleed may start left of or
  // above the sheet: a cell trim at 20, 101 wide, with a picture trim at 35, 100 wide, gives 20 +
  // 0 - 35 = -15. The clip then limits what is seen.
  drawing.x = cell.trim_x + (std::int64_t{cell.trim_width} - trim.width) / 2 - trim.x;
  drawing.y = cell.trim_y + (std::int64_t{cell.trim_height} - trim.height) / 2 - trim.y;
  drawing.clip = cell.clip;
  return drawing;
}

// The picture at the sheet's resolution: resampled when its own differs.
Result<SheetPicture> at_resolution(SheetPicture picture, std::uint32_t dpi) {
  // A dpi of 0 gives no scale to work from, so such a picture is passed on pixel for pixel.
  if (picture.dpi == dpi || picture.dpi == 0) {
    return picture;
  }
  const double scale = static_cast<double>(dpi) / picture.dpi;
  const auto scaled = [scale](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(0.0, std::floor(v * scale + 0.5)));
  };
  // Rounding a very small picture down could give a side of 0, so each side is kept to at least
  // one pixel.
  const std::uint32_t width = std::max(1u, scaled(picture.image.width()));
  const std::uint32_t height = std::max(1u, scaled(picture.image.height()));
  auto resized = exact_resize(picture.image, width, height);
  if (!resized) {
    return std::unexpected(resized.error());
  }
  // The trim's edges are scaled and rounded, not its width and height, so that it stays in step
  // with the resampled pixels. From 600 to 300 dpi, a trim at 3 that is 5 wide has edges 3 and 8,
  // which become 2 and 4, so it is 2 wide; rounding the width alone would give 3. The limits keep
  // both edges inside the picture, and since the far edge never falls before the near one, the
  // unsigned subtractions below cannot wrap.
  const std::uint32_t x0 = std::min(width, scaled(picture.trim.x));
  const std::uint32_t y0 = std::min(height, scaled(picture.trim.y));
  const std::uint32_t x1 = std::min(width, scaled(picture.trim.x + picture.trim.width));
  const std::uint32_t y1 = std::min(height, scaled(picture.trim.y + picture.trim.height));
  return SheetPicture{std::move(*resized), {x0, y0, x1 - x0, y1 - y0}, dpi, std::move(picture.icc_profile)};
}

// The rectangle of the sheet (3 or 4 bytes a pixel) in the one colour.
void fill(RasterImage& sheet, const Rect& r, std::span<const std::uint8_t> pixel) {
  // Only the right and bottom need cutting to the sheet, as the coordinates are unsigned. A
  // rectangle that starts beyond the sheet leaves the loops with nothing to do.
  const std::uint32_t x1 = std::min(sheet.width(), r.x + r.width);
  const std::uint32_t y1 = std::min(sheet.height(), r.y + r.height);
  const std::size_t bytes = sheet.pixel_bytes();
  for (std::uint32_t y = r.y; y < y1; ++y) {
    std::uint8_t* out = sheet.row(y) + std::size_t{r.x} * bytes;
    for (std::uint32_t x = r.x; x < x1; ++x, out += bytes) {
      // Copies only as many bytes as the sheet's pixel has, so a four-byte colour also serves a
      // three-byte sheet; `pixel` must hold at least that many.
      std::memcpy(out, pixel.data(), bytes);
    }
  }
}

// The picture's pixel under the sheet's (column a, row b) of the turned picture.
const std::uint8_t* source_pixel(const RasterImage& image, std::uint32_t a, std::uint32_t b, Turn turn) {
  const std::uint32_t w = image.width();
  const std::uint32_t h = image.height();
  std::uint32_t u = a;
  std::uint32_t v = b;
  // This is the inverse of the turn: it asks where a turned pixel came from. On a 100 x 60 picture
  // under a quarter turn, column 0 and row 0 read u = 0, v = 59, so the bottom left corner comes
  // to the top left, a clockwise turn.
  switch (turn) {
    case Turn::quarter: u = b; v = h - 1 - a; break;
    case Turn::half: u = w - 1 - a; v = h - 1 - b; break;
    case Turn::three_quarters: u = w - 1 - b; v = a; break;
    case Turn::none: break;
  }
  return image.row(v) + std::size_t{u} * image.pixel_bytes();
}

// Copies the part of the turned picture that lies within its clip, its own bounds and the sheet.
// Pixels are taken one for one with no scaling, so the picture must already be at the sheet's
// resolution, which lay_out_sheets sees to.
void draw(RasterImage& sheet, const SheetPicture& picture, const SheetDrawing& d) {
  // The clip's unsigned corner keeps x0 and y0 at 0 or more even when the drawing starts at a
  // negative place. If the three areas do not meet, the end is not past the start and nothing is
  // drawn.
  const std::int64_t x0 = std::max<std::int64_t>(d.clip.x, d.x);
  const std::int64_t y0 = std::max<std::int64_t>(d.clip.y, d.y);
  const std::int64_t x1 = std::min<std::int64_t>({std::int64_t{d.clip.x} + d.clip.width, d.x + d.width, sheet.width()});
  const std::int64_t y1 = std::min<std::int64_t>({std::int64_t{d.clip.y} + d.clip.height, d.y + d.height, sheet.height()});
  const bool gray = picture.image.layout() == PixelLayout::Gray8;
  // A CMYK sheet holds CMYK prints: their four samples as they are.
  const std::size_t bytes = sheet.pixel_bytes();
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* out = sheet.row(static_cast<std::uint32_t>(y)) + x0 * static_cast<std::int64_t>(bytes);
    for (std::int64_t x = x0; x < x1; ++x, out += bytes) {
      const std::uint8_t* in = source_pixel(picture.image, static_cast<std::uint32_t>(x - d.x),
                                            static_cast<std::uint32_t>(y - d.y), d.turn);
      if (bytes == 4) {
        std::memcpy(out, in, 4);
        continue;
      }
      // A gray print has a single sample, which is repeated into red, green and blue; reading
      // in[1] or in[2] there would take the neighbouring pixels.
      out[0] = in[0];
      out[1] = in[gray ? 0 : 1];
      out[2] = in[gray ? 0 : 2];
    }
  }
}

// The most threads that convert one print's rows (the converter is shared).
constexpr unsigned kMostConvertingThreads = 4;

// Every row of `image` into `cmyk`, split between up to
// kMostConvertingThreads threads (this one among them); where no thread can
// be had, here alone.
void convert_picture(const CmykConverter& converter, const RasterImage& image, RasterImage& cmyk) {
  const std::uint32_t height = image.height();
  const auto convert_part = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t y = from; y < to; ++y) {
      converter.convert(image.row(y), cmyk.row(y), image.width());
    }
  };
  // hardware_concurrency may answer 0, which the lower bound turns into 1. There are never more
  // threads than rows, except that an empty picture still counts one.
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, std::min(kMostConvertingThreads, std::max(1u, height)));
  // Rounded up so that the parts cover every row. With 10 rows and 4 threads the step is 3:
  // helpers take the rows from 3, 6 and 9, and this thread takes 0 to 2. The parts do not overlap,
  // so the threads need no lock on the output.
  const std::uint32_t step = (height + threads - 1) / threads;
  std::vector<std::jthread> helpers;
  for (std::uint32_t from = step; from < height; from += step) {
    try {
      helpers.emplace_back(convert_part, from, std::min(height, from + step));
    } catch (const std::system_error&) {
      convert_part(from, std::min(height, from + step));
    }
  }
  // Done after the helpers are started, so that this thread works beside them. The jthreads join
  // when `helpers` is destroyed, so all rows are converted by the time the function returns.
  convert_part(0, std::min(height, step));
}

// Decides both how many bytes a sheet pixel has and which ink the marks use. It must hold only for
// a deck whose pictures have been converted to four samples, which is why use_print_colour sets
// the deck's colour last.
bool cmyk_deck(const SheetDeck& deck) { return deck.colour && deck.colour->cmyk; }

// What the deck's colour asks of the destination's format, refused as a
// single print's is.
Result<void> colour_fits(const SheetDeck& deck, const SaveTarget& target) {
  if (!deck.colour) {
    return {};
  }
  if (auto refused = print_colour_refusal(deck.colour->pdfx, deck.colour->cmyk, target)) {
    return std::unexpected(std::move(*refused));
  }
  return {};
}

PdfRect pdf_rect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// Numbers the page before the extension, counting from 1, and leaves a lone page's path alone. The
// first of three pages of out/cards.png becomes out/cards-1.png. A dot in a folder's name is not
// an extension, so out.d/cards becomes out.d/cards-1.
std::string page_path(std::string_view destination, std::size_t page, std::size_t pages) {
  std::string path(destination);
  if (pages < 2) {
    return path;
  }
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  const std::size_t at = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  path.insert(at, fmt::format("-{}", page + 1));
  return path;
}

// Runs `write` against a new AtomicFile and commits only if it succeeds, so a writer can still
// call the save off by returning a failure. The destination's folders are made first; a bare file
// name has no parent and skips that step.
Result<void> write_atomically(std::string_view destination, const auto& write) {
  const std::filesystem::path folder = std::filesystem::path(destination).parent_path();
  if (std::error_code error; !folder.empty() && !std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      return std::unexpected(io_failure(error.value()));
    }
  }
  auto file = AtomicFile::create(destination);
  if (!file) {
    return std::unexpected(io_failure(file.error()));
  }
  FileSink sink(*file);
  if (auto written = write(static_cast<ByteSink&>(sink)); !written) {
    return written;
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(io_failure(committed.error()));
  }
  return {};
}

}  // namespace

// Gives the print with its bleed but without marks, since the marks belong to the sheet's plan.
// The result is gray or RGB, as draw and the colour conversion expect.
Result<SheetPicture> build_sheet_picture(const std::string& path, PrintMode mode, const PrintRequest& request,
                                         BleedJob::SaveProgress progress) {
  PrintRequest unmarked = request;
  unmarked.marks = false;
  // The print is composed whole, its rows told as it is made.
  const std::stop_token stop = progress.stop;
  auto prepared = build_print_image(path, mode, unmarked, {}, std::move(progress));
  if (!prepared) {
    return std::unexpected(prepared.error());
  }
  if (stop.stop_requested()) {
    return std::unexpected(save_cancelled());
  }
  const std::uint32_t w = prepared->image.width();
  const std::uint32_t h = prepared->image.height();
  const PrintRecord& record = prepared->record;
  // What is left once the bleed on each side is taken away: a print 1000 wide with 35 of bleed on
  // the left and on the right has a trim 930 wide, starting at 35.
  const Rect trim{record.bleed_x, record.bleed_y, w - record.bleed_x - record.right(), h - record.bleed_y - record.bottom()};
  // Has to come before the change to gray or RGB, whose pixels have no alpha left to show which
  // corners are transparent.
  if (request.fill_corners) {
    fill_transparent_corners(prepared->image);
  }
  auto pixels = to_gray8_or_rgb8(std::move(prepared->image));
  if (!pixels) {
    return std::unexpected(pixels.error());
  }
  return SheetPicture{std::move(*pixels), trim, record.dpi, std::move(prepared->record.icc_profile)};
}

// Describes a print from its plan alone, with no pixels needed; the overload below gives the same
// description from a picture already built.
SheetPrint sheet_print_of(const PrintPlan& plan) {
  return {.trim_width = plan.trim.width,
          .trim_height = plan.trim.height,
          .bleed_left = plan.bleed_left(),
          .bleed_top = plan.bleed_top(),
          .bleed_right = plan.bleed_right(),
          .bleed_bottom = plan.bleed_bottom(),
          .dpi = plan.dpi};
}

// The right and bottom bleed are whatever the trim leaves over, so on each axis bleed, trim and
// bleed add up to the picture's size.
SheetPrint sheet_print_of(const SheetPicture& p) {
  return {.trim_width = p.trim.width,
          .trim_height = p.trim.height,
          .bleed_left = p.trim.x,
          .bleed_top = p.trim.y,
          .bleed_right = p.image.width() - p.trim.x - p.trim.width,
          .bleed_bottom = p.image.height() - p.trim.y - p.trim.height,
          .dpi = p.dpi};
}

Result<SheetDeck> lay_out_sheets(std::vector<SheetPicture> fronts, std::vector<SheetPicture> backs, bool repeat,
                                 const SheetRequest& request, const BackRequest& back_request) {
  if (fronts.empty()) {
    return std::unexpected(general_failure("A sheet needs at least one picture"));
  }
  // No backs, one shared back, or exactly one for each front: the index worked out for the back
  // drawings below relies on this.
  if (backs.size() > 1 && backs.size() != fronts.size()) {
    return std::unexpected(general_failure(
        fmt::format("There are {} backs for {} fronts: give one back for all, or one for each", backs.size(),
                    fronts.size())));
  }
  SheetDeck deck;
  // The first front alone sets the plan, including the resolution to which all the other pictures
  // are then brought.
  auto plan = plan_sheet(sheet_print_of(fronts.front()), request);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  deck.plan = std::move(*plan);
  const std::uint32_t dpi = deck.plan.dpi;
  const std::size_t front_count = fronts.size();
  // Fronts are stored first and backs after them, so a back's index is front_count plus its own.
  // With three fronts and three backs, the back of picture 2 is picture 5; a single shared back is
  // picture 3.
  for (auto* list : {&fronts, &backs}) {
    for (SheetPicture& picture : *list) {
      auto same = at_resolution(std::move(picture), dpi);
      if (!same) {
        return std::unexpected(same.error());
      }
      deck.pictures.push_back(std::move(*same));
    }
  }
  const std::size_t per_sheet = deck.plan.slots.size();
  // Repeating fills exactly one sheet with the first front. Otherwise each front is placed once
  // and the last sheet may be partly empty: 10 fronts on 8 slots make two sheets, the second with
  // 2 drawings.
  const std::size_t placed = repeat ? per_sheet : front_count;
  const std::vector<Placement> back_cells =
      backs.empty() ? std::vector<Placement>{}
                    : plan_backs(deck.plan, back_request.flip, back_request.offset_x_mm, back_request.offset_y_mm);
  for (std::size_t first = 0; first < placed; first += per_sheet) {
    SheetPage front;
    SheetPage back{.back = true, .drawings = {}};
    for (std::size_t slot = 0; slot < per_sheet && first + slot < placed; ++slot) {
      const std::size_t picture = repeat ? 0 : first + slot;
      front.drawings.push_back(draw_in(deck.pictures[picture], picture,
                                       front_placement(deck.plan, deck.plan.slots[slot])));
      if (!backs.empty()) {
        const std::size_t back_picture = front_count + (backs.size() == 1 ? 0 : picture);
        // Back cells are looked up by the front's slot number, so plan_backs must keep the order
        // of the plan's slots for each back to fall behind its own front.
        back.drawings.push_back(draw_in(deck.pictures[back_picture], back_picture, back_cells[slot]));
      }
    }
    // A sheet's back directly follows its front, so with backs the pages run front, back, front,
    // back.
    deck.pages.push_back(std::move(front));
    if (!backs.empty()) {
      deck.pages.push_back(std::move(back));
    }
  }
  return deck;
}

Result<void> use_print_colour(SheetDeck& deck, const PrintColour& colour) {
  // A second pass would treat samples that are already converted as if they were still in their
  // source colours.
  if (deck.colour) {
    return std::unexpected(general_failure("The sheets are in print colour already"));
  }
  log_info(kEngineLogTarget, fmt::format("Sheets in print colour: {}{}{}, {} intent, ink limit {} %",
                                         colour.pdfx == PdfX::x1a ? "PDF/X-1a, " : colour.pdfx == PdfX::x4 ? "PDF/X-4, " : "",
                                         colour.cmyk && colour.pdfx != PdfX::x1a ? "CMYK, " : "",
                                         colour.condition.identifier,
                                         intent_name(colour.intent),
                                         format_float(static_cast<float>(colour.condition.total_ink_percent))));
  if (!colour.cmyk) {
    // The prints' own colours, each recording the profile they are in.
    for (SheetPicture& picture : deck.pictures) {
      picture.icc_profile = picture_profile(picture.icc_profile, picture.image.layout());
    }
    deck.colour = colour;
    return {};
  }
  // One transform for every print of the same profile and layout.
  struct Made {
    std::vector<std::uint8_t> profile;
    PixelLayout layout;
    CmykConverter converter;
  };
  std::vector<Made> converters;
  for (SheetPicture& picture : deck.pictures) {
    const PixelLayout layout = picture.image.layout();
    // Layout is part of the key because a converter is made for one sample layout; a gray and an
    // RGB print do not share one even if their profiles are equal.
    auto same = std::ranges::find_if(converters, [&](const Made& made) {
      return made.layout == layout && made.profile == picture.icc_profile;
    });
    if (same == converters.end()) {
      auto converter = CmykConverter::create(picture.icc_profile, layout, colour.condition, colour.intent);
      if (!converter) {
        return std::unexpected(converter.error());
      }
      converters.push_back({picture.icc_profile, layout, std::move(*converter)});
      // Looked up again because push_back may move the vector's elements and leave the earlier
      // iterator invalid.
      same = converters.end() - 1;
    }
    // Rgba8 serves here as a plain four-byte pixel: its bytes are the four inks, not colour with
    // alpha.
    auto cmyk = RasterImage::create(picture.image.width(), picture.image.height(), PixelLayout::Rgba8);
    if (!cmyk) {
      return std::unexpected(cmyk.error());
    }
    convert_picture(same->converter, picture.image, *cmyk);
    picture.image = std::move(*cmyk);
    // Replaced only after the conversion, as the old profile is what the converter is chosen by.
    picture.icc_profile = colour.condition.profile;
  }
  deck.colour = colour;
  return {};
}

// Draws one page in memory at the plan's size. Later drawings cover earlier ones where they
// overlap, and a front's marks come last, so they lie over the pictures. Backs carry no marks. The
// page number is checked by at(), which throws when it is out of range.
Result<RasterImage> render_sheet_page(const SheetDeck& deck, std::size_t page) {
  const bool cmyk = cmyk_deck(deck);
  auto sheet = RasterImage::create(deck.plan.width, deck.plan.height, cmyk ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  if (!sheet) {
    return std::unexpected(sheet.error());
  }
  // Paper: white, or no ink at all.
  std::memset(sheet->bytes().data(), cmyk ? 0 : 255, sheet->bytes().size());
  const SheetPage& p = deck.pages.at(page);
  for (const SheetDrawing& d : p.drawings) {
    draw(*sheet, deck.pictures[d.picture], d);
  }
  if (!p.back) {
    // Black, or black ink alone.
    constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 0};
    constexpr std::array<std::uint8_t, 4> kBlackInk{0, 0, 0, 255};
    const std::span<const std::uint8_t> mark = cmyk ? std::span(kBlackInk) : std::span(kBlack);
    for (const Rect& r : deck.plan.cut_marks) {
      fill(*sheet, r, mark);
    }
    for (const Rect& r : deck.plan.cutter_marks) {
      fill(*sheet, r, mark);
    }
  }
  return sheet;
}

Result<std::vector<std::string>> save_sheets(const SheetDeck& deck, std::string_view destination,
                                             std::string_view title, std::stop_token stop) {
  // Running out of memory in any step below is returned as an ordinary failure instead of leaving
  // the function as an exception.
  try {
    if (stop.stop_requested()) {
      return std::unexpected(save_cancelled());
    }
    auto target = settle_save_target("", destination);
    if (!target) {
      return std::unexpected(target.error());
    }
    if (auto fits = colour_fits(deck, *target); !fits) {
      return std::unexpected(fits.error());
    }
    const bool cmyk = cmyk_deck(deck);
    if (target->format != nullptr && target->format->format == ImageFormat::Pdf) {
      PdfSheets sheets;
      sheets.dpi = deck.plan.dpi;
      sheets.width = deck.plan.width;
      sheets.height = deck.plan.height;
      sheets.title = title;
      sheets.cmyk = cmyk;
      if (deck.colour) {
        PrintRecord record;
        record_print_colour(record, *deck.colour);
        sheets.pdfx = record.pdfx;
        sheets.condition = std::move(record.condition);
      }
      // Images and profiles are added in the order of deck.pictures, so a drawing's picture index
      // fits both lists. A picture used in many slots is listed once. The images are pointers into
      // the deck, which must stay unchanged until the PDF is written.
      for (const SheetPicture& picture : deck.pictures) {
        sheets.images.push_back(&picture.image);
        sheets.icc_profiles.emplace_back(picture.icc_profile);
      }
      for (const SheetPage& page : deck.pages) {
        PdfSheetPage pdf_page;
        for (const SheetDrawing& d : page.drawings) {
          pdf_page.drawings.push_back({.image = d.picture,
                                       .place = {d.x, d.y, d.width, d.height},
                                       .quarter_turns = quarters(d.turn),
                                       .clip = pdf_rect(d.clip)});
        }
        if (!page.back) {
          // Cut marks in every ink at full (registration), but on CMYK
          // prints in black ink alone: the ink limit holds for them too.
          for (const Rect& mark : deck.plan.cut_marks) {
            (cmyk ? pdf_page.black : pdf_page.registration).push_back(pdf_rect(mark));
          }
          for (const Rect& mark : deck.plan.cutter_marks) {
            pdf_page.black.push_back(pdf_rect(mark));
          }
        }
        sheets.pages.push_back(std::move(pdf_page));
      }
      auto written = write_atomically(destination, [&](ByteSink& sink) -> Result<void> {
        auto pdf = write_pdf_sheets(sheets, sink);
        // Asked once the PDF has been written but before write_atomically commits, so a stop
        // during the writing still keeps the file from being committed.
        if (pdf && stop.stop_requested()) {
          return std::unexpected(save_cancelled());
        }
        return pdf;
      });
      if (!written) {
        return std::unexpected(written.error());
      }
      return std::vector<std::string>{std::string(destination)};
    }
    std::vector<std::string> paths;
    for (std::size_t page = 0; page < deck.pages.size(); ++page) {
      if (stop.stop_requested()) {
        return std::unexpected(save_cancelled());
      }
      auto sheet = render_sheet_page(deck, page);
      if (!sheet) {
        return std::unexpected(sheet.error());
      }
      std::string path = page_path(destination, page, deck.pages.size());
      // One profile for the page only when every print has that one.
      const bool shared = std::ranges::all_of(deck.pictures, [&](const SheetPicture& p) {
        return p.icc_profile == deck.pictures.front().icc_profile;
      });
      PreparedImage prepared{.image = std::move(*sheet), .record = {.dpi = deck.plan.dpi}};
      if (deck.colour) {
        record_print_colour(prepared.record, *deck.colour);
      }
      if (cmyk) {
        prepared.record.icc_profile = deck.colour->condition.profile;
      } else if (shared) {
        prepared.record.icc_profile = deck.pictures.front().icc_profile;
      }
      // Settled anew for each page, because the page's path differs from the destination once a
      // number is put in.
      auto page_target = settle_save_target("", path);
      if (!page_target) {
        return std::unexpected(page_target.error());
      }
      auto saved = save_prepared_image(*page_target, std::move(prepared), stop);
      if (!saved) {
        return std::unexpected(saved.error());
      }
      paths.push_back(std::move(path));
    }
    return paths;
  } catch (const std::bad_alloc&) {
    return std::unexpected(general_failure("Not enough memory"));
  }
}

// Draws one closed outline for each slot of the plan, along the trim and not the bleed. It does
// not look at the pages, so slots left empty on the last sheet are outlined too.
std::string cut_file_svg(const SheetDeck& deck, double corner_radius_mm) {
  const SheetPlan& plan = deck.plan;
  // Millimetres for one pixel: at 300 dpi a trim 1050 pixels wide becomes 88.9 mm. The viewBox
  // repeats the size in millimetres, so one unit of the drawing is one millimetre.
  const double mm = kMmPerInch / plan.dpi;
  const auto n = [](double v) {
    std::string text = fmt::format("{:.4f}", v);
    // Strips trailing zeros, then a bare point: 88.9000 becomes 88.9 and 5.0000 becomes 5. The
    // point itself stops the search, so whole numbers such as 10 keep their own zeros.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') {
      text.pop_back();
    }
    return text;
  };
  std::string svg = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}mm\" height=\"{1}mm\" "
      "viewBox=\"0 0 {0} {1}\">\n",
      n(plan.width * mm), n(plan.height * mm));
  for (const SheetSlot& slot : plan.slots) {
    const double x = slot.trim.x * mm;
    const double y = slot.trim.y * mm;
    const double w = slot.trim.width * mm;
    const double h = slot.trim.height * mm;
    // A radius over half the shorter side would make the arcs overlap: 5 mm asked on a 10 x 4 mm
    // trim becomes 2 mm. A negative radius gives square corners.
    const double r = std::clamp(corner_radius_mm, 0.0, std::min(w, h) / 2);
    std::string d;
    if (r > 0) {
      // Starts just right of the top left corner and goes round clockwise, each straight side
      // followed by the arc of the next corner.
      d = fmt::format("M {} {} H {} A {} {} 0 0 1 {} {} V {} A {} {} 0 0 1 {} {} H {} A {} {} 0 0 1 {} {} V {} A {} {} 0 0 1 {} {} Z",
                      n(x + r), n(y), n(x + w - r), n(r), n(r), n(x + w), n(y + r), n(y + h - r), n(r), n(r),
                      n(x + w - r), n(y + h), n(x + r), n(r), n(r), n(x), n(y + h - r), n(y + r), n(r), n(r),
                      n(x + r), n(y));
    } else {
      d = fmt::format("M {} {} H {} V {} H {} Z", n(x), n(y), n(x + w), n(y + h), n(x));
    }
    svg += fmt::format("  <path d=\"{}\" fill=\"none\" stroke=\"#ff0000\" stroke-width=\"0.1\"/>\n", d);
  }
  svg += "</svg>\n";
  return svg;
}

Result<void> save_cut_file(const SheetDeck& deck, std::string_view destination, double corner_radius_mm) {
  const std::string svg = cut_file_svg(deck, corner_radius_mm);
  return write_atomically(destination, [&](ByteSink& sink) {
    return sink.write({reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()});
  });
}

Result<void> save_calibration_sheet(const SheetRequest& request, std::string_view destination) {
  // A fine grid, for the rulers' ticks: there are no pictures to hold.
  constexpr std::uint32_t kDpi = 1200;
  const auto px = [](double mm) { return sheet_pixels(mm, kDpi); };
  PdfSheets sheets;
  sheets.dpi = kDpi;
  sheets.width = px(request.sheet.width_mm);
  sheets.height = px(request.sheet.height_mm);
  sheets.title = "Calibration sheet";
  // The longest lines reach 25 mm from the centre each way, so 60 mm leaves about 5 mm clear at
  // each edge.
  if (sheets.width < px(60) || sheets.height < px(60)) {
    return std::unexpected(general_failure("A calibration sheet needs a sheet of at least 60 × 60 mm"));
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> centres{{sheets.width / 2, sheets.height / 2}};
  if (sheets.width >= px(120) && sheets.height >= px(120)) {
    // The four outer centres lie 40 mm in from the edges, mirrored about the middle of the sheet.
    // Turned over either way, the back's centres therefore fall on the front's, apart from any
    // shift in the printing and pixel rounding.
    const std::uint32_t d = px(40);
    for (const auto& c : {std::pair{d, d}, std::pair{sheets.width - d, d}, std::pair{d, sheets.height - d},
                          std::pair{sheets.width - d, sheets.height - d}}) {
      centres.push_back(c);
    }
  }
  const std::uint32_t stroke = px(0.15);
  PdfSheetPage front;
  PdfSheetPage back;
  for (const auto& [cx, cy] : centres) {
    const std::int64_t x = cx;
    const std::int64_t y = cy;
    front.black.push_back({x - px(12), y - stroke / 2, 2 * px(12), stroke});
    front.black.push_back({x - stroke / 2, y - px(12), stroke, 2 * px(12)});
    for (int k = -20; k <= 20; ++k) {
      // Each tick is measured from the centre, so rounding does not add up. Half a millimetre is
      // 23.6 pixels: the first tick is at 24, yet the twentieth is at 472, not 480.
      const std::int64_t at = static_cast<std::int64_t>(std::lround(k * 0.5 * kDpi / kMmPerInch));
      // Ticks run 10 mm each way in half millimetres: the longest every 5 mm, middling ones at the
      // other whole millimetres, short ones between.
      const std::uint32_t length = k % 10 == 0 ? px(4) : k % 2 == 0 ? px(2.5) : px(1.5);
      front.black.push_back({x + at - stroke / 2, y, stroke, length});   // under the across line
      front.black.push_back({x, y + at - stroke / 2, length, stroke});   // right of the down line
    }
    // The back's lines are about half as thick as the front's and reach 25 mm instead of 12, so
    // they extend past the front's cross. The lower bound keeps them at least one pixel thick.
    back.black.push_back({x - px(25), y - stroke / 4, 2 * px(25), std::max(1u, stroke / 2)});
    back.black.push_back({x - stroke / 4, y - px(25), std::max(1u, stroke / 2), 2 * px(25)});
  }
  sheets.pages.push_back(std::move(front));
  sheets.pages.push_back(std::move(back));
  return write_atomically(destination, [&](ByteSink& sink) { return write_pdf_sheets(sheets, sink); });
}

}  // namespace orlavo::bleed
