// The contract of every row decoder of the format table, walked over the
// fixtures of its format and the files its format's own library makes: the
// same pixels and profile as the format's whole decoder in bands of 1, 5, 7
// and all rows, and the same failure with the same text for a file cut,
// corrupted or of another format; no row past the end; the end checked only
// after the last row; and, on a damaged file, a first failure that every later
// call answers again. What is one reader's own (where a PNG's damage is
// reached, a TIFF's strips, a JPEG's orientation) is in that reader's test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bleed/formats/format_table.hpp"
#include "support/jpeg_files.hpp"
#include "support/png_files.hpp"
#include "support/row_reading.hpp"
#include "support/test_images.hpp"
#include "support/tiff_files.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

// Drives the row decoders through open, read_rows and finish and checks what each step answers.
// Table entries with a row decoder are paired with the fixtures whose path maps to their format,
// sorted because directory iteration has no fixed order. A source carries its position and its
// first failure along, so each check that needs a clean start opens a new one. Misuse by the
// caller is expected as a General failure, damaged data as an Image failure.
std::vector<std::string> fixtures_of(const FormatRow& row) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(ORLAVO_FIXTURES_DIR)) {
    const auto format = format_from_path(entry.path().string());
    if (format && *format == row.format) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The pointers refer to the table's own entries, so image_formats() has to return storage that
// outlives this call.
std::vector<const FormatRow*> row_decoders() {
  std::vector<const FormatRow*> rows;
  for (const FormatRow& row : image_formats()) {
    if (row.decode_rows != nullptr) {
      rows.push_back(&row);
    }
  }
  return rows;
}

// The files the format's own library makes, of every kind its reader meets.
std::vector<test::MadeFile> made_files(const FormatRow& row) {
  switch (row.format) {
    case ImageFormat::Png: return test::png_made_files();
    case ImageFormat::Tiff: return test::tiff_made_files();
    case ImageFormat::Jpeg: return test::jpeg_made_files();
    default: return {};
  }
}

test::RowReader reader_of(const FormatRow& row) { return {row.decode, row.decode_rows}; }

std::string file_for(const test::TempDir& folder, const FormatRow& row, const std::string& stem) {
  return folder.file(stem + "." + std::string(format_extensions(row).front()));
}

TEST(RowSourceContract, EveryRowDecoderGivesTheWholeDecodersPixelsInAnyBands) {
  ASSERT_FALSE(row_decoders().empty());
  for (const FormatRow* row : row_decoders()) {
    const auto fixtures = fixtures_of(*row);
    EXPECT_FALSE(fixtures.empty()) << row->name << " has no fixture";
    for (const std::string& path : fixtures) {
      SCOPED_TRACE(path);
      const auto whole = test::decode_whole(reader_of(*row), path);
      ASSERT_TRUE(whole) << whole.error().message;
      test::expect_same_as_whole(reader_of(*row), path, path);
      for (const std::uint32_t band : {1u, 7u, whole->image.height()}) {
        SCOPED_TRACE("bands of " + std::to_string(band));
        auto source = test::open_rows(reader_of(*row), path);
        ASSERT_TRUE(source) << source.error().message;
        ASSERT_TRUE(test::read_in_bands(**source, band));
        EXPECT_EQ((*source)->rows_read(), whole->image.height());
        EXPECT_TRUE((*source)->finish()) << "a finished source finishes again";
      }
    }
  }
}

TEST(RowSourceContract, NoRowPastTheEndAndNoEndBeforeTheLastRow) {
  for (const FormatRow* row : row_decoders()) {
    for (const std::string& path : fixtures_of(*row)) {
      SCOPED_TRACE(path);
      {
        auto source = test::open_rows(reader_of(*row), path);
        ASSERT_TRUE(source) << source.error().message;
        const auto early = (*source)->finish();
        ASSERT_FALSE(early);
        EXPECT_EQ(early.error().kind, FailureKind::General);
        std::vector<std::uint8_t> row_memory((*source)->row_bytes());
        std::uint8_t* one[] = {row_memory.data()};
        const auto after = (*source)->read_rows(one);
        ASSERT_FALSE(after) << "the failure is final";
        EXPECT_EQ(after.error().message, early.error().message);
      }
      auto source = test::open_rows(reader_of(*row), path);
      ASSERT_TRUE(source);
      const std::uint32_t height = (*source)->height();
      std::vector<std::uint8_t> memory((*source)->row_bytes() * (height + 1));
      std::vector<std::uint8_t*> rows;
      for (std::uint32_t y = 0; y <= height; ++y) rows.push_back(memory.data() + y * (*source)->row_bytes());
      // One row too many: refused whole, nothing read.
      const auto too_many = (*source)->read_rows(rows);
      ASSERT_FALSE(too_many);
      EXPECT_EQ(too_many.error().kind, FailureKind::General);
      EXPECT_EQ((*source)->rows_read(), 0u);
      const auto again = (*source)->read_rows(std::span(rows).first(1));
      ASSERT_FALSE(again) << "the failure is final";
      EXPECT_EQ(again.error().message, too_many.error().message);
      EXPECT_FALSE((*source)->finish());
    }
  }
}

TEST(RowSourceContract, FilesOfEveryKindMadeByTheFormatsLibraryDecodeAsTheWholeDecoderDoes) {
  test::TempDir folder;
  for (const FormatRow* row : row_decoders()) {
    SCOPED_TRACE(std::string(row->name));
    const std::string path = file_for(folder, *row, "made");
    for (const test::MadeFile& made : made_files(*row)) {
      ASSERT_FALSE(made.bytes.empty()) << made.name;
      test::write_file_bytes(path, made.bytes);
      test::expect_same_as_whole(reader_of(*row), path, made.name);
      if (made.streams) {
        EXPECT_EQ(test::decoded_whole_at_open(reader_of(*row), path), !*made.streams) << made.name;
      }
    }
  }
}

// Cut through the header, the pixels and the end, with garbage in the middle
// of its pixels, or of another format altogether, a file fails as the whole
// decoder fails, with its kind and text.
TEST(RowSourceContract, CutCorruptedAndForeignFilesFailAsTheWholeDecoderDoes) {
  test::TempDir folder;
  for (const FormatRow* row : row_decoders()) {
    SCOPED_TRACE(std::string(row->name));
    std::vector<test::MadeFile> files = made_files(*row);
    for (const std::string& fixture : fixtures_of(*row)) {
      files.push_back({fixture, bytes_of(fixture), std::nullopt});
    }
    const std::string path = file_for(folder, *row, "damaged");
    for (const test::MadeFile& file : files) {
      const auto& bytes = file.bytes;
      for (const std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{20}, bytes.size() / 3,
                                     bytes.size() / 2, bytes.size() - 200, bytes.size() - 2, bytes.size() - 1}) {
        if (keep > bytes.size()) {
          continue;
        }
        test::write_file_bytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
        test::expect_same_as_whole(reader_of(*row), path, file.name + " cut to " + std::to_string(keep));
      }
      std::vector<std::uint8_t> corrupt = bytes;
      for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 40 && i + 2 < corrupt.size(); ++i) {
        corrupt[i] = static_cast<std::uint8_t>(i * 37);
      }
      test::write_file_bytes(path, corrupt);
      test::expect_same_as_whole(reader_of(*row), path, file.name + " corrupted");
    }
    const std::string foreign = row->format == ImageFormat::Png ? test::fixture("jpeg_rgb.jpg")
                                                                : test::write_photo_png(folder.file("photo.png"), 4, 4);
    test::write_file_bytes(path, bytes_of(foreign));
    test::expect_same_as_whole(reader_of(*row), path, "a file of another format");
  }
}

