// TIFF through libtiff, reading the first directory from the file's bytes in memory.
//
// Gray, gray + alpha, RGB and RGBA with 8- or 16-bit unsigned samples keep
// their layout; 32-bit and 16-bit (half) float RGB(A) give RgbF32 / RgbaF32
// (float gray is repeated into RGB). Strips or tiles, contiguous or separate
// planes all go through the same block copy. Everything else libtiff can convert (palette,
// bilevel, CMYK, YCbCr, Lab, 2- and 4-bit…) comes through its RGBA reader as
// Rgba8. The first extra sample is the alpha channel; premultiplied alpha is
// undone so every layout holds straight alpha. The rows are read in stored
// order and then turned upright as the orientation tag says; the ICC profile
// tag goes along unchanged.
//
// libtiff's messages go to a per-file handler rather than stderr
// (codec/tiff_io); the last error becomes the failure text.

#include <fcntl.h>
#include <sys/stat.h>
#include <half.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bleed/image/orientation.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/tiff_layout.hpp"
#include "bleed/colour/cmyk_converter.hpp"

namespace orlavo::bleed {

namespace tiff {

namespace {

TiffHeader read_header(TIFF* tif) {
  TiffHeader header;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &header.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &header.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &header.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &header.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &header.sample_format);
  header.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &header.photometric) == 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &header.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &header.compression);
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types) == 1 && extra_count > 0 &&
      extra_types != nullptr) {
    header.has_extra = true;
    header.first_extra = extra_types[0];
  }
  return header;
}

std::optional<DirectPlan> plan_direct(TIFF* tif, const TiffHeader& header) {
  if (!header.has_photometric) {
    return std::nullopt;
  }
  int colour_samples = 0;
  switch (header.photometric) {
    case PHOTOMETRIC_MINISBLACK: colour_samples = 1; break;
    case PHOTOMETRIC_RGB: colour_samples = 3; break;
    case PHOTOMETRIC_YCBCR:
      // libjpeg converts JPEG-compressed YCbCr to RGB itself when asked.
      if (header.compression != COMPRESSION_JPEG || header.bits != 8 ||
          TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
        return std::nullopt;
      }
      colour_samples = 3;
      break;
    default: return std::nullopt;
  }
  if (header.samples < colour_samples) {
    return std::nullopt;
  }
  const bool alpha = header.samples > colour_samples;

  SampleType type = SampleType::U8;
  bool half = false;
  const bool unsigned_samples = header.sample_format == SAMPLEFORMAT_UINT || header.sample_format == SAMPLEFORMAT_VOID;
  if (header.bits == 8 && unsigned_samples) {
    type = SampleType::U8;
  } else if (header.bits == 16 && unsigned_samples) {
    type = SampleType::U16;
  } else if ((header.bits == 32 || header.bits == 16) && header.sample_format == SAMPLEFORMAT_IEEEFP) {
    type = SampleType::F32;
    half = header.bits == 16;
  } else {
    return std::nullopt;
  }

  DirectPlan plan;
  plan.half = half;
  plan.premultiplied = alpha && header.has_extra && header.first_extra == EXTRASAMPLE_ASSOCALPHA;
  const auto alpha_sample = static_cast<std::uint16_t>(colour_samples);
  if (colour_samples == 1 && type != SampleType::F32) {
    plan.layout = type == SampleType::U8 ? (alpha ? PixelLayout::GrayAlpha8 : PixelLayout::Gray8)
                                         : (alpha ? PixelLayout::GrayAlpha16 : PixelLayout::Gray16);
    plan.source_sample = {0, alpha_sample, 0, 0};
    return plan;
  }
  switch (type) {
    case SampleType::U8: plan.layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8; break;
    case SampleType::U16: plan.layout = alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16; break;
    case SampleType::F32: plan.layout = alpha ? PixelLayout::RgbaF32 : PixelLayout::RgbF32; break;
  }
  if (colour_samples == 1) {
    plan.source_sample = {0, 0, 0, alpha_sample};  // float gray repeated into RGB
  } else {
    plan.source_sample = {0, 1, 2, alpha_sample};
  }
  return plan;
}

