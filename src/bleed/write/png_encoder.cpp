#include "bleed/write/png_encoder.hpp"

#include "base/cores.hpp"

#include <fmt/core.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "bleed/write/fast_deflate.hpp"
#include "bleed/write/phys_png_writer.hpp"
#include "bleed/write/png_row_filters.hpp"
#include "bleed/write/profile_room.hpp"
#include "bleed/image/sample_buffer.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint32_t kMaxDimension = 0x7FFFFFFFu;
constexpr std::size_t kIdatChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
// zlib stream header: deflate with a 32 KiB window, "fastest" level hint.
constexpr std::array<std::uint8_t, 2> kZlibHeader{0x78, 0x01};
// Rows are filtered and handed to the deflater about this many bytes at a time.
constexpr std::size_t kGroupBytes = 65535;
// Filtering and compressing run in sections of about this many filtered bytes,
// as many at once as there are threads. The number of sections depends on the
// size alone, so the file is the same on every machine and for any number of
// threads; sections this small let several threads work on rows still being
// made in a ring of a few hundred rows.
constexpr std::size_t kSectionBytes = std::size_t{1} << 20;
// Sections compressed at once at most: each holds its compressed bytes and
// its own allocator's arena until written, and more threads gain little once
// the rows come from a ring.
constexpr std::size_t kMaxSectionThreads = 8;

void put_u32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// Writes length, type and CRC around `length` data bytes already at chunk + 8.
void seal_chunk(std::uint8_t* chunk, std::string_view type, std::size_t length) {
  put_u32(chunk, static_cast<std::uint32_t>(length));
  std::memcpy(chunk + 4, type.data(), 4);
  put_u32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, length + 4));
}

void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  const std::size_t start = out.size();
  out.resize(start + kChunkOverhead + data.size());
  if (!data.empty()) {
    std::memcpy(out.data() + start + 8, data.data(), data.size());
  }
  seal_chunk(out.data() + start, type, data.size());
}

// The Adler-32 of two strings joined, from theirs and the second's length.
std::uint32_t adler32_combine(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
  constexpr std::uint64_t kBase = 65521;
  const std::uint64_t remainder = second_length % kBase;
  std::uint64_t sum1 = first & 0xFFFF;
  std::uint64_t sum2 = (remainder * sum1) % kBase;
  sum1 += (second & 0xFFFF) + kBase - 1;
  sum2 += (first >> 16) + (second >> 16) + kBase - remainder;
  sum1 %= kBase;
  sum2 %= kBase;
  return static_cast<std::uint32_t>(sum1 | (sum2 << 16));
}

std::size_t channels_of(PngColorType color_type) {
  switch (color_type) {
    case PngColorType::Gray: return 1;
    case PngColorType::GrayAlpha: return 2;
    case PngColorType::Rgb: return 3;
    case PngColorType::Rgba: return 4;
  }
  return 1;
}

// Rows [first_row, end_row), filtered and compressed into IDAT chunks in the
// section's own room. The last section leaves its last chunk open for the
// checksum.
struct Section {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;
  ByteBuffer room;
  std::uint8_t* end = nullptr;         // after the section's last byte
  std::uint8_t* open_chunk = nullptr;  // the last section's unsealed chunk
  std::uint32_t adler = 1;
  // Rows up to here are filtered (the next group reads the row above it).
  std::atomic<std::uint32_t> filtered_to{0};
  bool done = false;
  bool ok = false;
};

struct ImageShape {
  const ImageRows& rows;
  std::size_t row_bytes;
  std::size_t bytes_per_pixel;
};

std::size_t stride_of(const ImageShape& shape) { return shape.row_bytes + 1; }

// Rows filtered at a time: about one deflate block's worth.
std::uint32_t rows_per_group(std::size_t row_bytes) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, kGroupBytes / (row_bytes + 1)));
}
std::uint32_t rows_per_group(const ImageShape& shape) { return rows_per_group(shape.row_bytes); }

// Pieces of at most kGroupBytes go to the deflater, so a chunk outgrows
// kIdatChunkBytes by less than one piece's output.
std::size_t deflate_writes(const ImageShape& shape, std::uint32_t rows) {
  const std::uint32_t per_group = rows_per_group(shape);
  const std::size_t groups = (rows + per_group - 1) / per_group;
  const std::size_t group_bytes = std::size_t{std::min(per_group, rows)} * stride_of(shape);
  return groups * ((group_bytes + kGroupBytes - 1) / kGroupBytes);
}

