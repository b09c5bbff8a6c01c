/*
 * Writes success records as compact JSON by formatting the members in a fixed order, with texts
 * passed through json_string and numbers put in as they are.
 */
#include "bridge/records.hpp"

#include <fmt/format.h>

#include "bridge/answer.hpp"

namespace orlavo::bridge {

std::string to_json(const ImageDetails& details) {
  std::string json = fmt::format(R"({{"original_width":{},"original_height":{},"width":{},"height":{})",
                                 details.original_width, details.original_height, details.width, details.height);
  // Both inches must be above zero: with 8.5 and 0 neither key is written.
  if (details.print_width_inches > 0 && details.print_height_inches > 0) {
    json += fmt::format(R"(,"print_width_inches":{},"print_height_inches":{})", details.print_width_inches,
                        details.print_height_inches);
  }
  return json + "}";
}

std::string to_json(const bleed::SaveResult& result) {
  return R"({"message":)" + json_string(result.message) + R"(,"file_path":)" + json_string(result.file_path) + "}";
}

}  // namespace orlavo::bridge
