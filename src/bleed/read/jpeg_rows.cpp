#include "bleed/read/jpeg_rows.hpp"

// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <turbojpeg.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/image/orientation.hpp"
#include "bleed/read/adobe_cmyk.hpp"
#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/read/decoders.hpp"
#include "bleed/read/jpeg_markers.hpp"
#include "bleed/codec/jpeg_errors.hpp"

namespace orlavo::bleed {

namespace {

// The header is checked by TurboJPEG, as decode_jpeg does, on the first part
// of the file: it needs only the bytes before the first scan.
constexpr std::size_t kFirstHeaderBytes = std::size_t{1} << 16;
constexpr std::size_t kReadChunk = std::size_t{1} << 16;
// Progressive files are limited to this many scans, as decode_jpeg limits them.
constexpr int kScanLimit = 500;

struct HeaderFacts {
  int width = 0;
  int height = 0;
  int colorspace = 0;
  // TurboJPEG accepts a header that runs out of data, with a warning and
  // without a size; only the whole file can settle such a header.
  bool ran_out = false;
};

// TurboJPEG's verdict on the header in `bytes`, or its failure.
Result<HeaderFacts> check_header(const std::vector<std::uint8_t>& bytes) {
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) {
    return std::unexpected(turbojpeg_failure(nullptr));
  }
  HeaderFacts facts;
  int subsampling = 0;
  const int status = tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                                         &facts.width, &facts.height, &subsampling, &facts.colorspace);
  Result<HeaderFacts> result = facts;
  if (status != 0) {
    result = std::unexpected(turbojpeg_failure(handle));
  } else {
    // The warning text may also be left from an earlier call on this thread;
    // then the header is only read again with more of the file.
    result->ran_out = facts.width < 1 || facts.height < 1 ||
                      std::string_view(tjGetErrorStr2(handle)) == "Premature end of JPEG file";
  }
  tjDestroy(handle);
  return result;
}

// libjpeg state that its error exits jump out of: plain data only, so no C++
// object is skipped by a longjmp.
struct Decoder {
  jpeg_decompress_struct info{};
  LibjpegErrors errors{};
  jpeg_source_mgr source{};
  jpeg_progress_mgr progress{};
  // Where the compressed bytes come from: the header bytes already read, then the file.
  const std::vector<std::uint8_t>* head = nullptr;
  SourceFile* file = nullptr;
  std::uint8_t* chunk = nullptr;
  bool head_served = false;
  bool created = false;
};

Decoder* decoder_of(j_common_ptr info) { return reinterpret_cast<Decoder*>(info->client_data); }

void on_progress(j_common_ptr info) {
  auto* jpeg = reinterpret_cast<j_decompress_ptr>(info);
  if (jpeg->input_scan_number > kScanLimit) {
    Decoder* d = decoder_of(info);
    char text[64];
    std::snprintf(text, sizeof text, "Progressive JPEG image has more than %d scans", kScanLimit);
    keep_libjpeg_failure(d->errors, text);
    std::longjmp(d->errors.jump, 1);
  }
}

void on_init_source(j_decompress_ptr) {}

// The next chunk of the file; false with the message set when reading fails.
// Returns before any longjmp, so nothing of it is skipped.
bool read_chunk(Decoder& d, std::size_t& got) {
  auto read = d.file->read({d.chunk, kReadChunk});
  if (!read) {
    keep_libjpeg_failure(d.errors, read.error().message);
    return false;
  }
  got = *read;
  return true;
}

boolean on_fill_input_buffer(j_decompress_ptr info) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  Decoder* d = decoder_of(reinterpret_cast<j_common_ptr>(info));
  if (!d->head_served) {
    d->head_served = true;
    if (!d->head->empty()) {
      info->src->next_input_byte = d->head->data();
      info->src->bytes_in_buffer = d->head->size();
      return TRUE;
    }
  }
  std::size_t got = 0;
  if (!read_chunk(*d, got)) {
    std::longjmp(d->errors.jump, 1);
  }
  if (got == 0) {
    // As libjpeg's own memory source: warn, then pretend the image ends here.
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = 2;
    return TRUE;
  }
  info->src->next_input_byte = d->chunk;
  info->src->bytes_in_buffer = got;
  return TRUE;
}

void on_skip_input_data(j_decompress_ptr info, long count) {
  while (count > 0) {
    if (static_cast<std::size_t>(count) <= info->src->bytes_in_buffer) {
      info->src->next_input_byte += count;
      info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
      return;
    }
    count -= static_cast<long>(info->src->bytes_in_buffer);
    info->src->bytes_in_buffer = 0;
    (void)on_fill_input_buffer(info);
  }
}

void on_term_source(j_decompress_ptr) {}

