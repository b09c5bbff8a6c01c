/*
 * Compresses a generated photo in memory with TurboJPEG, then splices extra marker segments into
 * the finished bytes. The two with_ functions take such a file by value and return it longer, so
 * they can wrap compress directly, as the table of named cases in jpeg_made_files does.
 */
#include "support/jpeg_files.hpp"

#include <turbojpeg.h>

#include "support/test_images.hpp"

namespace orlavo::test {

std::vector<std::uint8_t> compress(std::uint32_t width, std::uint32_t height, int subsampling, int flags,
                                   bool gray) {
  const bleed::RasterImage photo = make_photo(width, height);
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Pitch 0 means tightly packed rows. As out starts null, TurboJPEG allocates the buffer itself,
  // so it has to be released with tjFree after the copy below.
  const int status = tjCompress2(handle, photo.bytes().data(), static_cast<int>(width), 0, static_cast<int>(height),
                                 TJPF_RGB, &out, &size, gray ? TJSAMP_GRAY : subsampling, 85, flags);
  // Stays empty when compression fails; the with_ functions need at least the two marker bytes.
  std::vector<std::uint8_t> bytes;
  if (status == 0) {
    bytes.assign(out, out + size);
  }
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

std::vector<std::uint8_t> with_large_segments(std::vector<std::uint8_t> jpeg, int count, std::size_t size) {
  std::vector<std::uint8_t> segments;
  for (int i = 0; i < count; ++i) {
    segments.push_back(0xFF);
    segments.push_back(0xE5);
    // The big-endian length counts its own two bytes but not the marker: size 60000 gives 60002,
    // stored as 0xEA 0x62. Size can be at most 65533.
    segments.push_back(static_cast<std::uint8_t>((size + 2) >> 8));
    segments.push_back(static_cast<std::uint8_t>(size + 2));
    segments.insert(segments.end(), size, static_cast<std::uint8_t>(i));
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  return jpeg;
}

std::vector<std::uint8_t> with_orientation(std::vector<std::uint8_t> jpeg, std::uint8_t orientation) {
  // Length 34 is 2 for itself, 6 identifier, 8 TIFF header, 2 entry count, 12 entry and 4 next-IFD
  // offset.
  const std::vector<std::uint8_t> exif = {
      0xFF, 0xE1, 0x00, 34, 'E', 'x', 'i', 'f', 0, 0,          // marker, length, identifier
      'I', 'I', 42, 0, 8, 0, 0, 0,                             // little-endian TIFF header, IFD at 8
      1, 0,                                                    // one entry
      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0,      // Orientation, SHORT, 1, value
      0, 0, 0, 0};                                             // no next IFD
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  return jpeg;
}

// In the large-segment case, three segments of 60004 bytes push the frame header more than 180000
// bytes into the file.
std::vector<MadeFile> jpeg_made_files() {
  // Whether one is read a band at a time or whole at open is the reader's own affair.
  return {
      {"4:2:0", compress(203, 117, TJSAMP_420, 0), std::nullopt},
      {"4:2:2", compress(64, 49, TJSAMP_422, 0), std::nullopt},
      {"4:4:4", compress(33, 70, TJSAMP_444, 0), std::nullopt},
      {"4:4:0", compress(40, 41, TJSAMP_440, 0), std::nullopt},
      {"gray", compress(57, 31, TJSAMP_GRAY, 0, true), std::nullopt},
      {"progressive", compress(150, 90, TJSAMP_420, TJFLAG_PROGRESSIVE), std::nullopt},
      {"header past the first read", with_large_segments(compress(90, 60, TJSAMP_420, 0), 3, 60000), std::nullopt},
      {"one pixel", compress(1, 1, TJSAMP_420, 0), std::nullopt},
      {"turned a quarter (Exif 6)", with_orientation(compress(70, 41, TJSAMP_420, 0), 6), std::nullopt},
      {"mirrored (Exif 2)", with_orientation(compress(33, 20, TJSAMP_444, 0), 2), std::nullopt},
  };
}

}  // namespace orlavo::test
