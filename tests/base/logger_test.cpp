/*
 * Runs Logger against real descriptors, mostly temporary files that are read back line by line
 * afterwards. The cases cover the order of records across several outputs, concurrent writers,
 * outputs that fail, and the process-wide logger behind log_info and log_record.
 */
#include "base/logger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace orlavo {
namespace {

// The newlines are stripped, and an empty file gives no lines.
std::vector<std::string> read_lines(const std::string& path) {
  const auto bytes = test::read_file_bytes(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Closes its descriptor at the end of the scope. The tests declare it before the Logger, so the
// descriptor outlives the logger that writes to it.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
  ~OpenFile() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Captures target, level and message. Date and time are checked for shape only, since these
// records carry the current time.
const std::regex kLinePattern(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[([A-Z]+)\] (.*))");

TEST(Logger, WritesEachRecordToEveryOutputInOrder) {
  test::TempDir dir;
  OpenFile stdout_like(dir.file("out"));
  OpenFile log_file(dir.file("log"));
  // Listing one descriptor twice makes the order visible: two records must give four lines there,
  // as first, first, second, second.
  Logger logger({stdout_like.fd(), log_file.fd(), stdout_like.fd()});

  logger.write(LogLevel::Info, "quennet_lib", "first");
  logger.write(LogLevel::Error, "quennet_lib::bleed::image", "second");

  const auto out = read_lines(dir.file("out"));
  const auto log = read_lines(dir.file("log"));
  ASSERT_EQ(out.size(), 4u);
  ASSERT_EQ(log.size(), 2u);
  // Twice in a row on the doubled output, once in the file.
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[2], out[3]);
  EXPECT_EQ(out[0], log[0]);
  EXPECT_EQ(out[2], log[1]);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log[1], match, kLinePattern));
  EXPECT_EQ(match[1], "quennet_lib::bleed::image");
  EXPECT_EQ(match[2], "ERROR");
  EXPECT_EQ(match[3], "second");
}

TEST(Logger, LinesFromManyThreadsNeverInterleave) {
  test::TempDir dir;
  OpenFile file(dir.file("log"));
  Logger logger({file.fd()});
  constexpr int kThreads = 8;
  constexpr int kRecords = 500;
  // Long enough that a line split into several writes would show.
  const std::string padding(3000, '.');
  {
    // The jthreads join when the vector is destroyed at the end of this block, so every record is
    // written before the file is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRecords; ++i) {
          logger.write(LogLevel::Debug, "thread" + std::to_string(t), std::to_string(i) + padding);
        }
      });
    }
  }
  const auto lines = read_lines(dir.file("log"));
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kRecords});
  // The number each thread's next line must start with; a lost, repeated or reordered record
  // breaks the count.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line.substr(0, 80);
    // Skips the six letters of "thread", so "thread3" gives 3.
    const int thread = std::stoi(match[1].str().substr(6));
    // Each thread's records arrive whole and in its own order.
    EXPECT_EQ(match[3], std::to_string(next[thread]++) + padding);
  }
}

TEST(Logger, AFailingOutputNeitherThrowsNorStopsTheOthers) {
  test::TempDir dir;
  OpenFile file(dir.file("log"));
  int closed_pipe[2];
  ASSERT_EQ(::pipe(closed_pipe), 0);
  ::close(closed_pipe[0]);
  // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process; ignored,
  // it leaves write failing with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Both bad descriptors come before the file, so the line arrives only if the logger carries on
  // after a failure.
  Logger logger({closed_pipe[1], -1, file.fd()});

  logger.write(LogLevel::Info, "quennet_lib", "still written");

  ::close(closed_pipe[1]);
  const auto lines = read_lines(dir.file("log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("[quennet_lib][INFO] still written"));
}

TEST(Logger, TheProcessLoggerCarriesEngineAndPageRecords) {
  test::TempDir dir;
  OpenFile file(dir.file("log"));
  Logger logger({file.fd()});
  // The process logger is a pointer to this local object, so it must be cleared before the test
  // returns.
  install_process_logger(&logger);

  orlavo::log_info(orlavo::kEngineLogTarget, "from the engine");
  log_record(LogRecord{.level = LogLevel::Warn,
                       .target = "webview:app.js",
                       .message = "from the page",
                       .file = "app.js",
                       .line = 12,
                       .key_values = {{"k", "v"}}});
  install_process_logger(nullptr);
  // With no logger installed the record is discarded without an error, which is why only two lines
  // are expected below.
  log_record(LogRecord{LogLevel::Info, "webview", "dropped", std::nullopt, std::nullopt, {}});

  const auto lines = read_lines(dir.file("log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("[quennet_lib::bleed::image][INFO] from the engine"));
  // Position and key-values travel with the record but are not printed.
  EXPECT_TRUE(lines[1].ends_with("[webview:app.js][WARN] from the page"));
}

}  // namespace
}  // namespace orlavo