// Each step below runs libjpeg calls under one setjmp; false when libjpeg failed.
bool start(Decoder& d, J_COLOR_SPACE out_space, unsigned scale_denominator) {
  if (setjmp(d.errors.jump) != 0) {
    return false;
  }
  jpeg_read_header(&d.info, TRUE);
  d.info.out_color_space = out_space;
  // 1/2, 1/4 or 1/8 of the size: the DCT itself scaled, far less work than a whole decode.
  d.info.scale_num = 1;
  d.info.scale_denom = scale_denominator;
  jpeg_start_decompress(&d.info);
  return true;
}

bool read_lines(Decoder& d, JSAMPARRAY rows, JDIMENSION count) {
  if (setjmp(d.errors.jump) != 0) {
    return false;
  }
  JDIMENSION done = 0;
  while (done < count) {
    const JDIMENSION got = jpeg_read_scanlines(&d.info, rows + done, count - done);
    if (got == 0) {  // cannot happen with a source that never suspends
      keep_libjpeg_failure(d.errors, "Premature end of JPEG file");
      return false;
    }
    done += got;
  }
  return true;
}

bool finish_decompress(Decoder& d) {
  if (setjmp(d.errors.jump) != 0) {
    return false;
  }
  jpeg_finish_decompress(&d.info);
  return true;
}


class JpegRows final : public RowSource {
 public:
  JpegRows(SourceFile file, std::vector<std::uint8_t> head, const HeaderFacts& facts,
           std::vector<std::uint8_t> icc_profile, unsigned scale_denominator)
      : file_(std::move(file)),
        head_(std::move(head)),
        icc_profile_(std::move(icc_profile)),
        scale_denominator_(scale_denominator),
        width_(scaled(facts.width, scale_denominator)),
        height_(scaled(facts.height, scale_denominator)),
        cmyk_(facts.colorspace == TJCS_CMYK || facts.colorspace == TJCS_YCCK),
        layout_(facts.colorspace == TJCS_GRAY ? PixelLayout::Gray8 : PixelLayout::Rgb8),
        chunk_(kReadChunk) {
    // CMYK through its own profile into sRGB, which the rows then are (and carry no profile).
    if (cmyk_) {
      to_rgb_ = CmykSourceToRgb::create(icc_profile_, true);
      if (to_rgb_) {
        icc_profile_.clear();
      }
    }
  }

  ~JpegRows() override {
    if (decoder_.created) {
      jpeg_destroy_decompress(&decoder_.info);
    }
  }
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  Result<void> begin() {
    Decoder& d = decoder_;
    // Every warning fails the decode (a truncated file is such a warning), with its own text.
    d.info.err = libjpeg_error_manager(d.errors, true);
    d.info.client_data = &d;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.head = &head_;
    d.file = &file_;
    d.chunk = chunk_.data();
    d.source.init_source = on_init_source;
    d.source.fill_input_buffer = on_fill_input_buffer;
    d.source.skip_input_data = on_skip_input_data;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = on_term_source;
    d.info.src = &d.source;
    d.progress.progress_monitor = on_progress;
    d.info.progress = &d.progress;
    const J_COLOR_SPACE out_space = cmyk_ ? JCS_CMYK : layout_ == PixelLayout::Gray8 ? JCS_GRAYSCALE : JCS_EXT_RGB;
    if (!start(d, out_space, scale_denominator_)) {
      return fail();
    }
    if (d.info.output_width != width_ || d.info.output_height != height_ ||
        d.info.output_components != (cmyk_ ? 4 : static_cast<int>(channel_count(layout_)))) {
      return fail("The JPEG decoder produced an unexpected pixel layout");
    }
    if (cmyk_) {
      cmyk_row_.resize(std::size_t{width_} * 4);
    }
    return {};
  }

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  PixelLayout layout() const override { return layout_; }
  std::span<const std::uint8_t> icc_profile() const override { return icc_profile_; }

 protected:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    for (std::size_t i = 0; i < rows.size();) {
      if (cmyk_) {
        JSAMPROW line = cmyk_row_.data();
        if (!read_lines(decoder_, &line, 1)) {
          return fail();
        }
        if (to_rgb_) {
          to_rgb_->convert(cmyk_row_.data(), rows[i], width_);
        } else {
          adobe_cmyk_to_rgb(cmyk_row_.data(), rows[i], width_);
        }
        ++i;
        continue;
      }
      const auto count = static_cast<JDIMENSION>(rows.size() - i);
      if (!read_lines(decoder_, const_cast<JSAMPARRAY>(rows.data() + i), count)) {
        return fail();
      }
      i += count;
    }
    return {};
  }

  Result<void> read_end() override {
    if (!finish_decompress(decoder_)) {
      return fail();
    }
    return {};
  }

 private:
  std::unexpected<Failure> fail(std::string message = {}) {
    if (message.empty()) {
      return std::unexpected(libjpeg_failure(decoder_.errors, "The JPEG data could not be decoded"));
    }
    return std::unexpected(image_failure(std::move(message)));
  }

  // libjpeg's size of a side scaled by 1/denominator: rounded up.
  static std::uint32_t scaled(int side, unsigned denominator) {
    return static_cast<std::uint32_t>((static_cast<unsigned long>(side) + denominator - 1) / denominator);
  }

  SourceFile file_;
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> icc_profile_;
  std::optional<CmykSourceToRgb> to_rgb_;
  unsigned scale_denominator_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool cmyk_;
  PixelLayout layout_;
  std::vector<std::uint8_t> chunk_;
  std::vector<std::uint8_t> cmyk_row_;
  Decoder decoder_;
};

}  // namespace

