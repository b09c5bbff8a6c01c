// The PNG writer's parts checked against independent readers: row filters
// against the unfiltering rules written out here, the deflate encoder against
// libdeflate's decompressor, whole files against libpng.

#include "bleed/write/png_encoder.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bleed/write/fast_deflate.hpp"
#include "bleed/write/png_row_filters.hpp"
#include "support/png_reading.hpp"

namespace orlavo::bleed {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed seed gives the same mt19937 sequence on every run, so a failing case can be repeated.
// Each byte is the low eight bits of one 32-bit draw.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(n);
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(engine());
  }
  return bytes;
}

// The reconstruction rules of PNG filter method 0, written out plainly.
void unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n, std::size_t bpp) {
  // Works in place and must go upwards: row[i - bpp] has to be reconstructed already when byte i
  // needs it. For the same reason prior must hold the reconstructed row above, not its filtered
  // bytes.
  for (std::size_t i = 0; i < n; ++i) {
    // The first bpp bytes have no pixel to their left, so a and c count as zero there.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    int predictor = 0;
    switch (filter) {
      case 0: predictor = 0; break;
      case 1: predictor = a; break;
      case 2: predictor = b; break;
      // The sum is taken in int because it can reach 510. With a = 200 and b = 100 the predictor
      // is 150, where an 8-bit sum would have wrapped to 44 and given 22.
      case 3: predictor = (a + b) / 2; break;
      case 4: {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        // The order of the comparisons settles ties: a before b before c. With a = 6, b = 12 and c
        // = 10, p is 8 and the distances are 2, 4 and 2, so a wins over c. A different tie order
        // would rebuild wrong bytes.
        predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        break;
      }
      // ADD_FAILURE does not leave the function, so the return does; the rest of the row then
      // stays filtered.
      default: ADD_FAILURE() << "filter type " << int{filter}; return;
    }
    // The addition is modulo 256, which the cast provides: a filtered 250 with predictor 10 gives
    // 260, stored as 4.
    row[i] = static_cast<std::uint8_t>(row[i] + predictor);
  }
}

TEST(PngRowFilters, EveryFilterUndoesToTheRowForEveryPixelSizeAndWidth) {
  for (const std::size_t bpp : {1u, 2u, 3u, 4u}) {
    for (const std::size_t pixels : {1u, 2u, 3u, 5u, 17u, 64u}) {
      const std::size_t n = bpp * pixels;
      // The two seeds differ for every n above zero, so the row and the one above it come from
      // different sequences. Adding bpp also separates shapes of equal length: 2 x 3 and 3 x 2
      // bytes are both n = 6 but use seeds 44 and 45.
      const Bytes row = random_bytes(n, static_cast<std::uint32_t>(n * 7 + bpp));
      const Bytes prior = random_bytes(n, static_cast<std::uint32_t>(n * 13 + bpp));
      for (std::uint8_t filter = 0; filter <= 4; ++filter) {
        Bytes filtered(n);
        filter_png_row(static_cast<PngRowFilter>(filter), row.data(), prior.data(), n, bpp, filtered.data());
        // filtered is undone in place and so becomes the row again, which is what the comparison
        // expects. With one pixel, n equals bpp and no byte has a left neighbour.
        unfilter_row(filter, filtered.data(), prior.data(), n, bpp);
        EXPECT_EQ(filtered, row) << "filter " << int{filter} << ", " << bpp << " bytes per pixel, " << pixels
                                 << " pixels";
      }
    }
  }
}

