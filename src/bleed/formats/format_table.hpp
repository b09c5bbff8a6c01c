#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orlavo::bleed {

enum class ImageFormat {
  Png,
  Jpeg,
  WebP,
  Gif,
  Tiff,
  Bmp,
  Ico,
  Tga,
  Dds,
  Hdr,
  OpenExr,
  Pnm,
  Farbfeld,
  Qoi,
  Avif,
  Pcx,
};

// The part of the final path component after its last dot; a name whose only
// dot is its first character (".png") has none.
std::optional<std::string> path_extension(std::string_view path);

// By extension alone, ASCII case ignored.
std::optional<ImageFormat> format_from_extension(std::string_view extension);
std::optional<ImageFormat> format_from_path(std::string_view path);

// "Png", "Jpeg", "Avif", ... as used in messages.
std::string_view format_name(ImageFormat format);

// Last component of a path (after the final '/'), as text.
std::string_view last_path_component(std::string_view path);

}  // namespace orlavo::bleed