std::size_t section_bound(const ImageShape& shape, std::uint32_t rows) {
  const std::size_t data = std::size_t{rows} * stride_of(shape);
  const std::size_t deflated = fast_deflate_bound(data, deflate_writes(shape, rows));
  const std::size_t chunks = deflated / kIdatChunkBytes + 2;
  return kZlibHeader.size() + deflated + chunks * kChunkOverhead + 4;
}

// Filters and compresses the section's rows a group at a time, as they are finished.
// `progressed` is told after each group.
void encode_section(const ImageShape& shape, bool first, bool last, Section& section,
                    const std::function<void()>& progressed) {
  const std::size_t stride = stride_of(shape);
  const std::uint32_t per_group = rows_per_group(shape);
  // The room is reserved address space; only the pages written are ever touched.
  std::uint8_t* out = section.room.extend(section_bound(shape, section.end_row - section.first_row) +
                                          (last ? kChunkOverhead : 0));
  SampleBuffer filtered = SampleBuffer::allocate_zeroed(std::size_t{per_group} * stride);
  if (out == nullptr || filtered.data() == nullptr) {
    return;
  }
  FastDeflater deflater(out + 8 + (first ? kZlibHeader.size() : 0));
  if (!deflater.ok()) {
    return;
  }
  std::uint8_t* chunk = out;
  if (first) {
    std::memcpy(chunk + 8, kZlibHeader.data(), kZlibHeader.size());
  }
  std::uint32_t adler = 1;
  for (std::uint32_t y = section.first_row; y < section.end_row; y += per_group) {
    const std::uint32_t rows = std::min(per_group, section.end_row - y);
    if (!shape.rows.wait_for(y + rows)) {
      return;
    }
    if (!filter_png_rows(shape.rows, shape.bytes_per_pixel, y, y + rows, filtered.data())) {
      return;
    }
    section.filtered_to.store(y + rows, std::memory_order_release);
    progressed();
    const std::span<const std::uint8_t> group(filtered.data(), std::size_t{rows} * stride);
    adler = libdeflate_adler32(adler, group.data(), group.size());
    for (std::size_t offset = 0; offset < group.size(); offset += kGroupBytes) {
      deflater.write(group.subspan(offset, std::min(kGroupBytes, group.size() - offset)));
      const std::size_t length = static_cast<std::size_t>(deflater.position() - (chunk + 8));
      if (length >= kIdatChunkBytes) {
        seal_chunk(chunk, "IDAT", length);
        chunk += kChunkOverhead + length;
        deflater.move_to(chunk + 8);
      }
    }
  }
  deflater.finish(last);
  const std::size_t length = static_cast<std::size_t>(deflater.position() - (chunk + 8));
  if (last) {
    section.open_chunk = chunk;
    section.end = deflater.position();
  } else {
    seal_chunk(chunk, "IDAT", length);
    section.end = chunk + kChunkOverhead + length;
  }
  section.adler = adler;
  section.ok = true;
}

unsigned section_count(std::size_t filtered_bytes, std::uint32_t height) {
  const std::size_t by_size = std::max<std::size_t>(1, filtered_bytes / kSectionBytes);
  return static_cast<unsigned>(std::min<std::size_t>(by_size, height));
}

// Where the finished sections go, in order: the IDAT chunks as they are, or
// (bare) only the zlib stream they carry.
class SectionWriter {
 public:
  SectionWriter(ByteSink& sink, bool bare) : sink_(sink), bare_(bare) {}

  Result<void> write(const std::uint8_t* begin, const std::uint8_t* end) {
    if (!bare_) {
      return sink_.write({begin, static_cast<std::size_t>(end - begin)});
    }
    for (const std::uint8_t* at = begin; at + kChunkOverhead <= end;) {
      const std::size_t length = read_u32(at);
      if (auto written = sink_.write({at + 8, length}); !written) {
        return written;
      }
      at += kChunkOverhead + length;
    }
    return {};
  }

 private:
  static std::size_t read_u32(const std::uint8_t* in) {
    return (std::size_t{in[0]} << 24) | (std::size_t{in[1]} << 16) | (std::size_t{in[2]} << 8) | in[3];
  }
  ByteSink& sink_;
  bool bare_;
};

