// JPEG through libjpeg's scanline interface, with the settings TurboJPEG's
// one-call compressor uses for quality 75 (fast integer DCT, standard Huffman
// tables, 4:2:0 for colour), plus the JFIF density in dots per inch and the
// profile's APP2 segments right after the JFIF segment, and a restart marker
// after every MCU row.
//
// The rows are compressed in segments of kSegmentRows rows on several threads
// at once. Restart markers make the segments independent: each starts with
// its DC predictions at zero, so a segment compressed alone as a short image
// of the same width and settings is, byte for byte, the part of the whole
// image's scan between two markers. The segments' scans are joined with the
// marker that belongs between them, behind the first segment's headers with
// the whole height in the frame header. Segment bounds depend on the height
// alone: the file is the same for any number of threads, and it is the file
// one pass over the whole image with a restart every MCU row would write.
// Rows still being made are compressed as they are finished, and each
// segment goes to the sink once those above it have.

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "base/cores.hpp"
#include "bleed/codec/jpeg_errors.hpp"
#include "bleed/write/byte_sink.hpp"
#include "bleed/write/encoders.hpp"
#include "bleed/write/profile_room.hpp"

namespace orlavo::bleed {

namespace {

// Rows handed to libjpeg at a time: one 4:2:0 MCU row.
constexpr std::uint32_t kRowsPerWrite = 16;
// Rows of a segment: eight MCU rows of 16 (4:2:0), sixteen of 8 (gray,
// 4:4:4). Restart markers count 0 to 7 and start again, so a segment of a
// multiple of eight MCU rows numbers its own markers as the whole scan does.
constexpr std::uint32_t kSegmentRows = 128;
// An APP2 ICC_PROFILE segment carries at most this much of the profile, and a
// profile spans at most 255 of them.
constexpr std::size_t kIccPieceBytes = 65519;
constexpr std::size_t kMaxIccSegments = 255;
// A segment's compressed bytes start in this much memory, doubled as needed.
constexpr std::size_t kFirstRoomBytes = std::size_t{1} << 16;

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfFrame = 0xC0;  // baseline
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kFirstRestart = 0xD0;
constexpr std::array<std::uint8_t, 2> kEndOfImage{0xFF, 0xD9};

// What every segment is compressed with.
struct Settings {
  std::uint32_t width = 0;
  bool gray = false;
  std::uint32_t dpi = 0;
  std::span<const std::uint8_t> profile;
  int quality = 75;
  bool subsampling = true;
  // Four samples a pixel (rows of layout Rgba8), 255 full ink.
  bool cmyk = false;
};

// libjpeg state that its error exits jump out of: plain data only, so no C++
// object is skipped by a longjmp. The compressed bytes go to memory from malloc.
struct Compression {
  jpeg_compress_struct info{};
  LibjpegErrors errors{};
  jpeg_destination_mgr destination{};
  std::uint8_t* room = nullptr;
  std::size_t room_bytes = 0;
  bool created = false;
};

Compression* encoder_of(j_compress_ptr info) { return static_cast<Compression*>(info->client_data); }

void on_init_destination(j_compress_ptr info) {
  Compression* e = encoder_of(info);
  e->room = static_cast<std::uint8_t*>(std::malloc(kFirstRoomBytes));
  if (e->room == nullptr) {
    keep_libjpeg_failure(e->errors, "Out of memory while encoding the JPEG image");
    std::longjmp(e->errors.jump, 1);
  }
  e->room_bytes = kFirstRoomBytes;
  info->dest->next_output_byte = e->room;
  info->dest->free_in_buffer = e->room_bytes;
}

// The room is full: twice as much, the bytes so far kept.
boolean on_empty_output_buffer(j_compress_ptr info) {
  Compression* e = encoder_of(info);
  auto* larger = static_cast<std::uint8_t*>(std::realloc(e->room, e->room_bytes * 2));
  if (larger == nullptr) {
    keep_libjpeg_failure(e->errors, "Out of memory while encoding the JPEG image");
    std::longjmp(e->errors.jump, 1);
  }
  e->room = larger;
  info->dest->next_output_byte = e->room + e->room_bytes;
  info->dest->free_in_buffer = e->room_bytes;
  e->room_bytes *= 2;
  return TRUE;
}

void on_term_destination(j_compress_ptr) {}

// Each step runs libjpeg calls under one setjmp; false when libjpeg failed
// (the text is kept in e.errors).
bool start(Compression& e, const Settings& s, std::uint32_t height, bool headers) {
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

  e.info.image_width = s.width;
  e.info.image_height = height;
  e.info.in_color_space = s.cmyk ? JCS_CMYK : s.gray ? JCS_GRAYSCALE : JCS_EXT_RGB;
  e.info.input_components = s.cmyk ? 4 : s.gray ? 1 : 3;
  jpeg_set_defaults(&e.info);
  jpeg_set_quality(&e.info, std::clamp(s.quality, 1, 100), TRUE);
  e.info.dct_method = JDCT_IFAST;
  // CMYK is coded as it is, every sample kept, with the Adobe APP14 marker
  // (libjpeg writes it for CMYK) that tells readers the samples are inverted.
  // libjpeg writes no JFIF segment for CMYK unless asked (below); readers
  // take the resolution from one whatever the colour space.
  jpeg_set_colorspace(&e.info, s.cmyk ? JCS_CMYK : s.gray ? JCS_GRAYSCALE : JCS_YCbCr);
  if (!s.gray && !s.cmyk) {
    // 4:2:0, or every colour sample kept (4:4:4).
    e.info.comp_info[0].h_samp_factor = s.subsampling ? 2 : 1;
    e.info.comp_info[0].v_samp_factor = s.subsampling ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
      e.info.comp_info[c].h_samp_factor = 1;
      e.info.comp_info[c].v_samp_factor = 1;
    }
  }
  e.info.restart_in_rows = 1;
  // Only the first segment's headers reach the file.
  e.info.write_JFIF_header = headers ? TRUE : FALSE;
  // The density fields hold 16 bits; without a resolution they keep 1:1.
  if (s.dpi != 0 && s.dpi <= 0xFFFF) {
    e.info.density_unit = 1;  // dots per inch
    e.info.X_density = static_cast<UINT16>(s.dpi);
    e.info.Y_density = static_cast<UINT16>(s.dpi);
  }
  jpeg_start_compress(&e.info, TRUE);
  if (headers && !s.profile.empty()) {
    jpeg_write_icc_profile(&e.info, s.profile.data(), static_cast<unsigned int>(s.profile.size()));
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

struct FreeRoom {
  void operator()(std::uint8_t* room) const { std::free(room); }
};

// Rows [first_row, end_row) compressed alone. `bytes` then holds what goes
// into the file: the first segment from SOI to the end of its scan, the
// others their scan only.
struct Segment {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  std::unique_ptr<std::uint8_t, FreeRoom> room;
  std::span<const std::uint8_t> bytes;
  // Rows up to here have been handed to libjpeg (which keeps its own copy).
  std::atomic<std::uint32_t> consumed_to{0};
  bool done = false;
  std::optional<Failure> failure;
};

std::uint32_t read_u16(const std::uint8_t* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }

// The segment's file bytes: up to the end of the scan, and for all but the
// first from the start of the scan's data (after the SOS header). The first
// segment's frame header gets the whole image's height. False when the
// markers are not where libjpeg puts them.
bool cut_segment(std::uint8_t* data, std::size_t size, bool first, std::uint32_t image_height,
                 std::span<const std::uint8_t>& bytes) {
  if (size < 4 || data[size - 2] != kEndOfImage[0] || data[size - 1] != kEndOfImage[1]) {
    return false;
  }
  for (std::size_t at = 2; at + 4 <= size;) {
    if (data[at] != kMarker) {
      return false;
    }
    const std::uint8_t marker = data[at + 1];
    const std::size_t length = read_u16(data + at + 2);
    if (marker == kStartOfFrame && first && at + 7 <= size) {
      data[at + 5] = static_cast<std::uint8_t>(image_height >> 8);
      data[at + 6] = static_cast<std::uint8_t>(image_height);
    }
    if (marker == kStartOfScan) {
      const std::size_t scan = at + 2 + length;
      if (scan > size - 2) {
        return false;
      }
      bytes = first ? std::span<const std::uint8_t>(data, size - 2)
                    : std::span<const std::uint8_t>(data + scan, size - 2 - scan);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// One segment compressed from its rows as they are finished; `progressed` is
// told after each MCU row handed over.
template <class Progressed>
void encode_segment(const ImageRows& rows, const Settings& settings, bool first, Segment& segment,
                    const Progressed& progressed) {
  Compression e;
  const std::uint32_t height = segment.end_row - segment.first_row;
  bool ok = start(e, settings, height, first);
  std::array<JSAMPROW, kRowsPerWrite> batch{};
  // CMYK rows inverted, as Adobe's CMYK JPEG holds them (255 no ink).
  std::vector<std::uint8_t> inverted(settings.cmyk ? std::size_t{kRowsPerWrite} * rows.row_bytes() : 0);
  for (std::uint32_t y = segment.first_row; ok && y < segment.end_row; y += kRowsPerWrite) {
    const std::uint32_t count = std::min(kRowsPerWrite, segment.end_row - y);
    if (!rows.wait_for(y + count)) {
      ok = false;
      keep_libjpeg_failure(e.errors, "The image to encode was not finished");
      break;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      batch[k] = const_cast<JSAMPROW>(rows.row(y + k));
      if (settings.cmyk) {
        std::uint8_t* out = inverted.data() + k * rows.row_bytes();
        const std::uint8_t* in = rows.row(y + k);
        for (std::size_t i = 0; i < rows.row_bytes(); ++i) {
          out[i] = static_cast<std::uint8_t>(255 - in[i]);
        }
        batch[k] = out;
      }
    }
    ok = write_rows(e, batch.data(), count);
    segment.consumed_to.store(y + count, std::memory_order_release);
    progressed();
  }
  ok = ok && finish(e);
  if (e.created) {
    jpeg_destroy_compress(&e.info);
  }
  segment.room.reset(e.room);
  if (ok && !cut_segment(e.room, e.room_bytes - e.info.dest->free_in_buffer, first, rows.height(), segment.bytes)) {
    keep_libjpeg_failure(e.errors, "The JPEG segments could not be joined");
    ok = false;
  }
  if (!ok) {
    segment.failure = libjpeg_failure(e.errors, "The JPEG image could not be encoded");
  }
}

// The marker that closes the interval of MCU rows ending at `end_row`.
std::array<std::uint8_t, 2> restart_marker(std::uint32_t end_row, std::uint32_t mcu_rows) {
  const std::uint32_t intervals = (end_row + mcu_rows - 1) / mcu_rows;
  return {kMarker, static_cast<std::uint8_t>(kFirstRestart + ((intervals - 1) & 7))};
}

}  // namespace

Result<void> write_jpeg(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  if (rows.width() == 0 || rows.height() == 0) {
    return std::unexpected(image_failure("A JPEG image needs at least one pixel"));
  }
  if (rows.width() > JPEG_MAX_DIMENSION || rows.height() > JPEG_MAX_DIMENSION) {
    return std::unexpected(image_failure("The image is too large for JPEG"));
  }
  const Settings settings{
      .width = rows.width(),
      .gray = rows.layout() == PixelLayout::Gray8,
      .dpi = options.dpi,
      .profile = icc_profile_within(options.icc_profile, kMaxIccSegments * kIccPieceBytes, "JPEG"),
      .quality = options.jpeg_quality,
      .subsampling = options.jpeg_subsampling,
      .cmyk = options.cmyk,
  };
  const std::uint32_t mcu_rows = !settings.gray && !settings.cmyk && settings.subsampling ? 16 : 8;
  const std::uint32_t height = rows.height();
  std::vector<Segment> segments((height + kSegmentRows - 1) / kSegmentRows);
  for (std::size_t k = 0; k < segments.size(); ++k) {
    segments[k].first_row = static_cast<std::uint32_t>(k * kSegmentRows);
    segments[k].end_row = std::min(height, segments[k].first_row + kSegmentRows);
    segments[k].consumed_to.store(segments[k].first_row);
  }

  std::mutex mutex;
  std::size_t next_to_write = 0;
  std::optional<Failure> failure;
  std::atomic<std::size_t> next{0};
  // The rows above the first segment not done, as far as it has read them;
  // none more once the encoding failed.
  const auto release_rows = [&] {
    if (failure) {
      return;
    }
    for (const Segment& segment : segments) {
      if (!segment.done) {
        rows.release(segment.consumed_to.load(std::memory_order_acquire));
        return;
      }
    }
    rows.release(height);
  };
  const auto progressed = [&] {
    const std::lock_guard lock(mutex);
    release_rows();
  };
  const auto work = [&] {
    for (std::size_t k = next++; k < segments.size(); k = next++) {
      Segment& segment = segments[k];
      {
        const std::lock_guard lock(mutex);
        if (!failure && options.stop.stop_requested()) {
          failure = general_failure(kSaveCancelled);
          rows.abandon();
        }
        if (failure) {
          return;
        }
      }
      encode_segment(rows, settings, k == 0, segment, progressed);
      const std::lock_guard lock(mutex);
      segment.done = true;
      if (segment.failure && !failure) {
        failure = segment.failure;
        rows.abandon();
      }
      // Every finished segment whose predecessors are in the file goes there.
      for (; next_to_write < segments.size() && segments[next_to_write].done; ++next_to_write) {
        Segment& ready = segments[next_to_write];
        if (!failure && next_to_write > 0) {
          const auto marker = restart_marker(ready.first_row, mcu_rows);
          if (auto written = sink.write(marker); !written) {
            failure = written.error();
          }
        }
        if (!failure) {
          if (auto written = sink.write(ready.bytes); !written) {
            failure = written.error();
          }
        }
        if (failure) {
          rows.abandon();
        }
        ready.room.reset();
        ready.bytes = {};
      }
      release_rows();
    }
  };
  // More threads than the ring holds segments would only wait.
  const unsigned wanted = options.threads != 0 ? options.threads : usable_cores();
  const std::size_t by_ring = std::max<std::size_t>(1, (rows.ring_rows() + kSegmentRows - 1) / kSegmentRows);
  const std::size_t threads = std::min<std::size_t>({wanted, segments.size(), by_ring});
  std::vector<std::jthread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& helper : helpers) {
    helper.join();
  }
  if (failure) {
    return std::unexpected(*failure);
  }
  if (auto written = sink.write(kEndOfImage); !written) {
    return written;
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
