// The encoders that write a file a few rows at a time: each must write, byte
// for byte, the file made from the whole image at once, whether the rows are
// there already or still being made into a small ring of rows, and whether
// the sink can seek (the file being written) or not (a pipe, a device). Where
// the whole file came from a library (stb_image_write for BMP, TGA and HDR,
// qoi.h for QOI) that library's file is the reference.

#include <gtest/gtest.h>
#include <qoi.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bleed/write/atomic_file.hpp"
#include "bleed/write/encoders.hpp"
#include "bleed/write/byte_sink.hpp"
#include "bleed/write/phys_png_writer.hpp"
#include "support/temp_dir.hpp"
#include "support/rows_in_the_making.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const ByteBuffer& buffer) { return {buffer.bytes().begin(), buffer.bytes().end()}; }

// Flat patches (long runs), a gradient (small steps), noise (no pattern) and
// a repeating pair of colours, so that every kind of packet or operation the
// formats have is used, also across row ends.
RasterImage make_patchwork(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  return test::make_image(width, height, layout, [](std::uint32_t x, std::uint32_t y, std::size_t c) -> double {
    switch ((x / 11 + y / 5) % 4) {
      case 0: return 40.0 + 60.0 * static_cast<double>(c);
      case 1: return static_cast<double>((x + 2 * y + c) % 256);
      case 2: return static_cast<double>((x * 2654435761u ^ y * 40503u ^ c * 97u) >> 7 & 0xFF);
      default: return (x % 2 == 0) ? 200.0 : 17.0 + static_cast<double>(c);
    }
  });
}

// What the whole image gave before these encoders wrote rows.
Bytes collected;
void collect(void*, void* data, int size) {
  collected.insert(collected.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

int channels_of(const RasterImage& image) { return image.layout() == PixelLayout::Gray8 ? 1 : 3; }

Bytes stb_bmp(const RasterImage& image, std::uint32_t dpi) {
  collected.clear();
  stbi_write_bmp_to_func(collect, nullptr, static_cast<int>(image.width()), static_cast<int>(image.height()),
                         channels_of(image), image.bytes().data());
  if (dpi != 0) {
    const std::uint32_t ppm = pixels_per_metre(dpi);
    for (const std::size_t at : {38u, 42u}) {
      for (int i = 0; i < 4; ++i) {
        collected[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ppm >> (8 * i));
      }
    }
  }
  return collected;
}

Bytes stb_tga(const RasterImage& image) {
  collected.clear();
  stbi_write_tga_to_func(collect, nullptr, static_cast<int>(image.width()), static_cast<int>(image.height()),
                         channels_of(image), image.bytes().data());
  return collected;
}

Bytes stb_hdr(const RasterImage& image) {
  std::vector<float> samples(std::size_t{image.width()} * image.height() * 3);
  const std::size_t channels = image.channels();
  for (std::size_t p = 0; p < samples.size() / 3; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(image.bytes()[p * channels + (channels == 1 ? 0 : c)]) / 255.0f;
      samples[3 * p + c] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
  }
  collected.clear();
  stbi_write_hdr_to_func(collect, nullptr, static_cast<int>(image.width()), static_cast<int>(image.height()), 3,
                         samples.data());
  return collected;
}

Bytes qoi_file(const RasterImage& image) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t p = 0; p < std::size_t{image.width()} * image.height(); ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      rgb.push_back(image.bytes()[p * image.channels() + (image.channels() == 1 ? 0 : c)]);
    }
  }
  const qoi_desc description{image.width(), image.height(), 3, QOI_SRGB};
  int size = 0;
  const std::unique_ptr<void, decltype(&std::free)> encoded(qoi_encode(rgb.data(), &description, &size), &std::free);
  const auto* bytes = static_cast<const std::uint8_t*>(encoded.get());
  return bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + size);
}

// A sink that cannot seek, as a pipe.
class PipeSink final : public ByteSink {
 public:
  bool can_write_at() const override { return false; }
  Bytes bytes;

 protected:
  Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    EXPECT_EQ(offset, bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
};

// A sink that fails once `room` bytes are written, as a full disk.
class FullSink final : public ByteSink {
 public:
  explicit FullSink(std::uint64_t room) : room_(room) {}
  bool can_write_at() const override { return true; }

 protected:
  Result<void> put_bytes(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (offset + data.size() > room_) {
      return std::unexpected(image_failure("No space left on device"));
    }
    return {};
  }