// Every section encoded, top to bottom, by up to one thread per core; each
// finished section goes to the writer once those above it have, all but the
// last (which waits for the checksum). Rows that no section still needs are
// released as the sections move down. The sink's failure, or nothing.
std::optional<Failure> encode_sections(const ImageShape& shape, std::vector<Section>& sections,
                                       SectionWriter& writer, unsigned threads) {
  std::mutex mutex;
  std::size_t next_to_write = 0;
  std::optional<Failure> failure;
  std::atomic<std::size_t> next{0};
  // The rows above the first section not done, less the row above its next group.
  const auto release_rows = [&] {
    for (const Section& section : sections) {
      if (!section.done) {
        const std::uint32_t filtered = section.filtered_to.load(std::memory_order_acquire);
        shape.rows.release(filtered > section.first_row ? filtered - 1 : section.first_row == 0 ? 0 : section.first_row - 1);
        return;
      }
    }
  };
  const std::function<void()> progressed = [&] {
    const std::lock_guard lock(mutex);
    release_rows();
  };
  const auto work = [&] {
    for (std::size_t k = next++; k < sections.size(); k = next++) {
      Section& section = sections[k];
      encode_section(shape, k == 0, k + 1 == sections.size(), section, progressed);
      const std::lock_guard lock(mutex);
      section.done = true;
      if (!section.ok) {
        shape.rows.abandon();
      }
      for (; next_to_write + 1 < sections.size() && sections[next_to_write].done; ++next_to_write) {
        Section& ready = sections[next_to_write];
        if (ready.ok && !failure) {
          if (auto written = writer.write(ready.room.data(), ready.end); !written) {
            failure = written.error();
            shape.rows.abandon();
          }
        }
        ready.room = ByteBuffer{};
      }
      release_rows();
    }
  };
  const std::size_t cores = std::min<std::size_t>(threads != 0 ? threads : usable_cores(), kMaxSectionThreads);
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min(cores, sections.size()) - 1;
  helpers.reserve(wanted);
  for (std::size_t k = 0; k < wanted; ++k) {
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
  return failure;
}

Failure out_of_memory() { return image_failure("Out of memory while encoding the PNG image"); }
Failure rows_never_came() { return image_failure("The image to encode was not finished"); }

// The iCCP chunk's data: a profile name, NUL, compression method 0 (zlib) and
// the compressed profile. Nothing when it would not fit in a chunk.
std::vector<std::uint8_t> iccp_data(std::span<const std::uint8_t> profile) {
  constexpr std::string_view kName = "ICC profile";
  constexpr std::size_t kLargestChunk = 0x7FFFFFFFu;
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
  };
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(9));
  if (!compressor) {
    warn_icc_profile_left_out("PNG", "out of memory");
    return {};
  }
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), profile.size());
  const std::size_t prefix = kName.size() + 2;
  if (bound > kLargestChunk - prefix) {
    warn_icc_profile_left_out("PNG", fmt::format("the profile has {} bytes, too many for one chunk", profile.size()));
    return {};
  }
  std::vector<std::uint8_t> data(prefix + bound);
  std::memcpy(data.data(), kName.data(), kName.size());  // then NUL and method 0, already there
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor.get(), profile.data(), profile.size(), data.data() + prefix, bound);
  if (compressed == 0) {
    warn_icc_profile_left_out("PNG", "it could not be compressed");
    return {};
  }
  data.resize(prefix + compressed);
  return data;
}

}  // namespace

Result<std::vector<std::uint8_t>> png_header(std::uint32_t width, std::uint32_t height, PngColorType color_type,
                                             std::optional<std::uint32_t> pixels_per_metre) {
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
    return std::unexpected(image_failure(
        fmt::format("Invalid PNG image size {}x{}: width and height must be 1 to {}", width, height, kMaxDimension)));
  }
  std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
  std::array<std::uint8_t, 13> ihdr{};
  put_u32(ihdr.data(), width);
  put_u32(ihdr.data() + 4, height);
  ihdr[8] = 8;  // bit depth; compression, filter and interlace methods stay 0
  ihdr[9] = static_cast<std::uint8_t>(color_type);
  append_chunk(out, "IHDR", ihdr);
  if (pixels_per_metre) {
    std::array<std::uint8_t, 9> phys{};
    put_u32(phys.data(), *pixels_per_metre);
    put_u32(phys.data() + 4, *pixels_per_metre);
    phys[8] = 1;  // unit: metre
    append_chunk(out, "pHYs", phys);
  }
  return out;
}

namespace {

PixelLayout layout_of(PngColorType color_type) {
  switch (color_type) {
    case PngColorType::Gray: return PixelLayout::Gray8;
    case PngColorType::GrayAlpha: return PixelLayout::GrayAlpha8;
    case PngColorType::Rgb: return PixelLayout::Rgb8;
    case PngColorType::Rgba: return PixelLayout::Rgba8;
  }
  return PixelLayout::Gray8;
}

}  // namespace