// Cut in the middle of its pixels, a file fails somewhere on the way; from
// then on every read and the end answer that same failure.
TEST(RowSourceContract, AFailureOnTheWayIsFinal) {
  test::TempDir folder;
  for (const FormatRow* row : row_decoders()) {
    for (const std::string& path : fixtures_of(*row)) {
      SCOPED_TRACE(path);
      const auto bytes = bytes_of(path);
      const std::string cut = folder.file("cut." + std::string(format_extensions(*row).front()));
      std::ofstream(cut, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() * 3 / 4));
      auto source = test::open_rows(reader_of(*row), cut);
      if (!source) {
        continue;  // the header is gone already: nothing to read on from
      }
      std::vector<std::uint8_t> memory((*source)->row_bytes());
      std::uint8_t* one[] = {memory.data()};
      std::optional<Failure> first;
      for (std::uint32_t y = 0; y < (*source)->height() && !first; ++y) {
        if (auto read = (*source)->read_rows(one); !read) first = read.error();
      }
      if (!first) {
        if (auto end = (*source)->finish(); !end) first = end.error();
      }
      if (!first) {
        // Only where the whole decoder agrees that the cut left the picture
        // whole (an animation's first frame before the cut).
        auto whole = test::decode_whole_with(row->decode, cut, {});
        EXPECT_TRUE(whole) << "three quarters of the file decoded whole";
        continue;
      }
      EXPECT_EQ(first->kind, FailureKind::Image);
      for (int i = 0; i < 2; ++i) {
        const auto read = (*source)->read_rows(std::span(one).first((*source)->rows_read() < (*source)->height()));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, first->message);
        const auto end = (*source)->finish();
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().message, first->message);
      }
    }
  }
}

}  // namespace
}  // namespace orlavo::bleed
