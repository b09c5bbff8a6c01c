#pragma once
// One decoder per source format. Each reads its header, asks
// allocate_source_image() for the pixel buffer (which applies the decoded-size
// limit before anything is allocated), then decodes. Every decoder failure is
// kind img with the decoder's own text.

#include <cstdint>
#include <span>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/read/source_file.hpp"

namespace orlavo::bleed {

// Kind img "Memory limit exceeded" when the samples would exceed the limit.
Result<RasterImage> allocate_source_image(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                                          PixelLayout layout);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

Result<RasterImage> decode_png(SourceFile& file);
Result<RasterImage> decode_png_bytes(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
// Signature and chunks up to the pixel data only; no size limit applied.
Result<ImageSize> read_png_size(SourceFile& file);

Result<RasterImage> decode_jpeg(SourceFile& file);
Result<RasterImage> decode_webp(SourceFile& file);
Result<RasterImage> decode_gif(SourceFile& file);
Result<RasterImage> decode_tiff(SourceFile& file);
Result<RasterImage> decode_openexr(SourceFile& file);
Result<RasterImage> decode_qoi(SourceFile& file);
Result<RasterImage> decode_bmp(SourceFile& file);
Result<RasterImage> decode_tga(SourceFile& file);
Result<RasterImage> decode_hdr(SourceFile& file);
Result<RasterImage> decode_pnm(SourceFile& file);
Result<RasterImage> decode_farbfeld(SourceFile& file);
Result<RasterImage> decode_ico(SourceFile& file);
Result<RasterImage> decode_dds(SourceFile& file);

}  // namespace orlavo::bleed
