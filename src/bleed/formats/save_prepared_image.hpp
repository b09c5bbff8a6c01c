#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/formats/save_target.hpp"
#include "bleed/image/image_rows.hpp"
#include "bleed/image/prepared_image.hpp"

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
// gives up with save_cancelled(), the destination as it was.
Result<SaveResult> save_prepared_image(const SaveTarget& target, PreparedImage prepared, std::stop_token stop = {});

// Rows of 8-bit gray or RGB, possibly a ring still being composed, saved to a
// target whose format encodes rows as they are finished (not the resolution
// PNG) with the print's record: its folder is created, then the file is
// written as the rows come. Once `stop` is requested the save gives up with
// save_cancelled().
Result<SaveResult> save_image_rows(const SaveTarget& target, const ImageRows& rows, PrintRecord record,
                                   std::stop_token stop = {});

}  // namespace orlavo::bleed