TEST(PngRowFilters, FilteredRowsUndoToTheImageAndUseSeveralFilters) {
  // Noise, a horizontal ramp, a vertical ramp and a flat band: each favours another filter.
  const std::size_t bpp = 3;
  const std::uint32_t width = 50;
  const std::uint32_t height = 40;
  const std::size_t row_bytes = bpp * width;
  Bytes image = random_bytes(row_bytes * height, 5);
  // Rows 0 to 9 keep their noise. The row length of 150 keeps the horizontal ramp from wrapping,
  // and the vertical one runs from 100 in row 20 to 145 in row 29.
  for (std::uint32_t y = 10; y < 40; ++y) {
    for (std::size_t i = 0; i < row_bytes; ++i) {
      image[y * row_bytes + i] = static_cast<std::uint8_t>(y < 20 ? i : (y < 30 ? y * 5 : 77));
    }
  }
  // Each filtered row is preceded by one byte naming its filter, so a row takes 151 bytes and the
  // image 6040.
  Bytes filtered((row_bytes + 1) * height);
  // Rows 0 to 24 and 25 to 39 filtered in two calls, as separate sections are.
  ASSERT_TRUE(filter_png_rows(image.data(), row_bytes, bpp, 0, 25, filtered.data()));
  // The whole image is passed again, not a pointer to row 25, because row 25 may be predicted from
  // row 24. The output pointer, in contrast, is moved to where row 25 belongs, at byte 3775.
  ASSERT_TRUE(filter_png_rows(image.data(), row_bytes, bpp, 25, height, filtered.data() + 25 * (row_bytes + 1)));
  // The row above the first one counts as all zeros.
  Bytes prior(row_bytes, 0);
  std::vector<bool> used(5, false);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = filtered.data() + y * (row_bytes + 1);
    // Must be fatal: the byte is used as an index into the five entries of used on the next line.
    ASSERT_LE(row[0], 4);
    used[row[0]] = true;
    unfilter_row(row[0], row + 1, prior.data(), row_bytes, bpp);
    ASSERT_TRUE(std::equal(row + 1, row + 1 + row_bytes, image.begin() + y * row_bytes)) << "row " << y;
    // The row just rebuilt becomes the prior row of the next, so one wrong row would spoil those
    // after it. That is why the comparison above stops the test at the first mismatch.
    prior.assign(row + 1, row + 1 + row_bytes);
  }
  EXPECT_GE(std::count(used.begin(), used.end(), true), 2);
}

// A zlib stream of the sections compressed separately, as the PNG writer joins them.
Bytes zlib_of_sections(const std::vector<Bytes>& sections, std::size_t piece) {
  // The two-byte zlib header: deflate with a 32 KiB window, and a second byte chosen so that
  // 0x7801 = 30721 is a multiple of 31, as the format demands.
  Bytes stream{0x78, 0x01};
  // The Adler-32 sums start at 1 and 0 and live outside the loop, since one checksum covers the
  // uncompressed bytes of all sections together.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Bytes& data = sections[k];
    // The bound needs the number of writes as well as the size. The quotient plus one is never
    // less than the writes made below: 200000 bytes in pieces of 1000 take 200 writes and are
    // counted as 201.
    Bytes out(fast_deflate_bound(data.size(), data.size() / piece + 1));
    FastDeflater deflater(out.data());
    EXPECT_TRUE(deflater.ok());
    for (std::size_t offset = 0; offset < data.size(); offset += piece) {
      deflater.write({data.data() + offset, std::min(piece, data.size() - offset)});
    }
    // Only the last section may end the deflate stream, or a decompressor would stop before the
    // others. finish is also called for a section without data, which makes no write at all. As
    // sections are joined as whole bytes, each has to end on a byte boundary.
    deflater.finish(k + 1 == sections.size());
    stream.insert(stream.end(), out.data(), deflater.position());
    for (const std::uint8_t byte : data) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
  }
  const std::uint32_t adler = (b << 16) | a;
  // The checksum goes out with its highest byte first. For the single byte 42 both sums are 43, so
  // the trailer is 00 2B 00 2B.
  for (int shift = 24; shift >= 0; shift -= 8) {
    stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  }
  return stream;
}

std::optional<Bytes> inflate_with_libdeflate(const Bytes& stream, std::size_t expected_size) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // The spare byte lets a stream that yields one byte too many succeed with that larger size, so
  // the caller's comparison shows it. Longer output does not fit and comes back as nullopt, as
  // does a wrong checksum.
  Bytes out(expected_size + 1);
  std::size_t actual = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), out.data(), out.size(), &actual);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  out.resize(actual);
  return out;
}

