// The atomic file: a destination gets the whole new file or stays as it was,
// a process killed mid-way leaves nothing behind, and a file that must not
// replace another never does, even one made by another process meanwhile.

#include "bleed/write/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace orlavo::bleed {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::string& path) {
  const auto bytes = test::read_file_bytes(path);
  return {bytes.begin(), bytes.end()};
}

TEST(AtomicFile, TheDestinationIsReplacedOnlyByTheWholeFileAndNothingElseIsLeft) {
  test::TempDir dir;
  const std::string destination = dir.file("print.png");
  test::write_file_bytes(destination, {'o', 'l', 'd'});
  {
    auto file = AtomicFile::create(destination);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("new ")));
    ASSERT_TRUE(file->write_at(4, bytes_of("file")));
    EXPECT_EQ(text_of(destination), "old");  // not before the commit
    ASSERT_TRUE(file->commit());
  }
  EXPECT_EQ(text_of(destination), "new file");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"print.png"});

  {  // dropped without a commit: the old file stays, no temporary file stays
    auto file = AtomicFile::create(destination);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("half")));
  }
  EXPECT_EQ(text_of(destination), "new file");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"print.png"});
}

// A save killed with SIGKILL runs no destructor. Where the file system gives
// files without a name, its folder shows nothing while the rows are written
// and nothing after the kill.
TEST(AtomicFile, AProcessKilledWhileWritingLeavesNothingInTheFolder) {
  test::TempDir dir;
  const std::string destination = dir.file("print.png");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto file = AtomicFile::create(destination);
    const bool written = file && file->write(bytes_of(std::string(1 << 20, 'x')));
    const char answer = !written ? 'f' : file->temporary_path().empty() ? 'u' : 'n';
    (void)!write(ready[1], &answer, 1);
    pause();  // killed here, the file still open
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  const auto while_writing = dir.entries();
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_NE(answer, 'f');
  if (answer == 'n') {
    GTEST_SKIP() << "this file system has no files without a name (O_TMPFILE): the hidden file stays";
  }
  EXPECT_TRUE(while_writing.empty());
  EXPECT_TRUE(dir.entries().empty());
}

TEST(AtomicFile, AFileThatMustNotReplaceAnotherNeverDoes) {
  test::TempDir dir;
  const std::string destination = dir.file("print.png");

  // Taken before the save starts: refused at once.
  test::write_file_bytes(destination, {'o', 'l', 'd'});
  const auto refused = AtomicFile::create(destination, Replace::never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EEXIST);
  EXPECT_EQ(text_of(destination), "old");

  // Taken by another process while this one writes: the commit fails, the
  // other's file stays, nothing of ours is left.
  std::filesystem::remove(destination);
  {
    auto file = AtomicFile::create(destination, Replace::never);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(bytes_of("ours")));
    test::write_file_bytes(destination, {'t', 'h', 'e', 'i', 'r', 's'});
    const auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), EEXIST);
  }
  EXPECT_EQ(text_of(destination), "theirs");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"print.png"});

  // Free at the commit: the file is written.
  std::filesystem::remove(destination);
  auto free = AtomicFile::create(destination, Replace::never);
  ASSERT_TRUE(free);
  ASSERT_TRUE(free->write(bytes_of("ours")));
  ASSERT_TRUE(free->commit());
  EXPECT_EQ(text_of(destination), "ours");
}

// Many writers of one name that must not replace each other: exactly one
// commit succeeds and the file is that writer's, whole.
TEST(AtomicFile, OfWritersRacingForOneNameExactlyOneWins) {
  test::TempDir dir;
  const std::string destination = dir.file("print.png");
  constexpr int kWriters = 8;
  std::vector<int> won(kWriters, 0);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto file = AtomicFile::create(destination, Replace::never);
      if (!file) {
        return;  // the name was taken before this one started
      }
      const std::string text = "writer " + std::to_string(i) + std::string(4096, '.');
      if (file->write(bytes_of(text)) && file->commit()) {
        won[i] = 1;
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  int winners = 0;
  int winner = -1;
  for (int i = 0; i < kWriters; ++i) {
    if (won[i]) {
      ++winners;
      winner = i;
    }
  }
  ASSERT_EQ(winners, 1);
  EXPECT_EQ(text_of(destination), "writer " + std::to_string(winner) + std::string(4096, '.'));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"print.png"});
}

}  // namespace
}  // namespace orlavo::bleed
