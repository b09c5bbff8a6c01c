#pragma once
// How libjpeg and TurboJPEG failures become ours, for the JPEG readers and
// the JPEG writer alike: TurboJPEG's text without its function name, and one
// libjpeg error manager whose error exits keep the text and jump back to the
// guarded call.

// clang-format off
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>

#include <string_view>

#include "base/failure.hpp"

namespace orlavo::bleed {

// Kind img with libjpeg's text. TurboJPEG prefixes it with its own function
// name, as in "tjDecompress2(): Premature end of JPEG file"; the user needs
// only the text. A null handle gives the text of the last failed tjInit*.
Failure turbojpeg_failure(tjhandle handle);

// libjpeg's error manager for one codec object, with what a failure leaves.
// Plain data only, so that no C++ object is skipped by its longjmp; only
// trivially destructible objects may live between the setjmp on `jump` and
// the libjpeg call it guards.
struct LibjpegErrors {
  // First, so that the manager's address is the whole struct's.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  // The first failure's text; empty when libjpeg gave none.
  char message[JMSG_LENGTH_MAX] = {};
  bool failed = false;
};

// The manager for a codec object's `err`, set up so that an error (and, when
// `warnings_fail`, a warning, such as a truncated file) keeps its text and
// jumps to errors.jump; other messages go nowhere.
jpeg_error_mgr* libjpeg_error_manager(LibjpegErrors& errors, bool warnings_fail);

// Keeps `text` as the failure's text unless one is kept already, for a
// callback that fails for a reason of its own (a sink or a file). The caller
// then jumps out with std::longjmp(errors.jump, 1) once no C++ object of its
// own is alive.
void keep_libjpeg_failure(LibjpegErrors& errors, std::string_view text);

// Kind img with the kept text, or `fallback` when there is none.
Failure libjpeg_failure(const LibjpegErrors& errors, const char* fallback);

}  // namespace orlavo::bleed