Result<void> write_png_image_data(const ImageRows& rows, ByteSink& sink, bool bare_zlib, unsigned threads) {
  ReadingRows reading(rows);
  const std::size_t bpp = bytes_per_pixel(rows.layout());
  if (rows.width() == 0 || rows.height() == 0) {
    return std::unexpected(image_failure("A PNG image needs at least one pixel"));
  }
  constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
  if (rows.width() > kMaxSize / bpp - 1 || std::size_t{rows.width()} * bpp + 1 > kMaxSize / 2 / rows.height()) {
    return std::unexpected(image_failure("The samples do not match the PNG image size"));
  }
  const ImageShape shape{rows, std::size_t{rows.width()} * bpp, bpp};
  const std::uint32_t height = rows.height();
  std::vector<Section> sections(section_count(stride_of(shape) * height, height));
  for (std::size_t k = 0; k < sections.size(); ++k) {
    sections[k].first_row = static_cast<std::uint32_t>(std::uint64_t{height} * k / sections.size());
    sections[k].end_row = static_cast<std::uint32_t>(std::uint64_t{height} * (k + 1) / sections.size());
    sections[k].filtered_to.store(sections[k].first_row);
  }
  SectionWriter writer(sink, bare_zlib);
  if (auto failure = encode_sections(shape, sections, writer, threads)) {
    return std::unexpected(*failure);
  }
  std::uint32_t adler = 1;
  for (Section& section : sections) {
    if (!section.ok) {
      const bool abandoned = !rows.wait_for(height);
      return std::unexpected(abandoned ? rows_never_came() : out_of_memory());
    }
    adler = adler32_combine(adler, section.adler,
                            std::size_t{section.end_row - section.first_row} * stride_of(shape));
  }
  // The last section: its open chunk closed with the checksum, then IEND.
  Section& last = sections.back();
  put_u32(last.end, adler);
  const std::size_t length = static_cast<std::size_t>(last.end + 4 - (last.open_chunk + 8));
  seal_chunk(last.open_chunk, "IDAT", length);
  std::uint8_t* iend = last.open_chunk + kChunkOverhead + length;
  if (auto written = writer.write(last.room.data(), iend); !written) {
    return written;
  }
  if (!bare_zlib) {
    seal_chunk(iend, "IEND", 0);
    if (auto written = sink.write({iend, kChunkOverhead}); !written) {
      return written;
    }
  }
  reading.done();
  return {};
}

Result<void> append_png_image_data(const PngPixels& pixels, ByteBuffer& out) {
  const std::size_t bpp = channels_of(pixels.color_type);
  if (pixels.samples.size() != std::size_t{pixels.width} * bpp * pixels.height) {
    return std::unexpected(image_failure("The samples do not match the PNG image size"));
  }
  BufferSink sink(out);
  return write_png_image_data(ImageRows(pixels.samples.data(), pixels.width, pixels.height, layout_of(pixels.color_type)),
                              sink);
}

Result<ByteBuffer> encode_png(const PngPixels& pixels) {
  auto header = png_header(pixels.width, pixels.height, pixels.color_type);
  if (!header) {
    return std::unexpected(header.error());
  }
  ByteBuffer out;
  if (!out.append(*header)) {
    return std::unexpected(out_of_memory());
  }
  if (auto data = append_png_image_data(pixels, out); !data) {
    return std::unexpected(data.error());
  }
  return out;
}

Result<void> write_png_image(const ImageRows& rows, const EncodeOptions& options, ByteSink& sink) {
  ReadingRows reading(rows);
  const PngColorType color_type = rows.layout() == PixelLayout::Gray8 ? PngColorType::Gray : PngColorType::Rgb;
  const auto resolution = options.dpi == 0 ? std::nullopt : std::optional(pixels_per_metre(options.dpi));
  auto header = png_header(rows.width(), rows.height(), color_type, resolution);
  if (!header) {
    return std::unexpected(header.error());
  }
  if (!options.icc_profile.empty()) {
    if (const auto iccp = iccp_data(options.icc_profile); !iccp.empty()) {
      append_chunk(*header, "iCCP", iccp);
    }
  }
  if (auto written = sink.write(*header); !written) {
    return written;
  }
  if (auto data = write_png_image_data(rows, sink, false, options.threads); !data) {
    return data;
  }
  reading.done();
  return {};
}

Result<ByteBuffer> encode_png_image(const RasterImage& image, const EncodeOptions& options) {
  ByteBuffer out;
  BufferSink sink(out);
  if (auto written = write_png_image(ImageRows(image), options, sink); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

}  // namespace orlavo::bleed