template <class T>
void straighten_samples(std::span<T> samples, std::size_t channels, T full) {
  const std::size_t alpha = channels - 1;
  for (std::size_t i = 0; i < samples.size(); i += channels) {
    const T a = samples[i + alpha];
    if (a == T{0} || a == full) {
      continue;
    }
    for (std::size_t c = 0; c < alpha; ++c) {
      if constexpr (std::is_floating_point_v<T>) {
        samples[i + c] = samples[i + c] / a;
      } else {
        const std::uint64_t straight = (std::uint64_t{samples[i + c]} * full + a / 2u) / a;
        samples[i + c] = static_cast<T>(std::min<std::uint64_t>(straight, full));
      }
    }
  }
}

template <class T>
std::span<T> samples_of(std::span<std::uint8_t> pixels) {
  return {reinterpret_cast<T*>(pixels.data()), pixels.size() / sizeof(T)};
}

void undo_premultiplied_alpha(RasterImage& image) { tiff::undo_premultiplied_alpha(image.bytes(), image.layout()); }

struct BlockShape {
  bool tiled = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  tmsize_t bytes = 0;
};

BlockShape block_shape(TIFF* tif, const TiffHeader& header) {
  BlockShape block;
  block.tiled = TIFFIsTiled(tif) != 0;
  block.width = header.width;
  block.height = header.height;
  if (block.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &block.width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &block.height);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block.height);
    block.height = std::min(block.height, header.height);
  }
  block.bytes = block.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  return block;
}

// Strips whose samples are already in the layout's order decode straight into the image.
bool read_strips_in_place(TIFF* tif, std::uint32_t rows_per_strip, RasterImage& image) {
  for (std::uint32_t top = 0; top < image.height(); top += rows_per_strip) {
    const std::uint32_t rows = std::min(rows_per_strip, image.height() - top);
    if (!read_strip_in_place(tif, top, rows, image.row_bytes(), image.row(top))) {
      return false;
    }
  }
  return true;
}

// Any strip or tile shape, contiguous or separate planes: each block is decoded
// into a scratch buffer and its samples copied to their channels.
bool copy_blocks(TIFF* tif, const TiffHeader& header, const DirectPlan& plan, const BlockShape& shape,
                 RasterImage& image) {
  const bool separate = header.planar == PLANARCONFIG_SEPARATE && header.samples > 1;
  const std::uint16_t planes = separate ? header.samples : std::uint16_t{1};
  const std::size_t block_samples = separate ? 1 : header.samples;
  const std::size_t sample_bytes = bytes_per_sample(plan.layout);
  const std::size_t file_sample_bytes = plan.half ? 2 : sample_bytes;
  const std::size_t out_channels = channel_count(plan.layout);

  std::vector<std::uint8_t> block(static_cast<std::size_t>(shape.bytes));
  for (std::uint16_t plane = 0; plane < planes; ++plane) {
    for (std::uint32_t top = 0; top < header.height; top += shape.height) {
      for (std::uint32_t left = 0; left < header.width; left += shape.width) {
        // Zero, not the previous block, where a short Deflate block leaves bytes unwritten.
        std::ranges::fill(block, std::uint8_t{0});
        const tmsize_t got =
            shape.tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, plane), block.data(), shape.bytes)
                        : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, plane), block.data(), shape.bytes);
        const std::uint32_t rows = std::min(shape.height, header.height - top);
        const std::uint32_t columns = std::min(shape.width, header.width - left);
        const std::size_t needed = (std::size_t{rows - 1} * shape.width + columns) * block_samples * file_sample_bytes;
        if (got < 0 || static_cast<std::size_t>(got) < needed) {
          return false;
        }
        for (std::uint32_t y = 0; y < rows; ++y) {
          const std::uint8_t* in = block.data() + std::size_t{y} * shape.width * block_samples * file_sample_bytes;
          std::uint8_t* out = image.row(top + y) + std::size_t{left} * out_channels * sample_bytes;
          for (std::uint32_t x = 0; x < columns; ++x) {
            for (std::size_t c = 0; c < out_channels; ++c) {
              const std::uint16_t source = plan.source_sample[c];
              if (separate && source != plane) {
                continue;
              }
              const std::size_t offset = separate ? x : x * block_samples + source;
              std::uint8_t* to = out + (x * out_channels + c) * sample_bytes;
              if (plan.half) {
                // libtiff hands over 16-bit samples in native byte order.
                std::uint16_t bits = 0;
                std::memcpy(&bits, in + offset * 2, 2);
                const float value = imath_half_to_float(bits);
                std::memcpy(to, &value, sizeof value);
              } else {
                std::memcpy(to, in + offset * sample_bytes, sample_bytes);
              }
            }
          }
        }
      }
    }
  }
  return true;
}

