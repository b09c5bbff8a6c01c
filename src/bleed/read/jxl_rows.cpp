/*
 * Runs libjxl's streaming decoder step by step and puts its pixel runs, which come in any order,
 * back into rows from top to bottom. open() steps until the decoder asks for an output, by which
 * time the size, layout and colour have been taken. read_next_rows() then steps on until the row
 * it wants is whole in pending_. The functions at the end build on the same class and must see
 * open() succeed before they ask for a size or rows.
 */
#include "bleed/read/jxl_rows.hpp"

#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

// The file is handed to the decoder this much at a time.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

Failure jxl_failure(const char* what) { return image_failure(std::string("The JPEG XL image ") + what); }

struct JxlPlan {
  PixelLayout layout = PixelLayout::Rgb8;
  JxlPixelFormat format{};
};

JxlPlan plan_for(const JxlBasicInfo& info) {
  const bool alpha = info.alpha_bits > 0;
  const bool gray = info.num_color_channels == 1;
  JxlPlan plan;
  plan.format.endianness = JXL_NATIVE_ENDIAN;
  plan.format.align = 0;
  // Tested before the bit depth: a 16-bit half float also has more than 8 bits and would otherwise
  // be decoded as an integer.
  if (info.exponent_bits_per_sample > 0) {
    plan.layout = alpha ? PixelLayout::RgbaF32 : PixelLayout::RgbF32;
    plan.format.data_type = JXL_TYPE_FLOAT;
  } else if (info.bits_per_sample > 8) {
    plan.layout = gray ? (alpha ? PixelLayout::GrayAlpha16 : PixelLayout::Gray16)
                       : (alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16);
    plan.format.data_type = JXL_TYPE_UINT16;
  } else {
    plan.layout = gray ? (alpha ? PixelLayout::GrayAlpha8 : PixelLayout::Gray8)
                       : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
    plan.format.data_type = JXL_TYPE_UINT8;
  }
  // Taken from the layout, so that the runs the decoder delivers have the pixel size of the rows
  // they are copied into. Gray float therefore asks for more colour channels than the file has.
  plan.format.num_channels = static_cast<std::uint32_t>(channel_count(plan.layout));
  return plan;
}

class JxlRows final : public RowSource {
 public:
  // Owns its file, or reads one its caller keeps open for as long as it lives.
  explicit JxlRows(SourceFile&& file) : owned_(std::move(file)), file_(*owned_), decoder_(JxlDecoderCreate(nullptr)) {}
  explicit JxlRows(SourceFile& file) : file_(file), decoder_(JxlDecoderCreate(nullptr)) {}
  // file_ may refer to this object's own owned_, and the decoder is given `this` for its callback,
  // so the object must stay where it was built.
  JxlRows(const JxlRows&) = delete;
  JxlRows& operator=(const JxlRows&) = delete;

  // Up to the point where the first frame's pixels begin.
  Result<void> open() {
    if (!decoder_ ||
        JxlDecoderSubscribeEvents(decoder_.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS) {
      return std::unexpected(jxl_failure("decoder could not be set up"));
    }
    // The decoder turns the picture upright itself.
    JxlDecoderSetKeepOrientation(decoder_.get(), JXL_FALSE);
    while (!callback_set_) {
      if (auto step = step_decoder(); !step) {
        return step;
      }
      // The frame ended without the decoder ever asking for somewhere to put pixels.
      if (frame_done_) {
        return std::unexpected(jxl_failure("has no pixels"));
      }
    }
    return {};
  }

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  PixelLayout layout() const override { return plan_.layout; }
  std::span<const std::uint8_t> icc_profile() const override { return icc_profile_; }

 protected:
  Result<void> read_next_rows(std::span<std::uint8_t* const> rows) override {
    const std::size_t bytes = row_bytes();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // rows_read() must stand still during this call: with 64 rows already handed on, rows[2] is
      // row 66.
      const std::uint32_t y = rows_read() + static_cast<std::uint32_t>(i);
      for (;;) {
        // The callback cannot return an error, so it leaves one in failure_, and it is picked up
        // here after the step that caused it.
        if (failure_) {
          return std::unexpected(*failure_);
        }
        const auto found = pending_.find(y);
        // A row is whole by count, which relies on each pixel arriving once: at width 1000, runs
        // of 256, 256, 256 and 232 complete it in any order.
        if (found != pending_.end() && found->second.pixels == width_) {
          std::memcpy(rows[i], found->second.bytes.data(), bytes);
          held_bytes_ -= found->second.bytes.size();
          pending_.erase(found);
          break;
        }
        // Asked only after the lookup, because rows finished before the end of the frame may still
        // be waiting in pending_.
        if (frame_done_) {
          return std::unexpected(jxl_failure("ended before its last row"));
        }
        if (auto step = step_decoder(); !step) {
          return step;
        }
      }
    }
    return {};
  }

