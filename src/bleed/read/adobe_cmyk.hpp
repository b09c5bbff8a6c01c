#pragma once

#include <cstddef>
#include <cstdint>

namespace orlavo::bleed {

// Adobe CMYK JPEGs (Photoshop, libjpeg, ImageMagick) store inverted inks, so a
// stored value is the ink's complement: red = (1 - C)(1 - K) = c·k / 255.
inline void adobe_cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    rgb[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
    rgb[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
    rgb[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
  }
}

}  // namespace orlavo::bleed
