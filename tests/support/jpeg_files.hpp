#pragma once
// JPEG files made by TurboJPEG from a photo-like image, and the markers a
// camera adds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/row_reading.hpp"

namespace orlavo::test {

// A JPEG made by TurboJPEG from make_photo(width, height) (TJSAMP_*, TJFLAG_*).
std::vector<std::uint8_t> compress(std::uint32_t width, std::uint32_t height, int subsampling, int flags,
                                   bool gray = false);

// APPn segments of `size` bytes each inserted after the start-of-image marker,
// so the header reaches far into the file.
std::vector<std::uint8_t> with_large_segments(std::vector<std::uint8_t> jpeg, int count, std::size_t size);

// An Exif APP1 segment whose only tag is the orientation, after the start-of-image marker.
std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpeg, std::uint8_t orientation);

// JPEG files of every kind the row reader takes, for its contract.
std::vector<MadeFile> jpeg_made_files();

}  // namespace orlavo::test