TEST(FastDeflate, StreamsDecompressToTheirDataWhateverTheContentAndSplit) {
  Bytes text_like;
  for (int line = 0; line < 3000; ++line) {
    const std::string words = "the quick brown fox " + std::to_string(line % 97) + " jumps; ";
    text_like.insert(text_like.end(), words.begin(), words.end());
  }
  Bytes mixed = random_bytes(150000, 9);
  std::fill(mixed.begin() + 20000, mixed.begin() + 90000, 0);          // a long run across blocks
  std::copy_n(mixed.begin() + 100000, 5000, mixed.begin() + 110000);  // a far repeat
  // One block: 32768 bytes without any repeated 4-byte word, the first 20000
  // of them again 32768 bytes later (the farthest a match may reach), then
  // bytes repeating from 32769 bytes back (one too far).
  Bytes far_repeats;
  // The multiplier is odd, so multiplying by it modulo 2^32 maps different i to different words.
  // The 8192 words of four bytes make up the 32768 bytes.
  for (std::uint32_t i = 0; i < 8192; ++i) {
    const std::uint32_t word = i * 2654435761u;
    for (int shift = 0; shift < 32; shift += 8) {
      far_repeats.push_back(static_cast<std::uint8_t>(word >> shift));
    }
  }
  far_repeats.insert(far_repeats.end(), far_repeats.begin(), far_repeats.begin() + 20000);
  while (far_repeats.size() < 65535) {
    far_repeats.push_back(far_repeats[far_repeats.size() - 32769]);
  }
  const std::vector<std::pair<std::string, Bytes>> contents{
      {"empty", {}},
      {"one byte", {42}},
      {"zeros", Bytes(200000, 0)},
      {"noise (stored blocks)", random_bytes(300000, 3)},
      {"text-like", text_like},
      {"mixed", mixed},
      {"far repeats", far_repeats},
  };
  for (const auto& [name, data] : contents) {
    // 65535 is the most a stored deflate block can hold, so the pieces lie well below, exactly at
    // and above that length.
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{65535}, std::size_t{100000}}) {
      for (const std::size_t section_count : {1u, 3u}) {
        std::vector<Bytes> sections;
        for (std::size_t k = 0; k < section_count; ++k) {
          // Neighbouring sections use the same formula for their shared border, so no byte is lost
          // or doubled. One byte in three sections gives the borders 0, 0, 0 and 1: two empty
          // sections, then the byte, so empty sections that do not end the stream are tested too.
          sections.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(data.size() * k / section_count),
                                data.begin() + static_cast<std::ptrdiff_t>(data.size() * (k + 1) / section_count));
        }
        const Bytes stream = zlib_of_sections(sections, piece);
        const auto inflated = inflate_with_libdeflate(stream, data.size());
        ASSERT_TRUE(inflated) << name << ", pieces of " << piece << ", " << section_count << " sections";
        EXPECT_EQ(*inflated, data) << name << ", pieces of " << piece << ", " << section_count << " sections";
        if (name == "zeros") {
          EXPECT_LT(stream.size(), data.size() / 50);
        }
        // Checked only where the whole content is one write in one section. Three sections hold
        // 21845 bytes each, too few for a distance of 32768 to fit inside one.
        if (name == "far repeats" && piece == 65535 && section_count == 1) {
          EXPECT_LT(stream.size(), data.size() - 10000) << "the repeat 32768 bytes back is found";
        }
        if (name == "noise (stored blocks)") {
          // Noise cannot shrink, so the limit is on growth: at most 3000 bytes on top of 300000.
          EXPECT_LT(stream.size(), data.size() + data.size() / 100);
        }
      }
    }
  }
}

// Samples of several kinds at once: noise, flat areas and smooth ramps.
Bytes test_pattern(std::uint32_t width, std::uint32_t height, std::size_t channels, std::uint32_t seed) {
  Bytes samples = random_bytes(std::size_t{width} * height * channels, seed);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        std::uint8_t& s = samples[(std::size_t{y} * width + x) * channels + c];
        // Tested before the ramps, so a flat row is flat across its whole width. Samples that
        // match neither condition keep their noise.
        if (y % 4 == 1) {
          s = 200;  // flat rows
        } else if (x % 3 == 0) {
          // The 50 per channel sets the channels apart, so swapped channels would show. At x = 3,
          // y = 2, c = 1 the sample is 3 + 6 + 50 = 59; larger sums wrap at 256.
          s = static_cast<std::uint8_t>(x + 3 * y + 50 * c);  // ramps
        }
      }
    }
  }
  return samples;
}

// The expected channel count is written beside the type, so the test compares libpng's answer with
// a number that does not come from the encoder.
struct ColorCase {
  PngColorType type;
  std::size_t channels;
};

TEST(PngEncoder, LibpngReadsBackExactlyThePixelsForEverySizeAndColourType) {
  const std::vector<ColorCase> colors{{PngColorType::Gray, 1},
                                      {PngColorType::GrayAlpha, 2},
                                      {PngColorType::Rgb, 3},
                                      {PngColorType::Rgba, 4}};
  // Single rows and single columns are included because they have no row above or no pixel to the
  // left.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{1, 1},  {2, 1},  {1, 2},   {3, 3},
                                                                   {5, 7},  {17, 3}, {31, 33}, {257, 5},
                                                                   {1000, 1}, {1, 300}};
  for (const auto& [type, channels] : colors) {
    for (const auto& [width, height] : sizes) {
      const Bytes samples = test_pattern(width, height, channels, width * 31 + height);
      auto file = encode_png({samples, width, height, type});
      ASSERT_TRUE(file) << file.error().message;
      const std::vector<unsigned char> bytes(file->bytes().begin(), file->bytes().end());
      const auto decoded = test::decode_png_with_libpng(bytes);
      ASSERT_TRUE(decoded) << width << "x" << height << ", " << channels << " channels";
      EXPECT_EQ(decoded->width, width);
      EXPECT_EQ(decoded->height, height);
      EXPECT_EQ(decoded->channels, channels);
      EXPECT_EQ(decoded->pixels, samples) << width << "x" << height << ", " << channels << " channels";
      const auto chunks = test::png_chunks_of(bytes);
      // Fatal, as front and back need a chunk to exist. Three is the least a complete file has:
      // IHDR, one IDAT and IEND.
      ASSERT_GE(chunks.size(), 3u);
      EXPECT_EQ(chunks.front().type, "IHDR");
      EXPECT_EQ(chunks.back().type, "IEND");
    }
  }
}

