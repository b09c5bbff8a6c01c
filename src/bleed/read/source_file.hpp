#pragma once
// An open source file, read through an 8 KiB buffer or whole.

#include <cstddef>
#include <cstdint>
#include <span>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Storage whose new elements are left as they are instead of zero-filled: a
// whole file is read into it, so clearing its pages first would be wasted.
template <class T>
struct LeftUninitialised : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = LeftUninitialised<U>;
  };
  LeftUninitialised() = default;
  template <class U>
  LeftUninitialised(const LeftUninitialised<U>&) noexcept {}
  template <class U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

using FileBytes = std::vector<std::uint8_t, LeftUninitialised<std::uint8_t>>;

class SourceFile {
 public:
  // Kind io with the system's text when the path cannot be opened, is a folder
  // or holds a NUL byte ("Invalid argument (os error 22)").
  static Result<SourceFile> open(const std::string& path, DecodeLimits limits = {});

  SourceFile(SourceFile&& other) noexcept;
  SourceFile& operator=(SourceFile&& other) noexcept;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  // Fills `out` as far as the file goes; returns the count (short only at the end).
  Result<std::size_t> read(std::span<std::uint8_t> out);
  // Everything from the current position to the end of the file.
  Result<FileBytes> read_rest();

  const std::string& path() const { return path_; }
  const DecodeLimits& limits() const { return limits_; }
  // For a library that reads at places of its own choosing (pread); reading
  // there does not move this file's position.
  int descriptor() const { return descriptor_; }

 private:
  SourceFile(int descriptor, std::string path, DecodeLimits limits);
  Result<std::size_t> read_raw(std::uint8_t* out, std::size_t size);

  int descriptor_ = -1;
  std::string path_;
  DecodeLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_begin_ = 0;
  std::size_t buffer_end_ = 0;
};

}  // namespace orlavo::bleed
