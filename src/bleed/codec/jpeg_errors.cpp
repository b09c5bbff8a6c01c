/*
 * Both libjpeg's callbacks and a caller's own failure end up in one LibjpegErrors, where the
 * failed flag lets the first text win; libjpeg_failure then turns that text into a Failure after
 * the jump.
 */
#include "bleed/codec/jpeg_errors.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace orlavo::bleed {

namespace {

LibjpegErrors& errors_of(j_common_ptr info) { return *reinterpret_cast<LibjpegErrors*>(info->err); }

[[noreturn]] void keep_text_and_jump(j_common_ptr info) {
  LibjpegErrors& errors = errors_of(info);
  if (!errors.failed) {
    (*info->err->format_message)(info, errors.message);
    errors.failed = true;
  }
  // libjpeg requires that error_exit does not return, so control leaves by the jump even when a
  // text was kept earlier.
  std::longjmp(errors.jump, 1);
}

void on_error_exit(j_common_ptr info) { keep_text_and_jump(info); }

// Level -1 is a warning; higher levels are trace messages.
void on_warning_fails(j_common_ptr info, int level) {
  if (level < 0) {
    keep_text_and_jump(info);
  }
}

void on_output_message(j_common_ptr) {}

}  // namespace

Failure turbojpeg_failure(tjhandle handle) {
  std::string_view text = tjGetErrorStr2(handle);
  // Both tests must hold, so a message of another shape stays whole; the 4 skips the characters of
  // "(): ".
  if (const auto split = text.find("(): "); split != std::string_view::npos && text.starts_with("tj")) {
    text.remove_prefix(split + 4);
  }
  return image_failure(std::string(text));
}

jpeg_error_mgr* libjpeg_error_manager(LibjpegErrors& errors, bool warnings_fail) {
  jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
  manager->error_exit = on_error_exit;
  manager->output_message = on_output_message;
  // Otherwise the emit_message of jpeg_std_error stays, which counts warnings and lets the work go
  // on.
  if (warnings_fail) {
    manager->emit_message = on_warning_fails;
  }
  return manager;
}

void keep_libjpeg_failure(LibjpegErrors& errors, std::string_view text) {
  if (errors.failed) {
    return;
  }
  // Longer text is cut to leave room for the terminator.
  const std::size_t length = std::min(text.size(), sizeof errors.message - 1);
  std::memcpy(errors.message, text.data(), length);
  errors.message[length] = '\0';
  errors.failed = true;
}

Failure libjpeg_failure(const LibjpegErrors& errors, const char* fallback) {
  return image_failure(errors.message[0] != '\0' ? std::string(errors.message) : std::string(fallback));
}

}  // namespace orlavo::bleed
