/*
 * Checks how a log file is opened: missing folders are made, a file up to the size limit is
 * continued and a larger one is started afresh. The tests that open a file work in a temporary
 * folder, write through the returned descriptor, close it and read the file back from disk. The
 * last test checks which folder is chosen for the logs.
 */
#include "shell/log_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace orlavo::shell {
namespace {

std::vector<unsigned char> filled(std::size_t size) { return std::vector<unsigned char>(size, 'x'); }

// A failed ASSERT here returns from this helper alone; the calling test is marked as failed but
// runs on.
void append(int descriptor, std::string_view text) {
  ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(LogFile, CreatesTheMissingFoldersAndTheFile) {
  test::TempDir dir;
  const auto folder = dir.path() / "org.example.orlavo" / "logs";
  const auto descriptor = open_log_file(folder, "Orlavo");
  ASSERT_TRUE(descriptor) << descriptor.error().message;
  append(*descriptor, "line\n");
  ::close(*descriptor);
  EXPECT_EQ(test::read_file_bytes((folder / "Orlavo.log").string()).size(), 5u);
}

// The limit is tested on opening and not on writing, so a file of exactly kMaxLogFileBytes is kept
// and ends four bytes above it.
TEST(LogFile, AFileOfExactlyTheLimitIsAppendedTo) {
  test::TempDir dir;
  test::write_file_bytes(dir.file("Orlavo.log"), filled(kMaxLogFileBytes));
  const auto descriptor = open_log_file(dir.path(), "Orlavo");
  ASSERT_TRUE(descriptor);
  append(*descriptor, "new\n");
  ::close(*descriptor);
  const auto bytes = test::read_file_bytes(dir.file("Orlavo.log"));
  ASSERT_EQ(bytes.size(), kMaxLogFileBytes + 4);
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "new\n");
}

// One byte more than the case above tips the choice.
TEST(LogFile, AFileOverTheLimitIsReplacedByAnEmptyOne) {
  test::TempDir dir;
  test::write_file_bytes(dir.file("Orlavo.log"), filled(kMaxLogFileBytes + 1));
  const auto descriptor = open_log_file(dir.path(), "Orlavo");
  ASSERT_TRUE(descriptor);
  append(*descriptor, "new\n");
  ::close(*descriptor);
  EXPECT_EQ(test::read_file_bytes(dir.file("Orlavo.log")), (std::vector<unsigned char>{'n', 'e', 'w', '\n'}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"Orlavo.log"});  // no older copy kept
}

TEST(LogFile, AFolderThatCannotBeCreatedIsAnIoFailure) {
  test::TempDir dir;
  test::write_file_bytes(dir.file("blocker"), filled(1));  // a file where a folder should be
  const auto descriptor = open_log_file(dir.path() / "blocker" / "logs", "Orlavo");
  ASSERT_FALSE(descriptor);
  EXPECT_EQ(descriptor.error().kind, orlavo::FailureKind::Io);
  EXPECT_NE(descriptor.error().message.find(" (os error "), std::string::npos) << descriptor.error().message;
}

TEST(LogFile, TheDirectoryIsUnderTheUsersDataFolder) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  setenv("XDG_DATA_HOME", "/data/home", 1);
  const auto folder = user_log_directory("org.example.orlavo");
  // The variable is put back before the checks, since a failing ASSERT would leave the test early
  // and pass the changed value on to later tests. A null pointer means it was not set.
  saved ? setenv("XDG_DATA_HOME", saved, 1) : unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, std::filesystem::path("/data/home/org.example.orlavo/logs"));
}

}  // namespace
}  // namespace orlavo::shell
