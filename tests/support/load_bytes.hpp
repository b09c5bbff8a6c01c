#pragma once
// Puts encoded bytes in a file of a given name and loads it as a source image,
// for readers tested with files made up in the test.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/formats/load_source.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {

inline std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline void append_bytes(std::vector<unsigned char>& bytes, std::string_view text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

inline orlavo::Result<bleed::RasterImage> load_bytes(const std::vector<unsigned char>& bytes, const std::string& name) {
  TempDir dir;
  const std::string path = dir.file(name);
  write_file_bytes(path, bytes);
  return bleed::load_source(path);
}

// Every sample of an image as integers, in order, for comparisons.
inline std::vector<std::uint32_t> all_samples(const bleed::RasterImage& image) {
  std::vector<std::uint32_t> out;
  if (bleed::sample_type(image.layout()) == bleed::SampleType::U16) {
    for (std::uint16_t s : image.samples<std::uint16_t>()) out.push_back(s);
  } else {
    for (std::uint8_t s : image.samples<std::uint8_t>()) out.push_back(s);
  }
  return out;
}

}  // namespace orlavo::test