TEST(PngEncoder, ALargeImageSpansSeveralIdatChunksAndThreadsAndStillReadsBack) {
  // ~3 MB of mostly incompressible RGB: more than one section and several 1 MiB IDAT chunks.
  const std::uint32_t width = 1500;
  const std::uint32_t height = 700;
  Bytes samples = random_bytes(std::size_t{width} * height * 3, 11);
  // At 4500 bytes a row, the zeros run from within row 222 to within row 311.
  std::fill(samples.begin() + 1000000, samples.begin() + 1400000, 0);  // a run across section borders
  auto file = encode_png({samples, width, height, PngColorType::Rgb});
  ASSERT_TRUE(file) << file.error().message;
  const std::vector<unsigned char> bytes(file->bytes().begin(), file->bytes().end());
  const auto chunks = test::png_chunks_of(bytes);
  ASSERT_FALSE(chunks.empty());
  std::size_t idat_count = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_TRUE(chunks[i].crc_ok) << chunks[i].type << " #" << i;
    if (chunks[i].type == "IDAT") {
      ++idat_count;
      EXPECT_LE(chunks[i].data.size(), (std::size_t{1} << 20) + 70000);
    } else {
      // Other chunks may stand only first or last, which also proves that the IDAT chunks follow
      // one another without a gap, as PNG requires.
      EXPECT_TRUE(i == 0 || i + 1 == chunks.size()) << chunks[i].type;
    }
  }
  // About 2.75 million bytes are noise and cannot shrink, while two chunks of the size allowed
  // above hold at most 2237152, so a third is needed.
  EXPECT_GE(idat_count, 3u);
  const auto decoded = test::decode_png_with_libpng(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, samples);
}

TEST(PngEncoder, RowsStillBeingMadeWholeOrInARingAreEncodedAsTheyFinishIntoTheSameFile) {
  const std::uint32_t width = 1200;
  const std::uint32_t height = 900;  // several sections
  const Bytes samples = random_bytes(std::size_t{width} * height * 3, 5);
  // The file made from finished rows is the reference for each way of holding them below.
  auto whole = encode_png({samples, width, height, PngColorType::Rgb});
  ASSERT_TRUE(whole);
  const std::size_t row_bytes = std::size_t{width} * 3;

  // The maker copies rows in as it goes, into the whole image or a ring whose
  // slots it reuses only once the encoder released them; the encoder may
  // only read finished rows.
  for (const std::uint32_t slots : {height, 20u, 64u}) {
    auto growing = RasterImage::create(width, slots, PixelLayout::Rgb8);
    ASSERT_TRUE(growing);
    RowsReady ready(height);
    // Declared after growing and ready, so it is destroyed first and its join ends the thread
    // while both still exist.
    std::jthread maker([&] {
      std::mt19937 engine(3);
      for (std::uint32_t done = 0; done < height;) {
        // Steps are 1 to 40 rows, so one step can be longer than the ring of 20. With slots equal
        // to height the waiting below never happens.
        const std::uint32_t next = std::min(height, done + 1 + static_cast<std::uint32_t>(engine() % 40));
        for (std::uint32_t y = done; y < next; ++y) {
          // Without this publish both sides could wait for each other. With 20 slots and a first
          // step of 40 rows, the maker reaches row 20 with rows 0 to 19 written but not announced,
          // and the encoder could not release any of them.
          if (y >= slots) {
          ready.publish(y);  // what is written, before waiting for the reader
        }
        // Row y takes the slot of row y - slots, so the first y + 1 - slots rows must be released
        // before it is overwritten. For y = 20 and 20 slots that is one row, row 0. A false result
        // ends the maker.
        if (y >= slots && !ready.wait_released(y + 1 - slots)) {
            return;
          }
          std::copy(samples.begin() + std::ptrdiff_t(y * row_bytes), samples.begin() + std::ptrdiff_t((y + 1) * row_bytes),
                    growing->row(y % slots));
        }
        ready.publish(next);
        done = next;
        std::this_thread::yield();
      }
    });
    ByteBuffer streamed;
    BufferSink sink(streamed);
    // write_png_image_data writes only what follows the header, so the first 33 bytes, 8 of
    // signature and 25 of IHDR, are taken from the reference file.
    ASSERT_TRUE(sink.write(std::span(whole->bytes().data(), 33)));  // signature and IHDR
    auto written = write_png_image_data(ImageRows(*growing, height, ready), sink);
    ASSERT_TRUE(written) << written.error().message;
    // The form of std::equal with both ends also compares the lengths, so a file cut short fails.
    EXPECT_TRUE(std::equal(streamed.bytes().begin(), streamed.bytes().end(), whole->bytes().begin(),
                           whole->bytes().end()))
        << slots << " rows held";
  }
}

