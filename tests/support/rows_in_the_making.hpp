#pragma once
// An image's rows made on another thread, for tests of readers that take rows
// as they are finished.

#include <algorithm>
#include <cstdint>
#include <thread>

#include "bleed/image/raster_image.hpp"
#include "bleed/image/rows_ready.hpp"

namespace orlavo::test {

// Rows of `image` made on another thread into `into` (the whole image, or a
// ring of fewer rows reused down the image, each slot overwritten only once
// the reader released the row it held), published in uneven steps.
inline std::jthread make_rows(const bleed::RasterImage& image, bleed::RasterImage& into, bleed::RowsReady& ready) {
  return std::jthread([&image, &into, &ready] {
    const std::uint32_t slots = into.height();
    for (std::uint32_t done = 0; done < image.height();) {
      const std::uint32_t next = std::min(image.height(), done + 1 + done % 23);
      for (std::uint32_t y = done; y < next; ++y) {
        if (y >= slots) {
          ready.publish(y);  // what is written, before waiting for the reader
        }
        if (y >= slots && !ready.wait_released(y + 1 - slots)) {
          return;
        }
        std::copy(image.row(y), image.row(y) + image.row_bytes(), into.row(y % slots));
      }
      ready.publish(next);
      done = next;
      std::this_thread::yield();
    }
  });
}

}  // namespace orlavo::test
