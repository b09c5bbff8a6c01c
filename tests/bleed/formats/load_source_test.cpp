// What load_source decides before any decoder runs: format by extension alone,
// the order of its failures, and the texts they carry.
#include "bleed/formats/load_source.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bleed/formats/format_table.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// A null result and an empty one are told apart: "photo." ends in a dot and gives "", while ".png"
// gives no extension because its dot starts the name. In "/a.b/photo" the dot belongs to a folder,
// and "/a/x.y/" ends in a slash with no name after it. Letter case is returned as written, so
// "JPEG" stays "JPEG" and folding it is left to the format lookup.
TEST(ImageFormat, ExtensionIsTheTextAfterTheLastDotOfTheLastComponent) {
  const struct {
    const char* path;
    std::optional<std::string> extension;
  } cases[] = {
      {"/a/photo.png", "png"},  {"/a/photo.tar.JPEG", "JPEG"}, {"/a.b/photo", std::nullopt},
      {"/a/.png", std::nullopt}, {"photo.", ""},                {"/a/..", std::nullopt},
      {"/a/x.y/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
  }
}

TEST(ImageFormat, EveryKnownExtensionMapsToItsFormatWhateverTheCase) {
  const struct {
    const char* extension;
    ImageFormat format;
  } cases[] = {
      {"png", ImageFormat::Png},  {"APNG", ImageFormat::Png},     {"jpg", ImageFormat::Jpeg},
      {"JpEg", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg},   {"webp", ImageFormat::WebP},
      {"gif", ImageFormat::Gif},  {"tif", ImageFormat::Tiff},     {"TIFF", ImageFormat::Tiff},
      {"bmp", ImageFormat::Bmp},  {"ico", ImageFormat::Ico},      {"tga", ImageFormat::Tga},
      {"dds", ImageFormat::Dds},  {"hdr", ImageFormat::Hdr},      {"exr", ImageFormat::OpenExr},
      {"pbm", ImageFormat::Pnm},  {"pam", ImageFormat::Pnm},      {"ppm", ImageFormat::Pnm},
      {"pgm", ImageFormat::Pnm},  {"ff", ImageFormat::Farbfeld},  {"qoi", ImageFormat::Qoi},
      {"avif", ImageFormat::Avif}, {"PCX", ImageFormat::Pcx},     {"PDF", ImageFormat::Pdf},
      {"heic", ImageFormat::Heif}, {"HEIF", ImageFormat::Heif},   {"hif", ImageFormat::Heif},
      {"jxl", ImageFormat::JpegXl},
      {"svg", ImageFormat::Svg},  {"SVGZ", ImageFormat::Svg},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_from_extension(c.extension), c.format) << c.extension;
  }
  // Near misses show that the whole extension has to match: "pn" is too short, "pngg" too long.
  // The empty string is what path_extension gives for "photo.", so it must not find a format
  // either.
  for (const char* unknown : {"hei", "", "pn", "pngg", "jpe", "svgx"}) {
    EXPECT_EQ(format_from_extension(unknown), std::nullopt) << unknown;
  }
}

TEST(LoadSource, FailuresComeInOrderOpenThenFormatThenDecoder) {
  test::TempDir dir;
  const std::string png = test::write_photo_png(dir.file("real.png"), 3, 2);
  const auto bytes = test::read_file_bytes(png);
  // The content is a real PNG, so looking at the bytes would succeed here. That these names fail
  // shows that the name alone picks the format.
  for (const char* name : {"photo", "photo.xyz", ".png"}) {
    test::write_file_bytes(dir.file(name), bytes);
  }
  test::write_file_bytes(dir.file("photo.avif"), bytes);
  test::write_file_bytes(dir.file("photo.pcx"), bytes);
  test::write_file_bytes(dir.file("print.pdf"), bytes);
  // The .png name rules out a format failure, so what is left is EISDIR, which is 21 on Linux.
  std::filesystem::create_directory(dir.file("folder.png"));

  const struct {
    std::string path;
    Failure failure;
  } cases[] = {
      {dir.file("missing.png"), {FailureKind::Io, "No such file or directory (os error 2)"}},
      {dir.file("missing.xyz"), {FailureKind::Io, "No such file or directory (os error 2)"}},
      {dir.file("missing"), {FailureKind::Io, "No such file or directory (os error 2)"}},
      {dir.file("folder.png"), {FailureKind::Io, "Is a directory (os error 21)"}},
      {dir.file("photo"), {FailureKind::Image, "The image format could not be determined"}},
      {dir.file("photo.xyz"), {FailureKind::Image, "The image format could not be determined"}},
      {dir.file(".png"), {FailureKind::Image, "The image format could not be determined"}},
      {dir.file("photo.avif"), {FailureKind::Image, "The file is not an AVIF image"}},  // a PNG's bytes
      {dir.file("photo.pcx"), {FailureKind::Image, "The image format Pcx is not supported"}},
      // Content of another format: the named format's decoder refuses it.
      {dir.file("print.pdf"), {FailureKind::Image, "The PDF document could not be read"}},
  };
  // A path can be wrong in two ways at once, and then the earlier check must win: missing.xyz has
  // an unknown extension too, yet reports the missing file.
  for (const auto& c : cases) {
    auto result = load_source(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.failure) << c.path;
  }
}

TEST(LoadSource, PathsThatAreNotPlainFilesFailWithoutWaiting) {
  test::TempDir dir;
  const std::string real = test::write_photo_png(dir.file("real.png"), 3, 2);
  // The name up to the NUL is a real PNG: it must not be the file read.
  std::string with_nul = real;
  with_nul.push_back('\0');
  // With .png on both sides of the NUL the extension is good whichever part is looked at, so the
  // failure can come from nothing but the NUL itself.
  with_nul += ".png";
  auto result = load_source(with_nul);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), io_failure(EINVAL));
  EXPECT_EQ(result.error().message, "Invalid argument (os error 22)");

  // A FIFO with no writer would block an open for ever; it reads as an empty file.
  const std::string fifo = dir.file("pipe.png");
  // No writer ever opens the pipe, so a load_source that waits for one makes this test hang
  // instead of fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  result = load_source(fifo);
  ASSERT_FALSE(result);
  // The empty content gets past the open and the .png format, so the kind is Image and not Io. The
  // message is left unchecked.
  EXPECT_EQ(result.error().kind, FailureKind::Image);
}

TEST(LoadSource, AnUnreadableFileIsAnIoFailure) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "permission bits do not stop root";
  }
  test::TempDir dir;
  const std::string png = test::write_photo_png(dir.file("locked.png"), 3, 2);
  // Deleting the file later needs write permission on its folder, not on the file, so the
  // directory can still be removed.
  std::filesystem::permissions(png, std::filesystem::perms::none);
  auto result = load_source(png);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), io_failure(EACCES));
}

TEST(LoadSource, ExtensionCaseDoesNotMatter) {
  test::TempDir dir;
  // Width and height differ, so a swap of the two would show in the checks below.
  const auto bytes = test::read_file_bytes(test::write_photo_png(dir.file("a.png"), 5, 4));
  for (const char* name : {"photo.PNG", "photo.Png", "photo.APNG"}) {
    test::write_file_bytes(dir.file(name), bytes);
    auto image = load_source(dir.file(name));
    // GoogleTest evaluates the streamed text when the assertion fails and not otherwise, so
    // error() is not called on a loaded image.
    ASSERT_TRUE(image) << name << ": " << image.error().message;
    EXPECT_EQ(image->width(), 5u);
    EXPECT_EQ(image->height(), 4u);
  }
}

}  // namespace
}  // namespace orlavo::bleed