TEST(PngEncoder, RowsThatNeverComeFailTheEncodingInsteadOfWaiting) {
  const std::uint32_t width = 1200;
  const std::uint32_t height = 900;
  RowsReady ready(height);
  std::jthread maker([&] {
    // 300 of the 900 rows are announced before the failure, so the encoder may already be at work
    // when it learns that the rest will not come.
    ready.publish(height / 3);
    ready.fail();
  });
  ByteBuffer out;
  BufferSink sink(out);
  auto image = RasterImage::create(width, height, PixelLayout::Rgb8);
  ASSERT_TRUE(image);
  auto failed = write_png_image_data(ImageRows(*image, height, ready), sink);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), image_failure("The image to encode was not finished"));
}

TEST(PngEncoder, HeaderHoldsIhdrAndOnlyTheRequestedPhys) {
  auto plain = png_header(1950, 1350, PngColorType::Rgb);
  ASSERT_TRUE(plain);
  const std::vector<unsigned char> plain_bytes(plain->begin(), plain->end());
  // The header alone has no IEND; check the layout by hand.
  ASSERT_EQ(plain_bytes.size(), 8u + 25u);
  EXPECT_EQ(test::read_be32(plain_bytes.data() + 8), 13u);
  EXPECT_EQ(std::string(plain_bytes.begin() + 12, plain_bytes.begin() + 16), "IHDR");
  EXPECT_EQ(test::read_be32(plain_bytes.data() + 16), 1950u);
  EXPECT_EQ(test::read_be32(plain_bytes.data() + 20), 1350u);
  EXPECT_EQ(plain_bytes[24], 8);  // bit depth
  EXPECT_EQ(plain_bytes[25], 2);  // colour type RGB
  // Compression method, filter method and interlacing, joined by OR so that one check demands zero
  // for all three.
  EXPECT_EQ(plain_bytes[26] | plain_bytes[27] | plain_bytes[28], 0);

  // The last argument is in pixels per metre: 11811 is 300 dpi, as 300 / 0.0254 is about 11811.02.
  auto with_phys = png_header(4, 3, PngColorType::Rgba, 11811);
  ASSERT_TRUE(with_phys);
  ASSERT_EQ(with_phys->size(), 8u + 25u + 21u);
  const std::uint8_t* phys = with_phys->data() + 33;
  EXPECT_EQ(test::read_be32(phys), 9u);
  EXPECT_EQ(std::string(phys + 4, phys + 8), "pHYs");
  EXPECT_EQ(test::read_be32(phys + 8), 11811u);
  EXPECT_EQ(test::read_be32(phys + 12), 11811u);
  EXPECT_EQ(phys[16], 1);
  // A chunk's CRC covers its type and data but not its length, here 4 + 9 = 13 bytes from offset
  // 4. The unit byte checked before it, 1, means metres.
  EXPECT_EQ(test::read_be32(phys + 17), test::png_crc32(phys + 4, 13));
}

TEST(PngEncoder, RefusesSizesPngCannotHoldAndSamplesThatDoNotMatch) {
  EXPECT_FALSE(png_header(0, 5, PngColorType::Rgb));
  EXPECT_FALSE(png_header(5, 0, PngColorType::Rgb));
  // PNG limits width and height to 2^31 - 1, and this width is one more.
  EXPECT_FALSE(png_header(0x80000000u, 1, PngColorType::Gray));
  // A 2 x 2 RGB image needs 12 samples, so 11 is one too few.
  const Bytes samples(11, 0);
  const auto mismatched = encode_png({samples, 2, 2, PngColorType::Rgb});
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().kind, FailureKind::Image);
}

}  // namespace
}  // namespace orlavo::bleed
