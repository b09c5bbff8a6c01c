// Loads one fuzz input as an image file. ORLAVO_FUZZ_EXTENSIONS lists the file
// extensions this target feeds ("pbm,pgm,ppm,pam"); with more than one, the
// input's first byte picks the extension and the rest is the file.
// A load may fail, but only with kind img and a message; a loaded image must
// have a size and exactly the bytes that size asks for.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "fuzz_input_file.hpp"

#ifndef ORLAVO_FUZZ_EXTENSIONS
#error "ORLAVO_FUZZ_EXTENSIONS names the extensions this target feeds"
#endif

namespace {

std::vector<std::string_view> extensions() {
  std::vector<std::string_view> list;
  std::string_view text = ORLAVO_FUZZ_EXTENSIONS;
  while (!text.empty()) {
    const auto comma = text.find(',');
    list.push_back(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return list;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string_view> kExtensions = extensions();
  std::span<const std::uint8_t> bytes(data, size);
  std::string_view extension = kExtensions.front();
  if (kExtensions.size() > 1) {
    if (bytes.empty()) return 0;
    extension = kExtensions[bytes.front() % kExtensions.size()];
    bytes = bytes.subspan(1);
  }

  const std::string path = orlavo::fuzz::write_input_file(bytes, extension);
  // A smaller limit than the program's, so that inputs claiming big images
  // cost milliseconds and do not crowd out the rest.
  const auto image = orlavo::bleed::load_source(path, orlavo::bleed::DecodeLimits{.max_source_bytes = 16u << 20});
  if (!image) {
    if (image.error().kind != orlavo::FailureKind::Image || image.error().message.empty()) {
      fail("a load failed with another kind or no message", image.error().message);
    }
    return 0;
  }
  if (image->empty() || image->bytes().size() != std::size_t{image->height()} * image->row_bytes()) {
    fail("a loaded image has no size or the wrong number of bytes", std::string(extension));
  }
  return 0;
}