 private:
  // One row being gathered: its full-width buffer, and how many of its pixels have arrived.
  struct PendingRow {
    std::vector<std::uint8_t> bytes;
    std::uint32_t pixels = 0;
  };

  // The C interface takes a plain function, so the object comes back through `opaque`. No parallel
  // runner is set, so this runs on the thread that is stepping the decoder and pending_ needs no
  // lock.
  static void take_pixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    static_cast<JxlRows*>(opaque)->keep_pixels(x, y, count, pixels);
  }

  void keep_pixels(std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    // Drops runs that fall outside the picture or in rows already handed on. Comparing with width_
    // - x cannot wrap, as x < width_ is tested first: at width 100 and x 90, a count of 11 exceeds
    // 10 and is dropped.
    if (failure_ || y >= height_ || y < rows_read() || x >= width_ || count > width_ - x) {
      return;
    }
    auto [row, added] = pending_.try_emplace(static_cast<std::uint32_t>(y));
    if (added) {
      // A row is charged whole at its first run, before its buffer is allocated. With rows of
      // 4,000 bytes and a limit of 1,000,000, 250 rows may wait and the 251st fails.
      held_bytes_ += row_bytes();
      // What the rows not yet handed on take is what this source holds.
      if (held_bytes_ > file_.limits().max_source_bytes) {
        failure_ = source_memory_failure(file_.limits(), held_bytes_);
        return;
      }
      row->second.bytes.resize(row_bytes());
    }
    const std::size_t pixel = bytes_per_pixel(plan_.layout);
    std::memcpy(row->second.bytes.data() + x * pixel, pixels, count * pixel);
    row->second.pixels += static_cast<std::uint32_t>(count);
  }

  // Feeds the next piece of the file when the decoder asks for it.
  Result<void> feed() {
    // The decoder reads straight from input_, so it must let go before that buffer is replaced.
    // The answer is how many bytes at the end of input_ it has not used.
    const std::size_t kept = JxlDecoderReleaseInput(decoder_.get());
    if (input_closed_) {
      return std::unexpected(jxl_failure("data ends early"));
    }
    // The bytes the decoder has not used yet go first.
    std::vector<std::uint8_t> next(input_.end() - static_cast<std::ptrdiff_t>(kept), input_.end());
    const std::size_t used = next.size();
    // At least as much again as the decoder still holds unused: a section it
    // needs whole grows by doubling, not a chunk at a time.
    next.resize(used + std::max(kChunkBytes, used));
    const auto count = file_.read(std::span(next).subspan(used));
    if (!count) {
      return std::unexpected(image_failure(count.error().message));
    }
    next.resize(used + *count);
    input_ = std::move(next);
    JxlDecoderSetInput(decoder_.get(), input_.data(), input_.size());
    // An empty read is the end of the file. Closing the input tells the decoder so; if it still
    // asks for more, the next feed() fails.
    if (*count == 0) {
      JxlDecoderCloseInput(decoder_.get());
      input_closed_ = true;
    }
    return {};
  }

  Result<void> take_basic_info() {
    JxlBasicInfo info;
    if (JxlDecoderGetBasicInfo(decoder_.get(), &info) != JXL_DEC_SUCCESS) {
      return std::unexpected(jxl_failure("header could not be read"));
    }
    // An orientation reported as transpose or later exchanges the sides, so 600 by 400 becomes 400
    // by 600.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    width_ = turned ? info.ysize : info.xsize;
    height_ = turned ? info.xsize : info.ysize;
    plan_ = plan_for(info);
    if (width_ == 0 || height_ == 0) {
      return std::unexpected(jxl_failure("has no pixels"));
    }
    // The decoder builds the frame for itself: its pixels count whole.
    return check_source_size(file_.limits(), width_, height_, plan_.layout);
  }

  // Asks for the profile's size, then its bytes. Colour is optional: when either call fails,
  // icc_profile_ stays empty and decoding goes on.
  void take_colour() {
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0) {
      return;
    }
    std::vector<std::uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                       size) == JXL_DEC_SUCCESS) {
      icc_profile_ = std::move(profile);
    }
  }

  // One answer of the decoder, acted on.
  Result<void> step_decoder() {
    if (!started_) {
      started_ = true;
      return feed();
    }
    // The image-out callback runs inside this call, so pending_ and failure_ may have changed when
    // it returns.
    switch (JxlDecoderProcessInput(decoder_.get())) {
      case JXL_DEC_NEED_MORE_INPUT: return feed();
      case JXL_DEC_BASIC_INFO: return take_basic_info();
      case JXL_DEC_COLOR_ENCODING: take_colour(); return {};
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
        if (JxlDecoderSetImageOutCallback(decoder_.get(), &plan_.format, &JxlRows::take_pixels, this) !=
            JXL_DEC_SUCCESS) {
          return std::unexpected(jxl_failure("decoder refused the pixel format"));
        }
        // This ends the loop in open(); the pixels come with later steps.
        callback_set_ = true;
        return {};
      case JXL_DEC_FULL_IMAGE:
        // The first frame is the picture; nothing after it is read.
        frame_done_ = true;
        return {};
      case JXL_DEC_SUCCESS: frame_done_ = true; return {};
      case JXL_DEC_ERROR:
        // Once the input is closed, an error may come from missing bytes as well as bad ones, so
        // the text names both.
        return std::unexpected(input_closed_ ? jxl_failure("data ends early or is damaged")
                                             : jxl_failure("data is damaged"));
      default: return {};
    }
  }

  // Must stay declared before file_, which the owning constructor binds to the value held here.
  std::optional<SourceFile> owned_;
  SourceFile& file_;
  std::unique_ptr<JxlDecoder, DecoderDeleter> decoder_;
  std::vector<std::uint8_t> input_;
  bool started_ = false;
  bool input_closed_ = false;
  bool callback_set_ = false;
  bool frame_done_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  JxlPlan plan_;
  std::vector<std::uint8_t> icc_profile_;
  std::map<std::uint32_t, PendingRow> pending_;
  // The bytes charged for the rows in pending_: raised in keep_pixels(), lowered as
  // read_next_rows() hands a row on.
  std::uint64_t held_bytes_ = 0;
  std::optional<Failure> failure_;
};

}  // namespace

