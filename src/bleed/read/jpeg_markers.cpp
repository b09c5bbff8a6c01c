/*
 * Reads the orientation and ICC profile out of JPEG bytes held in memory, without decoding a
 * pixel. One reader passes through creation, header reading and profile assembly in that order,
 * each step needing the one before it. The header step leaves the saved markers in a list owned by
 * the reader, which is then walked for both values. A failed step leaves the default for whatever
 * it would have supplied.
 */
#include "bleed/read/jpeg_markers.hpp"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/log.hpp"
#include "bleed/codec/jpeg_errors.hpp"

namespace orlavo::bleed {

namespace {

constexpr unsigned kExifMarker = JPEG_APP0 + 1;
constexpr unsigned kIccMarker = JPEG_APP0 + 2;
constexpr std::size_t kExifSignatureBytes = 6;  // "Exif\0\0"
constexpr std::size_t kIccSignatureBytes = 12;  // "ICC_PROFILE\0"

// libjpeg's errors jump back into the guarded call; warnings are dropped,
// and so is the text: a file whose markers cannot be read has none.
struct MarkerReader {
  // Zeroed, so destroying it after a creation that failed early finds no memory manager and does
  // nothing.
  jpeg_decompress_struct info{};
  LibjpegErrors errors{};
};

// Only trivially destructible objects live in the frames between setjmp and
// a longjmp, so nothing is skipped when libjpeg jumps out.
bool create(MarkerReader& reader) {
  if (setjmp(reader.errors.jump) != 0) {
    return false;
  }
  jpeg_create_decompress(&reader.info);
  return true;
}

bool read_header(MarkerReader& reader, const std::uint8_t* data, std::size_t size) {
  // Set again in each helper: a jump target dies when the function that called setjmp returns.
  if (setjmp(reader.errors.jump) != 0) {
    return false;
  }
  jpeg_mem_src(&reader.info, data, static_cast<unsigned long>(size));
  // Has to come before the header is read, or libjpeg skips these segments without keeping them. A
  // segment carries at most 65533 bytes, so 0xFFFF cuts none short.
  jpeg_save_markers(&reader.info, kExifMarker, 0xFFFF);
  jpeg_save_markers(&reader.info, kIccMarker, 0xFFFF);
  return jpeg_read_header(&reader.info, TRUE) == JPEG_HEADER_OK;
}

bool read_icc_profile(MarkerReader& reader, JOCTET** profile, unsigned int* size) {
  if (setjmp(reader.errors.jump) != 0) {
    return false;
  }
  return jpeg_read_icc_profile(&reader.info, profile, size) == TRUE;
}

bool starts_with(const jpeg_saved_marker_ptr marker, const char* signature, std::size_t length) {
  // The length test goes first so that a short segment is never compared past its end.
  return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

struct ExifDataDeleter {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// IFD0's Orientation, from an APP1 payload that starts with "Exif\0\0".
std::uint16_t exif_orientation(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<ExifData, ExifDataDeleter> exif(exif_data_new());
  if (!exif) {
    return 1;
  }
  // Read what is there; add or correct nothing.
  exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->data == nullptr ||
      entry->size < 2) {
    return 1;
  }
  // The block names its own byte order: bytes 00 06 are 6 in big-endian, but 1536 in
  // little-endian, which the range check turns into 1.
  const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace

JpegMarkers read_jpeg_markers(std::span<const std::uint8_t> file) {
  JpegMarkers markers;
  if (file.empty()) {
    return markers;
  }
  auto reader = std::make_unique<MarkerReader>();
  // Needed before creation, which already reports its errors through this pointer.
  reader->info.err = libjpeg_error_manager(reader->errors, false);

  if (create(*reader) && read_header(*reader, file.data(), file.size())) {
    bool has_icc = false;
    for (jpeg_saved_marker_ptr marker = reader->info.marker_list; marker != nullptr; marker = marker->next) {
      // The first value other than 1 wins; after a block that yields 1, a later one is still
      // tried.
      if (marker->marker == kExifMarker && markers.orientation == 1 &&
          starts_with(marker, "Exif\0\0", kExifSignatureBytes)) {
        markers.orientation = exif_orientation(marker->data, marker->data_length);
      }
      // The 12 bytes compared are the 11 letters and the literal's own terminator.
      has_icc = has_icc || (marker->marker == kIccMarker && starts_with(marker, "ICC_PROFILE", kIccSignatureBytes));
    }
    JOCTET* profile = nullptr;
    unsigned int size = 0;
    if (has_icc && read_icc_profile(*reader, &profile, &size) && profile != nullptr) {
      markers.icc_profile.assign(profile, profile + size);
    } else if (has_icc) {
      log(LogLevel::Warn, kEngineLogTarget,
          "The JPEG source's ICC profile segments do not fit together; the profile is left out");
    }
    // The buffer comes from malloc inside libjpeg and is the caller's to free; null is harmless
    // here.
    std::free(profile);
  }
  // Also releases the marker list, so nothing may point into it afterwards.
  jpeg_destroy_decompress(&reader->info);
  return markers;
}

}  // namespace orlavo::bleed
