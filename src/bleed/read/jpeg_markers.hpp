#pragma once
// What a JPEG file says about its pixels beside them: the Exif orientation
// (APP1, read with libexif) and the ICC profile (APP2 ICC_PROFILE segments,
// put together in sequence order by libjpeg). Reads the markers before the
// first scan only.

#include <cstdint>
#include <span>
#include <vector>

namespace orlavo::bleed {

struct JpegMarkers {
  // 1 to 8; 1 when there is no Exif block, it has no orientation, the value is
  // out of range or the block cannot be read.
  std::uint16_t orientation = 1;
  // Empty when there is none; a profile whose segments do not add up (a
  // missing, repeated or miscounted piece) is left out with a warning in the log.
  std::vector<std::uint8_t> icc_profile;
};

// Never fails: a file whose header cannot be read gives the defaults.
JpegMarkers read_jpeg_markers(std::span<const std::uint8_t> file);

}  // namespace orlavo::bleed