bool usable(const BlockShape& shape) { return shape.width != 0 && shape.height != 0 && shape.bytes > 0; }

bool in_layout_order(const TiffHeader& header, const DirectPlan& plan) {
  bool in_order = header.planar == PLANARCONFIG_CONTIG || header.samples == 1;
  in_order = in_order && header.samples == channel_count(plan.layout) && !plan.half;
  for (std::size_t c = 0; c < channel_count(plan.layout); ++c) {
    in_order = in_order && plan.source_sample[c] == c;
  }
  return in_order;
}

Result<RasterImage> read_direct(TIFF* tif, TiffStream& memory, const TiffHeader& header, const DirectPlan& plan,
                                const DecodeLimits& limits) {
  auto image = allocate_source_image(limits, header.width, header.height, plan.layout);
  if (!image) {
    return image;
  }
  const BlockShape shape = block_shape(tif, header);
  if (!usable(shape)) {
    return std::unexpected(tiff_failure(memory, "The TIFF file has an invalid strip or tile size"));
  }
  const bool complete = !shape.tiled && in_layout_order(header, plan) ? read_strips_in_place(tif, shape.height, *image)
                                                                      : copy_blocks(tif, header, plan, shape, *image);
  if (!complete) {
    return std::unexpected(tiff_failure(memory, kIncompletePixels));
  }
  if (plan.premultiplied) {
    undo_premultiplied_alpha(*image);
  }
  return image;
}

// libtiff's RGBA reader: packed ABGR words, premultiplied whenever there is alpha.
Result<RasterImage> read_through_rgba(TIFF* tif, TiffStream& memory, const TiffHeader& header,
                                      const DecodeLimits& limits) {
  std::array<char, 1024> message{};
  if (TIFFRGBAImageOK(tif, message.data()) != 1) {
    return std::unexpected(image_failure(message.data()));
  }
  auto image = allocate_source_image(limits, header.width, header.height, PixelLayout::Rgba8);
  if (!image) {
    return image;
  }
  TIFFRGBAImage reader{};
  if (TIFFRGBAImageBegin(&reader, tif, 1, message.data()) != 1) {
    return std::unexpected(image_failure(message.data()));
  }
  // Asking for the file's own orientation keeps the stored row order, top row first.
  reader.req_orientation = reader.orientation;
  auto* words = reinterpret_cast<std::uint32_t*>(image->bytes().data());
  const int ok = TIFFRGBAImageGet(&reader, words, header.width, header.height);
  const bool premultiplied = reader.alpha != 0;
  TIFFRGBAImageEnd(&reader);
  if (ok != 1) {
    return std::unexpected(tiff_failure(memory, "The TIFF pixel data could not be decoded"));
  }
  std::uint8_t* bytes = image->bytes().data();
  const std::size_t pixels = std::size_t{header.width} * header.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + i * 4, 4);
    const std::array<std::uint8_t, 4> rgba{static_cast<std::uint8_t>(TIFFGetR(word)),
                                           static_cast<std::uint8_t>(TIFFGetG(word)),
                                           static_cast<std::uint8_t>(TIFFGetB(word)),
                                           static_cast<std::uint8_t>(TIFFGetA(word))};
    std::memcpy(bytes + i * 4, rgba.data(), 4);
  }
  if (premultiplied) {
    undo_premultiplied_alpha(*image);
  }
  return image;
}