 private:
  std::uint64_t room_;
};

using test::make_rows;

struct Format {
  const char* name;
  Encoder encode;
  const char* extension;
  // The file the whole image gave before; empty: the encoder's own whole-image file.
  Bytes (*reference)(const RasterImage&, std::uint32_t dpi);
};

const Format kFormats[] = {
    {"TIFF", write_tiff, "tif", nullptr},
    {"BMP", write_bmp, "bmp", stb_bmp},
    {"TGA", write_tga, "tga", [](const RasterImage& image, std::uint32_t) { return stb_tga(image); }},
    {"HDR", write_hdr, "hdr", [](const RasterImage& image, std::uint32_t) { return stb_hdr(image); }},
    {"QOI", write_qoi, "qoi", [](const RasterImage& image, std::uint32_t) { return qoi_file(image); }},
    {"PPM", write_pnm, "ppm", nullptr},
    {"PAM", write_pnm, "pam", nullptr},
    {"farbfeld", write_farbfeld, "ff", nullptr},
};

struct Shape {
  std::uint32_t width;
  std::uint32_t height;
};

// One pixel; narrower than HDR's coded rows; BMP's three paddings; a picture
// taller than any ring; wider than HDR's coded rows.
constexpr Shape kShapes[] = {{1, 1}, {7, 5}, {9, 3}, {10, 4}, {301, 157}, {33000, 2}};

Bytes whole_file(const Format& format, const RasterImage& image, const EncodeOptions& options) {
  if (format.reference != nullptr) {
    return format.reference(image, options.dpi);
  }
  ByteBuffer bytes;
  BufferSink sink(bytes);
  auto written = format.encode(ImageRows(image), options, sink);
  EXPECT_TRUE(written) << format.name << ": " << written.error().message;
  return bytes_of(bytes);
}

TEST(RowEncoders, RowsAsTheyComeGiveTheWholeImagesFileInEverySink) {
  for (const Format& format : kFormats) {
    for (const PixelLayout layout : {PixelLayout::Gray8, PixelLayout::Rgb8}) {
      for (const Shape shape : kShapes) {
        SCOPED_TRACE(std::string(format.name) + (layout == PixelLayout::Gray8 ? " gray " : " RGB ") +
                     std::to_string(shape.width) + "x" + std::to_string(shape.height));
        const RasterImage image = make_patchwork(shape.width, shape.height, layout);
        const EncodeOptions options{{.dpi = 300}, format.extension};
        const Bytes whole = whole_file(format, image, options);
        ASSERT_FALSE(whole.empty());

        ByteBuffer from_whole;
        BufferSink whole_sink(from_whole);
        ASSERT_TRUE(format.encode(ImageRows(image), options, whole_sink));
        EXPECT_EQ(bytes_of(from_whole), whole) << "whole image into memory";

        // A ring of 16 and of 7 rows (fewer than a band); into memory and into a pipe.
        for (const std::uint32_t slots : {16u, 7u}) {
          if (slots >= image.height()) {
            continue;
          }
          for (const bool pipe : {false, true}) {
            auto ring = RasterImage::create(image.width(), slots, image.layout());
            ASSERT_TRUE(ring);
            RowsReady ready(image.height());
            auto maker = make_rows(image, *ring, ready);
            ByteBuffer memory;
            BufferSink memory_sink(memory);
            PipeSink pipe_sink;
            ByteSink& sink = pipe ? static_cast<ByteSink&>(pipe_sink) : memory_sink;
            auto written = format.encode(ImageRows(*ring, image.height(), ready), options, sink);
            ASSERT_TRUE(written) << written.error().message;
            EXPECT_EQ(pipe ? pipe_sink.bytes : bytes_of(memory), whole)
                << slots << " rows held, " << (pipe ? "pipe" : "memory");
          }
        }
      }
    }
  }
}

TEST(RowEncoders, TheFileOnDiskIsTheWholeImagesFile) {
  const test::TempDir dir;
  const RasterImage image = make_patchwork(123, 77, PixelLayout::Rgb8);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const EncodeOptions options{{.dpi = 150}, format.extension};
    const std::string path = dir.file(std::string("out.") + format.extension);
    auto file = AtomicFile::create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->can_write_at());
    {
      FileSink sink(*file);
      ASSERT_TRUE(format.encode(ImageRows(image), options, sink));
    }
    ASSERT_TRUE(file->commit());
    const auto on_disk = test::read_file_bytes(path);
    EXPECT_EQ(Bytes(on_disk.begin(), on_disk.end()), whole_file(format, image, options));
  }
  // A device is written to directly and cannot seek: the seeking encoders go through memory.
  auto device = AtomicFile::create("/dev/null");
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->can_write_at());
  FileSink device_sink(*device);
  EXPECT_TRUE(write_bmp(ImageRows(image), {}, device_sink));
  EXPECT_TRUE(write_tiff(ImageRows(image), {}, device_sink));
  EXPECT_TRUE(device->commit());
}

TEST(RowEncoders, AFailingSinkOrRowsThatNeverComeEndTheFileAndFreeTheMaker) {
  const RasterImage image = make_patchwork(200, 300, PixelLayout::Rgb8);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    // The sink fills up while the rows are still being made into a ring: the
    // encoder says so, and the maker is not left waiting for rows to be released.
    auto ring = RasterImage::create(image.width(), 20, image.layout());
    ASSERT_TRUE(ring);
    RowsReady ready(image.height());
    auto maker = make_rows(image, *ring, ready);
    FullSink full(4000);
    auto failed = format.encode(ImageRows(*ring, image.height(), ready), {{}, format.extension}, full);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "No space left on device");
    maker.join();

    RowsReady abandoned(image.height());
    abandoned.publish(100);
    abandoned.fail();
    ByteBuffer bytes;
    BufferSink sink(bytes);
    auto never = format.encode(ImageRows(image, image.height(), abandoned), {{}, format.extension}, sink);
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), image_failure("The image to encode was not finished"));
  }
}

TEST(RowEncoders, SizesTheFormatsCannotHoldAreRefusedBeforeAnyByte) {
  const struct {
    Encoder encode;
    std::uint32_t width;
    std::uint32_t height;
    const char* text;
  } cases[] = {
      {write_tga, 65536, 1, "The image is too large for TGA: at most 65535 pixels wide and high"},
      {write_bmp, 30000, 30000, "The image is too large for BMP"},
      {write_qoi, 20000, 20000, "The image is too large for QOI: fewer than 400 million pixels"},
  };
  for (const auto& c : cases) {
    // The rows are never read: a one-row ring stands for the image.
    auto ring = RasterImage::create(c.width, 1, PixelLayout::Rgb8);
    ASSERT_TRUE(ring);
    RowsReady ready(c.height);
    ByteBuffer bytes;
    BufferSink sink(bytes);
    auto refused = c.encode(ImageRows(*ring, c.height, ready), {}, sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.text);
    EXPECT_EQ(bytes.size(), 0u);
  }
}

}  // namespace
}  // namespace orlavo::bleed
