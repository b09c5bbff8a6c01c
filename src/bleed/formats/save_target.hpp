#pragma once
// Where a save goes, settled once before anything is touched: the
// destination's folder, name and extension, its row of the format table and
// the title the file records. Every refusal of the destination happens here,
// before any folder, temporary file or decoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/write/atomic_file.hpp"

namespace orlavo::bleed {

struct FormatRow;

struct SaveTarget {
  std::string path;       // the destination as given
  std::string folder;     // "" for a bare name
  std::string name;       // the last component
  std::string extension;  // as written ("" for the resolution PNG)
  const FormatRow* format = nullptr;  // nothing for the resolution PNG
  std::string title;      // the source's file name, for formats with a title
  // A source and a destination both named exactly "png": an RGBA PNG whose
  // pHYs chunk carries the print's resolution.
  bool resolution_png = false;
  // Whether the file may replace one that is there when it is committed
  // (orlavo-batch without --overwrite: never, so that two runs into one
  // folder cannot replace each other's files).
  Replace replace = Replace::allowed;
};

// Refusals, in this order, all kind img: no extension ("The image format
// could not be determined"), an extension of no format, a format without an
// encoder, a destination that is a folder (kind io for the
// resolution PNG).
Result<SaveTarget> settle_save_target(std::string_view source_path, std::string_view destination);

// The refusal of a print without a resolution (dpi 0) by a format whose page
// size needs one; nothing otherwise.
std::optional<Failure> resolution_refusal(const SaveTarget& target, std::uint32_t dpi);

// Creates the destination's folder with every missing folder above it, when
// it cannot be examined. Kind io.
Result<void> make_target_folder(const SaveTarget& target);

}  // namespace orlavo::bleed