// An 8-bit CMYK image of strips whose profile tag holds a CMYK profile lcms2
// reads colours from: its inks through that profile into sRGB, which the
// picture then is (it carries no profile). Nothing for any other image.
std::optional<Result<RasterImage>> read_cmyk_through_profile(TIFF* tif, TiffStream& memory, const TiffHeader& header,
                                                             const DecodeLimits& limits) {
  std::uint16_t photometric = 0;
  std::uint16_t bits = 0;
  std::uint16_t samples = 0;
  std::uint16_t planar = 0;
  std::uint16_t inkset = INKSET_CMYK;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 || photometric != PHOTOMETRIC_SEPARATED ||
      TIFFIsTiled(tif) != 0) {
    return std::nullopt;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (bits != 8 || samples != 4 || planar != PLANARCONFIG_CONTIG || inkset != INKSET_CMYK) {
    return std::nullopt;
  }
  auto to_rgb = CmykSourceToRgb::create(tiff_icc_profile(tif), false);
  if (!to_rgb) {
    return std::nullopt;
  }
  auto image = allocate_source_image(limits, header.width, header.height, PixelLayout::Rgb8);
  if (!image) {
    return image;
  }
  std::vector<std::uint8_t> inks(static_cast<std::size_t>(TIFFScanlineSize(tif)));
  if (inks.size() < std::size_t{header.width} * 4) {
    return std::unexpected(tiff_failure(memory, "The TIFF pixel data could not be decoded"));
  }
  for (std::uint32_t y = 0; y < header.height; ++y) {
    if (TIFFReadScanline(tif, inks.data(), y, 0) < 0) {
      return std::unexpected(tiff_failure(memory, "The TIFF pixel data could not be decoded"));
    }
    to_rgb->convert(inks.data(), image->row(y), header.width);
  }
  return image;
}

// The image turned as the orientation tag says, with the ICC profile tag's bytes.
Result<RasterImage> upright_with_profile(TIFF* tif, RasterImage image) {
  if (auto profile = tiff_icc_profile(tif); !profile.empty()) {
    image.set_icc_profile(std::move(profile));
  }
  return orient_upright(std::move(image), tiff_orientation(tif));
}

}  // namespace

void undo_premultiplied_alpha(std::span<std::uint8_t> pixels, PixelLayout layout) {
  const std::size_t channels = channel_count(layout);
  switch (sample_type(layout)) {
    case SampleType::U8: straighten_samples<std::uint8_t>(pixels, channels, 255); break;
    case SampleType::U16: straighten_samples<std::uint16_t>(samples_of<std::uint16_t>(pixels), channels, 65535); break;
    case SampleType::F32: straighten_samples<float>(samples_of<float>(pixels), channels, 1.0f); break;
  }
}

bool read_strip_in_place(TIFF* tif, std::uint32_t top, std::uint32_t rows, std::size_t row_bytes, std::uint8_t* out) {
  const auto size = static_cast<tmsize_t>(std::size_t{rows} * row_bytes);
  // A Deflate strip that inflates short still counts as whole in libtiff and
  // leaves the tail of `out` as it was (then the predictor runs over it), so
  // the bytes the file leaves out are zero whatever buffer the strip lands in.
  std::memset(out, 0, static_cast<std::size_t>(size));
  return TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), out, size) == size;
}

std::optional<std::uint32_t> in_place_strip_rows(TIFF* tif, const TiffHeader& header, const DirectPlan& plan) {
  const BlockShape shape = block_shape(tif, header);
  if (!usable(shape) || shape.tiled || !in_layout_order(header, plan)) {
    return std::nullopt;
  }
  return shape.height;
}

OwnedDescriptor::~OwnedDescriptor() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

Result<OpenedTiff> open_tiff_in_place(const SourceFile& file) {
  OpenedTiff opened;
  opened.descriptor = OwnedDescriptor(::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (opened.descriptor.get() < 0) {
    return std::unexpected(io_failure(errno));
  }
  // A duplicate shares the file's position: its size from fstat, its bytes by pread.
  struct stat info {};
  if (fstat(opened.descriptor.get(), &info) != 0) {
    return std::unexpected(io_failure(errno));
  }
  opened.memory = std::make_unique<TiffStream>();
  opened.memory->descriptor = opened.descriptor.get();
  opened.memory->file_size = static_cast<std::uint64_t>(info.st_size);
  opened.tif = open_tiff_stream(*opened.memory, file.path().c_str(), "rm");
  if (!opened.tif) {
    return std::unexpected(tiff_failure(*opened.memory, "The TIFF file could not be opened"));
  }
  opened.header = read_header(opened.tif.get());
  if (opened.header.width == 0 || opened.header.height == 0) {
    return std::unexpected(image_failure("The TIFF image has no pixels"));
  }
  opened.plan = plan_direct(opened.tif.get(), opened.header);
  return opened;
}

bool strips_inside_the_file(TIFF* tif, const OpenedTiff& opened, std::uint32_t rows_per_strip,
                            std::size_t row_bytes) {
  const std::uint64_t size = opened.memory->file_size;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const std::uint32_t strips = TIFFNumberOfStrips(tif);
  for (std::uint32_t strip = 0; strip < strips; ++strip) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &failed);
    const std::uint64_t count = failed == 0 ? TIFFGetStrileByteCountWithErr(tif, strip, &failed) : 0;
    if (failed != 0 || count == 0 || offset > size || count > size - offset) {
      return false;
    }
    const std::uint64_t top = std::uint64_t{strip} * rows_per_strip;
    const std::uint64_t rows = top < opened.header.height ? std::min<std::uint64_t>(rows_per_strip, opened.header.height - top) : 0;
    if (compression == COMPRESSION_NONE && count < rows * row_bytes) {
      return false;
    }
  }
  return true;
}

