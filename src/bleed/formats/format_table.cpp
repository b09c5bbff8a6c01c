/*
 * Holds a constant table with one row per image format and answers lookups over it. A path is cut
 * down to its extension, the extension is compared with the space-separated list of each row in
 * turn, and the format found leads back to its row, whose function pointers tell the caller how to
 * decode, encode or measure. The lookups go by names alone and never open a file. The table is
 * constexpr, so there is nothing to set up before the first call, and views and references into it
 * stay valid for the whole run.
 */
#include "bleed/formats/format_table.hpp"

#include <array>

#include "base/path_parts.hpp"

#include "bleed/read/decoders.hpp"
#include "bleed/read/jpeg_rows.hpp"
#include "bleed/read/jxl_rows.hpp"
#include "bleed/read/png_rows.hpp"
#include "bleed/read/tiff_rows.hpp"

namespace orlavo::bleed {

namespace {

// GIF has no encoder (it needs a palette); ICO, DDS, OpenEXR, AVIF and PCX
// have no writer among our libraries, nor have HEIF, AVIF and JPEG XL; PCX has
// no reader either. SVG and PDF sources are drawn (read/vector_rows.hpp):
// rendered at the size the print needs.
constexpr std::array kFormats{
    FormatRow{.format = ImageFormat::Png, .name = "Png", .label = "PNG image", .extensions = "png apng",
              .decode = decode_png, .encode = write_png_image, .decode_rows = open_png_rows,
              .read_size = read_png_header_size, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Jpeg, .name = "Jpeg", .label = "JPEG image", .extensions = "jpg jpeg jfif",
              .decode = decode_jpeg, .encode = write_jpeg, .decode_rows = open_jpeg_rows,
              .decode_rows_reduced = open_jpeg_rows_reduced,
              .read_size = read_jpeg_header_size, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::WebP, .name = "WebP", .label = "WebP image", .extensions = "webp",
              .decode = decode_webp, .encode = write_whole_image<encode_webp>, .read_size = read_webp_header_size},
    FormatRow{.format = ImageFormat::Gif, .name = "Gif", .label = "GIF image", .extensions = "gif",
              .decode = decode_gif},
    FormatRow{.format = ImageFormat::Tiff, .name = "Tiff", .label = "TIFF image", .extensions = "tif tiff",
              .decode = decode_tiff, .encode = write_tiff, .decode_rows = open_tiff_rows,
              .read_size = read_tiff_header_size, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Bmp, .name = "Bmp", .label = "BMP image", .extensions = "bmp",
              .decode = decode_bmp, .encode = write_bmp, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Ico, .name = "Ico", .label = "Windows icon", .extensions = "ico",
              .decode = decode_ico},
    FormatRow{.format = ImageFormat::Tga, .name = "Tga", .label = "TGA image", .extensions = "tga",
              .decode = decode_tga, .encode = write_tga, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Dds, .name = "Dds", .label = "DDS texture", .extensions = "dds",
              .decode = decode_dds},
    FormatRow{.format = ImageFormat::Hdr, .name = "Hdr", .label = "Radiance HDR image", .extensions = "hdr",
              .decode = decode_hdr, .encode = write_hdr, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::OpenExr, .name = "OpenExr", .label = "OpenEXR image", .extensions = "exr",
              .decode = decode_openexr},
    FormatRow{.format = ImageFormat::Pnm, .name = "Pnm", .label = "PNM image", .extensions = "pbm pam ppm pgm pnm",
              .decode = decode_pnm, .encode = write_pnm, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Farbfeld, .name = "Farbfeld", .label = "Farbfeld image", .extensions = "ff",
              .decode = decode_farbfeld, .encode = write_farbfeld,
              .read_size = read_farbfeld_header_size, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Qoi, .name = "Qoi", .label = "QOI image", .extensions = "qoi",
              .decode = decode_qoi, .encode = write_qoi, .read_size = read_qoi_header_size,
              .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Avif, .name = "Avif", .label = "AVIF image", .extensions = "avif",
              .mime_types = "image/avif", .decode = decode_avif,
              .read_size = read_avif_header_size},
    FormatRow{.format = ImageFormat::Pcx, .name = "Pcx", .label = "PCX image", .extensions = "pcx"},
    FormatRow{.format = ImageFormat::Pdf, .name = "Pdf", .label = "PDF document", .extensions = "pdf",
              .mime_types = "application/pdf", .decode = decode_pdf, .encode = write_pdf, .needs_resolution = true,
              .decode_rows = open_pdf_rows, .read_size = read_pdf_header_size, .encodes_rows_as_ready = true},
    FormatRow{.format = ImageFormat::Heif, .name = "Heif", .label = "HEIF image", .extensions = "heic heif hif",
              .mime_types = "image/heic image/heif", .decode = decode_heif,
              .read_size = read_heif_header_size},
    FormatRow{.format = ImageFormat::JpegXl, .name = "JpegXl", .label = "JPEG XL image", .extensions = "jxl",
              .mime_types = "image/jxl", .decode = decode_jxl, .decode_rows = open_jxl_rows,
              .read_size = read_jxl_header_size, .rows_hold_picture = true},
    FormatRow{.format = ImageFormat::Svg, .name = "Svg", .label = "SVG drawing", .extensions = "svg svgz",
              .mime_types = "image/svg+xml image/svg+xml-compressed", .decode = decode_svg,
              .decode_rows = open_svg_rows, .read_size = read_svg_header_size},
};

// Only `text` is folded, so `lower` must already be in lower case: "png" matches "PNG", but a
// table entry written "PNG" would match nothing, not even itself. Bytes outside A to Z are
// compared as they stand, whatever the locale.
bool equals_ignoring_ascii_case(std::string_view lower, std::string_view text) {
  // Equal sizes keep the loop within both views, and stop "jp" from matching "jpg" as a mere
  // beginning.
  if (lower.size() != text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char c = text[i];
    // 'G' is 'A' + 6 and becomes 'a' + 6, which is 'g'. The sum is computed as int, hence the cast
    // back to char.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) {
      return false;
    }
  }
  return true;
}

// Compares whole entries, not parts of the list: the row "tif tiff" accepts "TIF" and "tiff" but
// not "if". The entries come from the row, so they are the side that has to be lower case.
bool row_has_extension(const FormatRow& row, std::string_view extension) {
  for (const std::string_view own : format_extensions(row)) {
    if (equals_ignoring_ascii_case(own, extension)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The views returned point into the row's own text and are no copies, so they last as long as that
// text does. Entries must be parted by exactly one space: a doubled one would yield an empty entry
// between its neighbours. An empty list gives an empty vector.
std::vector<std::string_view> format_extensions(const FormatRow& row) {
  std::vector<std::string_view> extensions;
  std::string_view rest = row.extensions;
  while (!rest.empty()) {
    // For "jpg jpeg jfif" the first space is at 3: "jpg" is taken and "jpeg jfif" remains, then
    // "jpeg", then "jfif".
    const auto space = rest.find(' ');
    // Without a further space `space` is npos, and substr(0, npos) runs to the end, so the last
    // entry needs no case of its own.
    extensions.push_back(rest.substr(0, space));
    // npos must be caught here: npos + 1 wraps to 0, substr(0) would return the same text again
    // and the loop would never end.
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  return extensions;
}

std::span<const FormatRow> image_formats() { return kFormats; }

// Returns the row inside the table, not a copy, so callers may keep its address, as open_source
// does.
const FormatRow& format_row(ImageFormat format) {
  for (const auto& row : kFormats) {
    if (row.format == format) {
      return row;
    }
  }
  // An enumerator added to ImageFormat without a row would end up here and be handled as Png, with
  // no error.
  return kFormats.front();  // unreachable: every format has its row
}

std::string_view last_path_component(std::string_view path) { return split_path(path).name; }

// The extension is copied into a string of its own, so the result may outlive `path`. Its case is
// kept as written; folding is left to the comparison.
std::optional<std::string> path_extension(std::string_view path) {
  const auto extension = split_path(path).extension;
  return extension ? std::optional<std::string>(*extension) : std::nullopt;
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  // An empty extension names no format, whatever the lists hold.
  if (extension.empty()) {
    return std::nullopt;
  }
  // The first row that lists the extension wins, so an extension must stay in one row only. A row
  // without a decoder is found as well: "pcx" gives Pcx, and refusing it is left to the caller.
  for (const auto& row : kFormats) {
    if (row_has_extension(row, extension)) {
      return row.format;
    }
  }
  return std::nullopt;
}

// A path without an extension and one with an unknown extension both give nullopt; a caller that
// must tell them apart has to ask path_extension itself.
std::optional<ImageFormat> format_from_path(std::string_view path) {
  const auto extension = path_extension(path);
  return extension ? format_from_extension(*extension) : std::nullopt;
}

std::string_view format_name(ImageFormat format) { return format_row(format).name; }

}  // namespace orlavo::bleed
