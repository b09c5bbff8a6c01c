#pragma once
// The one table of image formats: for each, its extensions, the name used in
// messages and the label the window's dialogs show, its decoder and its
// encoder (or none). Loading, saving, and every
// test that walks the formats read this table; adding a format is one row here
// plus its reader and writer files.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/byte_buffer.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/source_file.hpp"
#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

enum class ImageFormat {
  Png,
  Jpeg,
  WebP,
  Gif,
  Tiff,
  Bmp,
  Ico,
  Tga,
  Dds,
  Hdr,
  OpenExr,
  Pnm,
  Farbfeld,
  Qoi,
  Avif,
  Pcx,
  Pdf,
  Heif,
  JpegXl,
  Svg,
};

using Decoder = Result<RasterImage> (*)(SourceFile& file);
using RowDecoder = Result<std::unique_ptr<RowSource>> (*)(SourceFile file);
using ReducedRowDecoder = Result<ReducedRows> (*)(SourceFile file, const ReducedSize& wanted);
using SizeReader = Result<HeaderSize> (*)(SourceFile& file);

struct FormatRow {
  ImageFormat format;
  std::string_view name;        // "Png", "Jpeg", ... as used in messages
  // What the window's file dialogs call it: "PNG image", "PDF document", ...
  std::string_view label;
  std::string_view extensions;  // lower case, separated by spaces
  // The MIME types of sources of this format, separated by spaces (the
  // desktop entry's list and the open dialog's filter); empty: none listed.
  std::string_view mime_types = {};
  Decoder decode = nullptr;     // nullptr: sources of this format are refused
  Encoder encode = nullptr;     // nullptr: outputs of this format are refused
  // Outputs of this format take their physical size from the resolution: an
  // image without one (dpi 0) is refused before any file is created.
  bool needs_resolution = false;
  // Decodes a band of rows at a time (the same pixels as `decode`); nullptr:
  // the source is decoded whole and handed out from memory.
  RowDecoder decode_rows = nullptr;
  // Decodes at a reduced size cheaply (see ReducedSize); nullptr: the rows
  // come at the source's own size.
  ReducedRowDecoder decode_rows_reduced = nullptr;
  // The size from the header alone; nullptr: only decoding tells.
  SizeReader read_size = nullptr;
  // The encoder reads the rows of an image as they are finished, and can
  // read them from a ring of rows (ImageRows); the others are handed the
  // image once it is whole.
  bool encodes_rows_as_ready = false;
  // The row decoder's library keeps the whole picture while it hands out
  // rows (libjxl builds the frame for itself): planning counts the picture.
  bool rows_hold_picture = false;
};

std::span<const FormatRow> image_formats();
const FormatRow& format_row(ImageFormat format);

// The row's extensions, in the table's order ("png", "apng").
std::vector<std::string_view> format_extensions(const FormatRow& row);

// The part of the final path component after its last dot; a name whose only
// dot is its first character (".png") has none.
std::optional<std::string> path_extension(std::string_view path);

// By extension alone, ASCII case ignored.
std::optional<ImageFormat> format_from_extension(std::string_view extension);
std::optional<ImageFormat> format_from_path(std::string_view path);

// "Png", "Jpeg", "Avif", ... as used in messages.
std::string_view format_name(ImageFormat format);

// Last component of a path (after the final '/'), as text.
std::string_view last_path_component(std::string_view path);

}  // namespace orlavo::bleed
