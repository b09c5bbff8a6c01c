/*
 * Opens a source file, hands out its bytes and applies the size limits that the image readers
 * share. Small reads go through one buffer and large ones straight to the descriptor, while
 * reading the rest first takes what the buffer still holds, so the ways of reading can be mixed
 * without losing bytes. The size checks build on one another: pixel count, then bytes held, then
 * allocation. Their failure texts end in advice held in process-wide atomics.
 */
#include "bleed/read/source_file.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {
// Also the threshold in read(): with the buffer empty, a request for this much or more bypasses
// it.
constexpr std::size_t kReadBufferSize = 8192;
}

SourceFile::SourceFile(int descriptor, std::string path, DecodeLimits limits)
    : descriptor_(descriptor), path_(std::move(path)), limits_(limits), buffer_(kReadBufferSize) {}

namespace {

// 512 MiB, 1.5 GiB, 9216 bytes: exact below a MiB, else one decimal place
// where the figure is not whole.
std::string byte_figure(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes < kMiB) {
    return fmt::format("{} bytes", bytes);
  }
  const bool giga = bytes >= kGiB;
  const std::uint64_t unit = giga ? kGiB : kMiB;
  const char* name = giga ? "GiB" : "MiB";
  if (bytes % unit == 0) {
    return fmt::format("{} {}", bytes / unit, name);
  }
  // The decimal shows that the figure is not whole: 536870913 bytes, one more than 512 MiB, gives
  // "512.0 MiB" rather than "512 MiB".
  return fmt::format("{:.1f} {}", static_cast<double>(bytes) / static_cast<double>(unit), name);
}

const LimitAdvice kBatchAdvice{};
// Just the pointers are kept, so advice text must outlive every failure built from it.
std::atomic<const char*> g_pixels_advice{kBatchAdvice.pixels};
std::atomic<const char*> g_memory_advice{kBatchAdvice.memory};

}  // namespace

// The two stores are separate; each failure text loads just one of the pointers, so it cannot mix
// old and new advice.
void set_limit_advice(const LimitAdvice& advice) {
  g_pixels_advice.store(advice.pixels);
  g_memory_advice.store(advice.memory);
}

// An empty held_bytes stands for a size that does not fit in 64 bits, hence the fixed 16 EiB
// wording.
Failure source_memory_failure(const DecodeLimits& limits, std::optional<std::uint64_t> held_bytes) {
  const std::string needed = held_bytes ? byte_figure(*held_bytes) : std::string("more than 16 EiB");
  return image_failure(fmt::format("{}: reading this source needs {}, more than the source memory limit of {} "
                                   "(raise it {})",
                                   kMemoryLimitExceeded, needed, byte_figure(limits.max_source_bytes),
                                   g_memory_advice.load()));
}

Result<void> check_source_pixels(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits, while two 32-bit factors
  // cannot overflow 64.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > limits.max_pixels) {
    return std::unexpected(image_failure(fmt::format(
        "Pixel limit exceeded: the source has {} × {} = {} pixels, more than the pixel limit of {} "
        "(raise it {})",
        width, height, pixels, limits.max_pixels, g_pixels_advice.load())));
  }
  return {};
}

// Pixels are checked first, so a source over both limits is reported by its pixel count. A size
// exactly at a limit passes.
Result<void> check_source_held(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                               std::optional<std::uint64_t> held_bytes) {
  if (auto pixels = check_source_pixels(limits, width, height); !pixels) {
    return pixels;
  }
  if (!held_bytes || *held_bytes > limits.max_source_bytes) {
    return std::unexpected(source_memory_failure(limits, held_bytes));
  }
  return {};
}

Result<void> check_source_size(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                               PixelLayout layout) {
  return check_source_held(limits, width, height, image_byte_size(width, height, layout));
}

// The limits are applied before anything is allocated, so a header claiming huge dimensions costs
// no memory.
Result<RasterImage> allocate_source_image(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height,
                                          PixelLayout layout) {
  if (auto fits = check_source_size(limits, width, height, layout); !fits) {
    return std::unexpected(fits.error());
  }
  auto image = RasterImage::create(width, height, layout);
  if (!image) {
    return std::unexpected(image_failure(image.error().message));
  }
  return image;
}