namespace {

// Opens the file with its rows at 1/denominator of the size, as `wanted` asks
// once the header has told the source's own size.
Result<ReducedRows> open_rows(SourceFile file, const ReducedSize& wanted) {
  // The header: the first part of the file, more only if TurboJPEG needs more.
  std::vector<std::uint8_t> head;
  bool whole_file = false;
  Result<HeaderFacts> facts = std::unexpected(image_failure("Premature end of JPEG file"));
  for (std::size_t want = kFirstHeaderBytes; !whole_file; want *= 4) {
    const std::size_t had = head.size();
    head.resize(want);
    auto got = file.read({head.data() + had, want - had});
    if (!got) {
      return std::unexpected(image_failure(got.error().message));
    }
    head.resize(had + *got);
    whole_file = had + *got < want;
    if (head.empty()) {  // TurboJPEG would say only "Invalid argument"
      return std::unexpected(image_failure("Premature end of JPEG file"));
    }
    facts = check_header(head);
    if (facts && !facts->ran_out) {
      break;
    }
  }
  if (!facts) {
    return std::unexpected(facts.error());
  }
  if (facts->width < 1 || facts->height < 1) {
    // What TurboJPEG answers when asked to decode such a header.
    return std::unexpected(image_failure("Invalid argument"));
  }
  const PixelLayout layout = facts->colorspace == TJCS_GRAY ? PixelLayout::Gray8 : PixelLayout::Rgb8;
  // libjpeg keeps a progressive picture's coefficients whole (as large as the
  // picture), and a turned one is turned whole: the picture counts.
  if (auto fits = check_source_size(file.limits(), static_cast<std::uint32_t>(facts->width),
                                    static_cast<std::uint32_t>(facts->height), layout);
      !fits) {
    return std::unexpected(fits.error());
  }
  // Everything before the first scan is in `head`: the orientation and the profile.
  JpegMarkers markers = read_jpeg_markers(head);
  const DecodeLimits limits = file.limits();
  const bool turned = markers.orientation >= 5 && markers.orientation <= 8;
  auto upright_width = static_cast<std::uint32_t>(turned ? facts->height : facts->width);
  auto upright_height = static_cast<std::uint32_t>(turned ? facts->width : facts->height);
  unsigned denominator = 1;
  if (wanted) {
    const auto [least_width, least_height] = wanted(upright_width, upright_height);
    for (const unsigned candidate : {8u, 4u, 2u}) {
      const auto side = [&](std::uint32_t whole) { return (whole + candidate - 1) / candidate; };
      if (side(upright_width) >= least_width && side(upright_height) >= least_height) {
        denominator = candidate;
        break;
      }
    }
  }
  auto rows = std::make_unique<JpegRows>(std::move(file), std::move(head), *facts, std::move(markers.icc_profile),
                                         denominator);
  if (auto begun = rows->begin(); !begun) {
    return std::unexpected(begun.error());
  }
  if (markers.orientation == 1) {
    return ReducedRows{std::move(rows), upright_width, upright_height};
  }
  // A turned image is only known whole: decode it, turn it upright, hand it out.
  auto image = allocate_source_image(limits, rows->width(), rows->height(), rows->layout());
  if (!image) {
    return std::unexpected(image.error());
  }
  if (auto read = read_all_rows(*rows, *image); !read) {
    return std::unexpected(read.error());
  }
  image->set_icc_profile(std::vector<std::uint8_t>(rows->icc_profile().begin(), rows->icc_profile().end()));
  auto upright = orient_upright(std::move(*image), markers.orientation);
  if (!upright) {
    return std::unexpected(upright.error());
  }
  return ReducedRows{rows_of(std::move(*upright)), upright_width, upright_height};
}

}  // namespace

Result<std::unique_ptr<RowSource>> open_jpeg_rows(SourceFile file) {
  auto opened = open_rows(std::move(file), {});
  if (!opened) {
    return std::unexpected(opened.error());
  }
  return std::move(opened->rows);
}

Result<ReducedRows> open_jpeg_rows_reduced(SourceFile file, const ReducedSize& wanted) {
  return open_rows(std::move(file), wanted);
}

}  // namespace orlavo::bleed
