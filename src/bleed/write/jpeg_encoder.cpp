// JPEG through libjpeg's scanline interface, with the settings TurboJPEG's
// one-call compressor uses for quality 75 (fast integer DCT, standard Huffman
// tables, 4:2:0 for colour), so the file is the one TurboJPEG would write,
// plus the JFIF density in dots per inch and the profile's APP2 segments right
// after the JFIF segment. Rows are compressed as they are finished when the
// image is still being made, and the file goes to the sink a piece at a time.

#include <algorithm>
#include <array>
#include <vector>
#include <climits>
#include <span>

#include "bleed/codec/jpeg_errors.hpp"
#include "bleed/write/encoders.hpp"
#include "bleed/image/scratch_array.hpp"
#include "bleed/write/profile_room.hpp"

namespace orlavo::bleed {

namespace {

// Rows handed to libjpeg at a time: one 4:2:0 MCU row.
constexpr std::uint32_t kRowsPerWrite = 16;
// An APP2 ICC_PROFILE segment carries at most this much of the profile, and a
// profile spans at most 255 of them.
constexpr std::size_t kIccPieceBytes = 65519;
constexpr std::size_t kMaxIccSegments = 255;
// The compressed bytes go to the sink in pieces of this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

// libjpeg state that its error exits jump out of: plain data only, so no C++
// object is skipped by a longjmp.
struct Compression {
  jpeg_compress_struct info{};
  LibjpegErrors errors{};
  jpeg_destination_mgr destination{};
  ByteSink* sink = nullptr;
  std::uint8_t* piece = nullptr;  // kPieceBytes of room for libjpeg's output
  bool created = false;
};

Compression* encoder_of(j_common_ptr info) { return static_cast<Compression*>(info->client_data); }

// False with the sink's text kept when it fails.
bool put_piece(Compression* e, std::size_t size) {
  auto written = e->sink->write({e->piece, size});
  if (!written) {
    keep_libjpeg_failure(e->errors, written.error().message);
    return false;
  }
  return true;
}

void on_init_destination(j_compress_ptr info) {
  Compression* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  info->dest->next_output_byte = e->piece;
  info->dest->free_in_buffer = kPieceBytes;
}

// The room is full: it goes to the sink and is used again.
boolean on_empty_output_buffer(j_compress_ptr info) {
  Compression* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  if (!put_piece(e, kPieceBytes)) {
    std::longjmp(e->errors.jump, 1);
  }
  info->dest->next_output_byte = e->piece;
  info->dest->free_in_buffer = kPieceBytes;
  return TRUE;
}

void on_term_destination(j_compress_ptr info) {
  Compression* e = encoder_of(reinterpret_cast<j_common_ptr>(info));
  if (!put_piece(e, kPieceBytes - info->dest->free_in_buffer)) {
    std::longjmp(e->errors.jump, 1);
  }
}

// Each step runs libjpeg calls under one setjmp; false when libjpeg failed
// (the text is kept in e.errors).
bool start(Compression& e, std::uint32_t width, std::uint32_t height, bool gray, std::uint32_t dpi,
           std::span<const std::uint8_t> profile, int quality, bool subsampling, bool cmyk = false) {
  if (setjmp(e.errors.jump) != 0) {
    return false;
  }
  e.info.err = libjpeg_error_manager(e.errors, false);
  e.info.client_data = &e;
  jpeg_create_compress(&e.info);
  e.created = true;
  e.destination.init_destination = on_init_destination;
  e.destination.empty_output_buffer = on_empty_output_buffer;
  e.destination.term_destination = on_term_destination;
  e.info.dest = &e.destination;

  e.info.image_width = width;
  e.info.image_height = height;
  e.info.in_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_RGB;
  e.info.input_components = cmyk ? 4 : gray ? 1 : 3;
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, std::clamp(quality, 1, 100), TRUE);
  e.info.dct_method = JDCT_IFAST;
  // CMYK is coded as it is, every sample kept, with the Adobe APP14 marker
  // (libjpeg writes it for CMYK) that tells readers the samples are inverted.
  jpeg_set_colorspace(&e.info, cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_YCbCr);
  // libjpeg writes no JFIF segment for CMYK; readers take the resolution from one whatever the colour space.
  e.info.write_JFIF_header = TRUE;
  if (!gray && !cmyk) {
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

bool write_rows(Compression& e, JSAMPARRAY rows, std::uint32_t count) {
  if (setjmp(e.errors.jump) != 0) {
    return false;
  }
  for (std::uint32_t written = 0; written < count;) {
    written += jpeg_write_scanlines(&e.info, rows + written, count - written);
  }
  return true;
}

bool finish(Compression& e) {
  if (setjmp(e.errors.jump) != 0) {
    return false;
  }
  jpeg_finish_compress(&e.info);
  return true;
}

}  // namespace

Result<void> write_jpeg(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  if (rows.width() > JPEG_MAX_DIMENSION || rows.height() > JPEG_MAX_DIMENSION) {
    return std::unexpected(image_failure("The image is too large for JPEG"));
  }
  const bool gray = rows.layout() == PixelLayout::Gray8;
  const auto profile = icc_profile_within(options.icc_profile, kMaxIccSegments * kIccPieceBytes, "JPEG");
  auto piece = ScratchArray<std::uint8_t>::allocate(kPieceBytes);
  if (!piece.allocated()) {
    return std::unexpected(image_failure("Out of memory while encoding the JPEG image"));
  }
  Compression e;
  e.sink = &sink;
  e.piece = piece.data();

  bool ok = start(e, rows.width(), rows.height(), gray, options.dpi, profile, options.jpeg_quality,
                  options.jpeg_subsampling, options.cmyk);
  std::array<JSAMPROW, kRowsPerWrite> batch{};
  // CMYK rows inverted, as Adobe's CMYK JPEG holds them (255 no ink).
  std::vector<std::uint8_t> inverted(options.cmyk ? std::size_t{kRowsPerWrite} * rows.row_bytes() : 0);
  for (std::uint32_t y = 0; ok && y < rows.height(); y += kRowsPerWrite) {
    const std::uint32_t count = std::min(kRowsPerWrite, rows.height() - y);
    if (!rows.wait_for(y + count)) {
      jpeg_destroy_compress(&e.info);
      return std::unexpected(image_failure("The image to encode was not finished"));
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      batch[k] = const_cast<JSAMPROW>(rows.row(y + k));
      if (options.cmyk) {
        std::uint8_t* out = inverted.data() + k * rows.row_bytes();
        const std::uint8_t* in = rows.row(y + k);
        for (std::size_t i = 0; i < rows.row_bytes(); ++i) {
          out[i] = static_cast<std::uint8_t>(255 - in[i]);
        }
        batch[k] = out;
      }
    }
    // libjpeg has taken the rows into its own buffers once they are written.
    ok = write_rows(e, batch.data(), count);
    rows.release(y + count);
  }
  ok = ok && finish(e);
  if (e.created) {
    jpeg_destroy_compress(&e.info);
  }
  if (!ok) {
    return std::unexpected(libjpeg_failure(e.errors, "The JPEG image could not be encoded"));
  }
  reading.done();
  return {};
}

Result<ByteBuffer> encode_jpeg(const RasterImage& image, const EncodeOptions& options) {
  ByteBuffer out;
  BufferSink sink(out);
  if (auto written = write_jpeg(ImageRows(image), options, sink); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

}  // namespace orlavo::bleed
