#include "bleed/formats/format_table.hpp"

#include <array>
#include <utility>

namespace orlavo::bleed {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

constexpr std::array<std::pair<std::string_view, ImageFormat>, 23> kExtensions{{
    {"png", ImageFormat::Png},      {"apng", ImageFormat::Png},     {"jpg", ImageFormat::Jpeg},
    {"jpeg", ImageFormat::Jpeg},    {"jfif", ImageFormat::Jpeg},    {"webp", ImageFormat::WebP},
    {"gif", ImageFormat::Gif},      {"tif", ImageFormat::Tiff},     {"tiff", ImageFormat::Tiff},
    {"bmp", ImageFormat::Bmp},      {"ico", ImageFormat::Ico},      {"tga", ImageFormat::Tga},
    {"dds", ImageFormat::Dds},      {"hdr", ImageFormat::Hdr},      {"exr", ImageFormat::OpenExr},
    {"pbm", ImageFormat::Pnm},      {"pam", ImageFormat::Pnm},      {"ppm", ImageFormat::Pnm},
    {"pgm", ImageFormat::Pnm},      {"ff", ImageFormat::Farbfeld},  {"qoi", ImageFormat::Qoi},
    {"avif", ImageFormat::Avif},    {"pcx", ImageFormat::Pcx},
}};

}  // namespace

std::string_view last_path_component(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> path_extension(std::string_view path) {
  const std::string_view name = last_path_component(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") {
    return std::nullopt;
  }
  return std::string(name.substr(dot + 1));
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  if (extension.empty()) {
    return std::nullopt;
  }
  const std::string lower = ascii_lower(extension);
  for (const auto& [ext, format] : kExtensions) {
    if (ext == lower) {
      return format;
    }
  }
  return std::nullopt;
}

std::optional<ImageFormat> format_from_path(std::string_view path) {
  const auto extension = path_extension(path);
  return extension ? format_from_extension(*extension) : std::nullopt;
}

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "Png";
    case ImageFormat::Jpeg: return "Jpeg";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Gif: return "Gif";
    case ImageFormat::Tiff: return "Tiff";
    case ImageFormat::Bmp: return "Bmp";
    case ImageFormat::Ico: return "Ico";
    case ImageFormat::Tga: return "Tga";
    case ImageFormat::Dds: return "Dds";
    case ImageFormat::Hdr: return "Hdr";
    case ImageFormat::OpenExr: return "OpenExr";
    case ImageFormat::Pnm: return "Pnm";
    case ImageFormat::Farbfeld: return "Farbfeld";
    case ImageFormat::Qoi: return "Qoi";
    case ImageFormat::Avif: return "Avif";
    case ImageFormat::Pcx: return "Pcx";
  }
  return "?";
}

}  // namespace orlavo::bleed
