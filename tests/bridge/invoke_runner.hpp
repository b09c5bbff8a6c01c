/*
 * Starts the program with its three standard streams on pipes, hands it the input, gathers both
 * outputs until they close and then collects the exit status. The log helpers work on the error
 * text afterwards: log_lines() splits it strictly and messages_of() filters that result by target.
 */
#pragma once
// Runs the real orlavo-invoke (path from the build, ORLAVO_INVOKE) and splits
// what it wrote: the answer line on standard output, log lines on standard error.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlavo::test {

// A child ended by a signal gets 128 plus the signal number, so signal 11 gives 139. 127 is also
// what the child returns when the program cannot be started.
struct InvokeResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline InvokeResult run_invoke(const std::vector<std::string>& arguments, const std::string& input = "",
                               const std::vector<std::string>& environment = {}) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_storage{ORLAVO_INVOKE};
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  // Pointers are taken only once the strings are complete, because growing the vector could move
  // them.
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller's entries come before the inherited ones, so a lookup that takes the first match,
  // as glibc's getenv does, sees the caller's value.
  std::vector<std::string> env_storage = environment;
  for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // A write end of the input pipe left open in the child would keep it from ever seeing end of
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!input.empty()) {
    [[maybe_unused]] auto written = ::write(in_pipe[1], input.data(), input.size());
  }
  ::close(in_pipe[1]);

  InvokeResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    ::poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          // poll() skips negative descriptors, so a finished stream is left out from here on.
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

struct LogLine {
  std::string target;
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// Every line of standard error must be a log line in the one format.
inline std::vector<LogLine> log_lines(const std::string& err) {
  static const std::regex pattern(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]*)\]\[(ERROR|WARN|INFO|DEBUG|TRACE)\] (.*))");
  std::vector<LogLine> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) {
      throw std::runtime_error("not a log line: " + line);
    }
    lines.push_back({match[1], match[2], match[3]});
  }
  return lines;
}

// The messages of one target, in order.
inline std::vector<std::string> messages_of(const std::string& err, const std::string& target) {
  std::vector<std::string> messages;
  // A malformed line throws here whatever target was asked for.
  for (const auto& line : log_lines(err)) {
    if (line.target == target) {
      messages.push_back(line.message);
    }
  }
  return messages;
}

}  // namespace orlavo::test