Result<std::unique_ptr<RowSource>> open_jxl_rows(SourceFile file) {
  auto rows = std::make_unique<JxlRows>(std::move(file));
  if (auto opened = rows->open(); !opened) {
    return std::unexpected(opened.error());
  }
  return std::unique_ptr<RowSource>(std::move(rows));
}

// Goes through the same open(), so the size is the upright one and the size limit applies here
// too. The file is only borrowed, but its reading position moves.
Result<HeaderSize> read_jxl_header_size(SourceFile& file) {
  JxlRows rows(file);
  if (auto opened = rows.open(); !opened) {
    return std::unexpected(opened.error());
  }
  return exact_header_size(file, rows.width(), rows.height(), rows.layout());
}

Result<RasterImage> decode_jxl(SourceFile& file) {
  JxlRows rows(file);
  if (auto opened = rows.open(); !opened) {
    return std::unexpected(opened.error());
  }
  auto image = allocate_source_image(file.limits(), rows.width(), rows.height(), rows.layout());
  if (!image) {
    return image;
  }
  if (auto read = read_all_rows(rows, *image); !read) {
    return std::unexpected(read.error());
  }
  // This is a view into `rows`, so the bytes are copied into the image before `rows` goes away.
  const auto profile = rows.icc_profile();
  image->set_icc_profile({profile.begin(), profile.end()});
  return image;
}

}  // namespace orlavo::bleed
