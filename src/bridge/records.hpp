#pragma once
// The success records of the commands, as the compact JSON the page reads.

#include <cstdint>
#include <string>

#include "bleed/formats/save_prepared_image.hpp"

namespace orlavo::bridge {

// Size of the inspected image, and of the pixel data the matching byte command returns.
struct ImageDetails {
  std::uint32_t original_width = 0;
  std::uint32_t original_height = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// {"original_width":W,"original_height":H,"width":w,"height":h}
std::string to_json(const ImageDetails& details);
// {"message":"Image saved.","file_path":P}
std::string to_json(const bleed::SaveResult& result);

}  // namespace orlavo::bridge
