// JPEG through libjpeg's scanline interface, with the settings TurboJPEG's
// one-call compressor uses for quality 75 (fast integer DCT, standard Huffman
// tables, 4:2:0 for colour), so the file is the one TurboJPEG would write,
// plus the JFIF density in dots per inch and the profile's APP2 segments right
// after the JFIF segment. Rows are compressed as they are finished when the
// image is still being made.

// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <climits>
#include <span>

#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"

namespace orlavo::bleed {

namespace {

// Rows handed to libjpeg at a time: one 4:2:0 MCU row.
constexpr std::uint32_t kRowsPerWrite = 16;
// An APP2 ICC_PROFILE segment carries at most this much of the profile, and a
// profile spans at most 255 of them.
constexpr std::size_t kIccPieceBytes = 65519;
constexpr std::size_t kMaxIccSegments = 255;
constexpr std::size_t kGrowBy = std::size_t{1} << 20;

// libjpeg state that its error exits jump out of: plain data only, so no C++
// object is skipped by a longjmp.
struct Encoder {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_destination_mgr destination{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  ByteBuffer* out = nullptr;
  std::size_t first_room = 0;
  bool created = false;
};

Encoder* encoder_of(j_common_ptr info) { return static_cast<Encoder*>(info->client_data); }

[[noreturn]] void on_error_exit(j_common_ptr info) {
  Encoder* e = encoder_of(info);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void on_output_message(j_common_ptr) {}

[[noreturn]] void fail_out_of_memory(Encoder* e) {
  std::snprintf(e->message, sizeof e->message, "Out of memory while encoding the JPEG image");
  std::longjmp(e->jump, 1);
}

void on_init_destination(j_compress_ptr info) {
  Encoder* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  std::uint8_t* room = e->out->extend(e->first_room);
  if (room == nullptr) {
    fail_out_of_memory(e);
  }
  info->dest->next_output_byte = room;
  info->dest->free_in_buffer = e->first_room;
}

// The room is full: more of it, after what is written.
boolean on_empty_output_buffer(j_compress_ptr info) {
  Encoder* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  std::uint8_t* room = e->out->extend(kGrowBy);
  if (room == nullptr) {
    fail_out_of_memory(e);
  }
  info->dest->next_output_byte = room;
  info->dest->free_in_buffer = kGrowBy;
  return TRUE;
}

void on_term_destination(j_compress_ptr info) {
  Encoder* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  e->out->truncate(e->out->size() - info->dest->free_in_buffer);
}

// Each step runs libjpeg calls under one setjmp; false when libjpeg failed
// (the message is in e.message).
bool start(Encoder& e, std::uint32_t width, std::uint32_t height, bool gray, std::uint32_t dpi,
           std::span<const std::uint8_t> profile, int quality, bool subsampling) {
  if (setjmp(e.jump) != 0) {
    return false;
  }
  e.info.err = jpeg_std_error(&e.errors);
  e.errors.error_exit = on_error_exit;
  e.errors.output_message = on_output_message;
  e.info.client_data = &e;
  jpeg_create_compress(&e.info);
  e.created = true;
  e.destination.init_destination = on_init_destination;
  e.destination.empty_output_buffer = on_empty_output_buffer;
  e.destination.term_destination = on_term_destination;
  e.info.dest = &e.destination;

  e.info.image_width = width;
  e.info.image_height = height;
  e.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_RGB;
  e.info.input_components = gray ? 1 : 3;
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, std::clamp(quality, 1, 100), TRUE);
  e.info.dct_method = JDCT_IFAST;
  jpeg_set_colorspace(&e.info, gray ? JCS_GRAYSCALE : JCS_YCbCr);
  if (!gray) {
    // 4:2:0, or every colour sample kept (4:4:4).
    e.info.comp_info[0].h_samp_factor = subsampling ? 2 : 1;
    e.info.comp_info[0].v_samp_factor = subsampling ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
      e.info.comp_info[c].h_samp_factor = 1;
      e.info.comp_info[c].v_samp_factor = 1;
    }
  }
  // The density fields hold 16 bits; without a resolution they keep 1:1.
  if (dpi != 0 && dpi <= 0xFFFF) {
    e.info.density_unit = 1;  // dots per inch
    e.info.X_density = static_cast<UINT16>(dpi);
    e.info.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&e.info, TRUE);
  if (!profile.empty()) {
    jpeg_write_icc_profile(&e.info, profile.data(), static_cast<unsigned int>(profile.size()));
  }
  return true;
}

bool write_rows(Encoder& e, JSAMPARRAY rows, std::uint32_t count) {
  if (setjmp(e.jump) != 0) {
    return false;
  }
  for (std::uint32_t written = 0; written < count;) {
    written += jpeg_write_scanlines(&e.info, rows + written, count - written);
  }
  return true;
}

bool finish(Encoder& e) {
  if (setjmp(e.jump) != 0) {
    return false;
  }
  jpeg_finish_compress(&e.info);
  return true;
}

}  // namespace

Result<ByteBuffer> encode_jpeg(const RasterImage& image, const EncodeOptions& options) {
  if (image.width() > JPEG_MAX_DIMENSION || image.height() > JPEG_MAX_DIMENSION) {
    return std::unexpected(image_failure("The image is too large for JPEG"));
  }
  const bool gray = image.layout() == PixelLayout::Gray8;
  const auto profile = icc_profile_within(options.icc_profile, kMaxIccSegments * kIccPieceBytes, "JPEG");
  ByteBuffer out;
  Encoder e;
  e.out = &out;
  // Room for the usual file at once: the headers, the profile and at most
  // about a byte per sample; more is added if it is not enough.
  e.first_room = profile.size() + 65536 + std::size_t{image.width()} * image.height() * (gray ? 1 : 3);

  bool ok = start(e, image.width(), image.height(), gray, options.dpi, profile, options.jpeg_quality,
                  options.jpeg_subsampling);
  std::array<JSAMPROW, kRowsPerWrite> rows{};
  const RowsReady* ready = options.rows_ready;
  for (std::uint32_t y = 0; ok && y < image.height(); y += kRowsPerWrite) {
    const std::uint32_t count = std::min(kRowsPerWrite, image.height() - y);
    if (ready != nullptr && !ready->wait_for(y + count)) {
      jpeg_destroy_compress(&e.info);
      return std::unexpected(image_failure("The image to encode was not finished"));
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      rows[k] = const_cast<JSAMPROW>(image.row(y + k));
    }
    ok = write_rows(e, rows.data(), count);
  }
  ok = ok && finish(e);
  if (e.created) {
    jpeg_destroy_compress(&e.info);
  }
  if (!ok) {
    return std::unexpected(image_failure(e.message));
  }
  return out;
}

}  // namespace orlavo::bleed
