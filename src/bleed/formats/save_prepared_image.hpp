#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/image/prepared_image.hpp"
#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

struct SaveResult {
  std::string message;    // always "Image saved."
  std::string file_path;  // the destination path, unchanged
};

// Writes the prepared image to the destination in the format of its extension.
// The destination is replaced only by a complete file: an existing file survives
// every failure unchanged. Every refusal of the destination comes before its
// folder is created.
Result<SaveResult> save_prepared_image(std::string_view source_path, std::string_view destination_path,
                                       PreparedImage prepared);

// The same to a target settled before; once `stop` is requested the save
// gives up with kSaveCancelled, the destination as it was.
Result<SaveResult> save_prepared_image(const SaveTarget& target, PreparedImage prepared, std::stop_token stop = {});

// What the file records beside the pixels of rows saved by save_image_rows.
struct PrintFacts {
  std::uint32_t dpi = 0;
  std::uint32_t bleed_x = 0;
  std::uint32_t bleed_y = 0;
  std::span<const std::uint8_t> icc_profile = {};
  int jpeg_quality = 75;
  bool jpeg_subsampling = true;
  // The save gives up (kSaveCancelled) once this is requested.
  std::stop_token stop = {};
  // Uneven bleed: right and bottom, where they differ from bleed_x and bleed_y.
  std::optional<std::uint32_t> bleed_right = {};
  std::optional<std::uint32_t> bleed_bottom = {};
  // Print colour (EncodeOptions): CMYK rows, the PDF/X conformance, its
  // condition and the slug of its crop marks.
  bool cmyk = false;
  PdfX pdfx = PdfX::none;
  PrintCondition condition = {};
  std::uint32_t slug_points = 0;
};

// Rows of 8-bit gray or RGB, possibly a ring still being composed, saved to a
// target whose format encodes rows as they are finished (not the resolution
// PNG): its folder is created, then the file is written as the rows come.
Result<SaveResult> save_image_rows(const SaveTarget& target, const ImageRows& rows, const PrintFacts& facts);

}  // namespace orlavo::bleed