Result<SourceFile> SourceFile::open(const std::string& path, DecodeLimits limits) {
  // The system would read the name only up to a NUL and open another file.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(io_failure(EINVAL));
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever;
  // reads block again afterwards, as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::unexpected(io_failure(errno));
  }
  // Clears just O_NONBLOCK and keeps the other status flags.
  if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(io_failure(error));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(io_failure(error));
  }
  // Opening a folder read-only succeeds, so it has to be refused here rather than at the first
  // read.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(io_failure(EISDIR));
  }
  // From here the object owns the descriptor; the failure paths above close it themselves.
  return SourceFile(fd, path, limits);
}

// The buffer travels with its positions, since the descriptor's offset is already past those
// bytes. The -1 left behind keeps the other destructor from closing the descriptor.
SourceFile::SourceFile(SourceFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      limits_(other.limits_),
      buffer_(std::move(other.buffer_)),
      buffer_begin_(other.buffer_begin_),
      buffer_end_(other.buffer_end_) {}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    limits_ = other.limits_;
    buffer_ = std::move(other.buffer_);
    buffer_begin_ = other.buffer_begin_;
    buffer_end_ = other.buffer_end_;
  }
  return *this;
}

SourceFile::~SourceFile() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
  }
}

// Reads past the buffer until size bytes or the end of the file, as one system read may return
// fewer than asked. A short count therefore means the end.
Result<std::size_t> SourceFile::read_raw(std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(descriptor_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(io_failure(errno));
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// With 100 bytes buffered, a request for 10000 copies those 100, then reads the remaining 9900
// directly, being at least 8192.
Result<std::size_t> SourceFile::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (buffer_begin_ == buffer_end_) {
      const std::size_t wanted = out.size() - done;
      if (wanted >= buffer_.size()) {
        auto direct = read_raw(out.data() + done, wanted);
        if (!direct) {
          return direct;
        }
        return done + *direct;
      }
      auto filled = read_raw(buffer_.data(), buffer_.size());
      if (!filled) {
        return filled;
      }
      buffer_begin_ = 0;
      buffer_end_ = *filled;
      if (buffer_end_ == 0) {
        break;
      }
    }
    const std::size_t take = std::min(out.size() - done, buffer_end_ - buffer_begin_);
    std::memcpy(out.data() + done, buffer_.data() + buffer_begin_, take);
    buffer_begin_ += take;
    done += take;
  }
  return done;
}

// Starts with the buffered bytes, which the descriptor has already passed.
Result<FileBytes> SourceFile::read_rest() {
  FileBytes data(buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_begin_),
                                 buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_end_));
  buffer_begin_ = buffer_end_ = 0;
  struct stat info {};
  // A first guess for sources that report no size, such as pipes.
  std::size_t expected = 1 << 16;
  if (fstat(descriptor_, &info) == 0 && info.st_size > 0) {
    expected = static_cast<std::size_t>(info.st_size);
  }
  std::size_t used = data.size();
  // One byte more than the file holds, so a short read ends the loop without growing.
  data.resize(used + expected + 1);
  for (;;) {
    auto n = read_raw(data.data() + used, data.size() - used);
    if (!n) {
      return std::unexpected(n.error());
    }
    used += *n;
    // Room left over means read_raw met the end: a 10000-byte file gets 10001 bytes of space and
    // stops after one pass.
    if (used < data.size()) {
      break;
    }
    data.resize(data.size() * 2);  // the file grew while we read it
  }
  data.resize(used);
  return data;
}

Result<HeaderSize> exact_header_size(const SourceFile& file, std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  // What reading will hold depends on how the source is read (whole or in
  // bands): the memory limit is the reading's to apply, the pixel limit here.
  if (auto fits = check_source_pixels(file.limits(), width, height); !fits) {
    return std::unexpected(fits.error());
  }
  const auto bytes = image_byte_size(width, height, layout);
  if (!bytes) {
    return std::unexpected(source_memory_failure(file.limits(), bytes));
  }
  return HeaderSize{width, height, *bytes};
}

// A short file gives fewer bytes, not a failure, so callers must check the size before indexing.
// The file's position moves past what was read.
Result<std::vector<std::uint8_t>> read_header_bytes(SourceFile& file, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  const auto count = file.read(bytes);
  if (!count) {
    return std::unexpected(image_failure(count.error().message));
  }
  bytes.resize(*count);
  return bytes;
}

}  // namespace orlavo::bleed