Result<OpenedTiff> open_tiff(SourceFile& file) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(bytes.error().message));
  }
  OpenedTiff opened;
  opened.bytes = std::move(*bytes);
  opened.memory = std::make_unique<TiffStream>();
  TiffStream& memory = *opened.memory;
  memory.bytes = opened.bytes;
  opened.tif = open_tiff_stream(memory, file.path().c_str(), "r");
  if (!opened.tif) {
    return std::unexpected(tiff_failure(memory, "The TIFF file could not be opened"));
  }

  opened.header = read_header(opened.tif.get());
  if (opened.header.width == 0 || opened.header.height == 0) {
    return std::unexpected(image_failure("The TIFF image has no pixels"));
  }
  opened.plan = plan_direct(opened.tif.get(), opened.header);
  return opened;
}

Result<RasterImage> decode_opened(OpenedTiff& opened, const DecodeLimits& limits) {
  TIFF* tif = opened.tif.get();
  if (!opened.plan) {
    if (auto cmyk = read_cmyk_through_profile(tif, *opened.memory, opened.header, limits)) {
      if (!*cmyk) {
        return std::move(*cmyk);
      }
      return orient_upright(std::move(**cmyk), tiff_orientation(tif));
    }
  }
  auto image = opened.plan ? read_direct(tif, *opened.memory, opened.header, *opened.plan, limits)
                           : read_through_rgba(tif, *opened.memory, opened.header, limits);
  if (!image) {
    return image;
  }
  return upright_with_profile(tif, std::move(*image));
}

}  // namespace tiff

Result<RasterImage> decode_tiff(SourceFile& file) {
  auto opened = tiff::open_tiff(file);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return tiff::decode_opened(*opened, file.limits());
}

namespace {

// --- The header reader: libtiff reading the file where it asks, through its own descriptor.

struct DescriptorCloser {
  void operator()(const int* descriptor) const {
    if (*descriptor >= 0) {
      ::close(*descriptor);
    }
  }
};

}  // namespace

Result<HeaderSize> read_tiff_header_size(SourceFile& file) {
  TiffStream source;
  source.descriptor = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source.descriptor < 0) {
    return std::unexpected(io_failure(errno));
  }
  const std::unique_ptr<const int, DescriptorCloser> closer(&source.descriptor);
  const off_t end = lseek(source.descriptor, 0, SEEK_END);
  if (end < 0) {
    return std::unexpected(io_failure(errno));
  }
  source.file_size = static_cast<std::uint64_t>(end);
  const TiffHandle tif = open_tiff_stream(source, file.path().c_str(), "rm");
  if (!tif) {
    return std::unexpected(tiff_failure(source, "The TIFF file could not be opened"));
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 8;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (width == 0 || height == 0) {
    return std::unexpected(image_failure("The TIFF image has no pixels"));
  }
  // The decoder turns the image upright: orientations 5 to 8 swap width and height.
  if (orientation >= 5 && orientation <= 8) {
    std::swap(width, height);
  }
  // The decoder keeps gray, RGB and their alpha at 8, 16 or 32 bits a
  // sample and turns everything else into 8-bit RGBA: four samples at the
  // stored width is the most it makes.
  const std::uint64_t sample_bytes = bits > 16 ? 4 : bits > 8 ? 2 : 1;
  return HeaderSize{width, height, std::uint64_t{width} * height * 4 * sample_bytes};
}

}  // namespace orlavo::bleed
