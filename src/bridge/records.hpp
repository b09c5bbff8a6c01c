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
  // A drawing's own size in print, in inches (0: none), where the inches
  // panel starts.
  double print_width_inches = 0;
  double print_height_inches = 0;
};

// {"original_width":W,"original_height":H,"width":w,"height":h}, and for a
// drawing ,"print_width_inches":X,"print_height_inches":Y before the brace.
std::string to_json(const ImageDetails& details);
// {"message":"Image saved.","file_path":P}
std::string to_json(const bleed::SaveResult& result);

}  // namespace orlavo::bridge
