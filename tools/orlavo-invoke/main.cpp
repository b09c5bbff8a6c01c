// orlavo-invoke: calls one command or facility through the same dispatcher and
// permission check as the window, as the page of the window "main", and prints
// the answer as one line. Log records go to standard error.

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "headless_host.hpp"
#include "invoke_options.hpp"
#include "base/logger.hpp"
#include "bridge/policy/web_settings.hpp"

namespace {

using namespace orlavo;

constexpr int kExitSuccess = 0;
constexpr int kExitCommandError = 1;
constexpr int kExitRejected = 2;
constexpr int kExitUsage = 64;
constexpr int kExitCannotWrite = 74;

// Returns the status so that main() can report and leave in one statement.
int usage_error(std::string_view problem) {
  std::cerr << "orlavo-invoke: " << problem << "\n" << invoke::kUsage;
  return kExitUsage;
}

std::optional<std::string> read_all(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return read_all(in);
}

// Replaces an existing file. The stream is closed before it is tested because closing flushes the
// buffer, and a full disk may show only then; a failed open also ends as false.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Writes by length, so a zero byte would not cut the line short, and flushes so that the line is
// out before a --bytes file is written.
void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the process mid-answer.
  std::signal(SIGPIPE, SIG_IGN);

  // Leaves out the program name. The views point into argv, which lasts as long as the process.
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const auto options = invoke::parse_invoke_options(words);
  if (!options) {
    return usage_error(options.error());
  }
  if (options->help) {
    std::cout << invoke::kUsage;
    return kExitSuccess;
  }

  // Stays as it is when neither a payload file nor ARGS_JSON was given.
  bridge::CallArguments arguments = bridge::JsonArguments{};
  if (options->payload_file) {
    auto payload = read_file(*options->payload_file);
    if (!payload) {
      return usage_error(fmt::format("cannot read {}", *options->payload_file));
    }
    arguments = bridge::PayloadArguments{{payload->begin(), payload->end()}};
  } else if (options->arguments_json == "-") {
    // Comparing an empty optional with "-" is false, so an absent ARGS_JSON passes by both
    // branches. Standard input is read to its end before anything is dispatched.
    auto text = read_all(std::cin);
    if (!text) {
      return usage_error("cannot read ARGS_JSON from standard input");
    }
    arguments = bridge::JsonArguments{std::move(*text)};
  } else if (options->arguments_json) {
    arguments = bridge::JsonArguments{*options->arguments_json};
  }

  // Set up before the dispatcher exists and, as an earlier local, destroyed after it.
  orlavo::Logger logger({STDERR_FILENO});
  orlavo::install_process_logger(&logger);

  invoke::FlagDialogs dialogs(options->open_path, options->save_path);
  invoke::WindowlessFacilities facilities;
  std::promise<bridge::Answer> answered;
  auto answer_future = answered.get_future();
  // Declared outside the block so that the answer outlives the dispatcher, which is destroyed at
  // the closing brace, before the dialogs, the facilities and the promise it was given access to.
  bridge::Answer answer;
  {
    bridge::Dispatcher dispatcher(dialogs, facilities);
    // The responder must be called no more than once, since a second set_value() on the promise
    // throws.
    dispatcher.dispatch(bridge::Call{
        .name = options->command,
        .arguments = std::move(arguments),
        .window_label = std::string(bridge::kMainWindowLabel),
        .origin = std::string(bridge::kPageOrigin),
        .responder = bridge::Responder([&answered](bridge::Answer a) { answered.set_value(std::move(a)); }),
    });
    // Blocks without a time limit until the responder has run, on whichever thread that happens.
    answer = answer_future.get();
  }

  // The JSON text is pasted in unescaped: an answer of [1,2] prints {"ok":[1,2]}. It therefore has
  // to be valid JSON already for the line to be so.
  switch (answer.form) {
    case bridge::AnswerForm::Json:
      print_line("{\"ok\":" + answer.json + "}\n");
      return kExitSuccess;
    case bridge::AnswerForm::Bytes:
      // Doubled braces are literal ones to fmt, so three bytes print {"bytes":3}. The bytes
      // themselves go only to the --bytes file.
      print_line(fmt::format("{{\"bytes\":{}}}\n", answer.bytes.size()));
      // The count is already printed by now, so a failed write shows only on standard error and in
      // the exit status.
      if (options->bytes_file && !write_file(*options->bytes_file, answer.bytes)) {
        std::cerr << "orlavo-invoke: cannot write " << *options->bytes_file << "\n";
        return kExitCannotWrite;
      }
      return kExitSuccess;
    case bridge::AnswerForm::CommandError:
      print_line("{\"error\":" + answer.json + "}\n");
      return kExitCommandError;
    case bridge::AnswerForm::Rejection:
      print_line("{\"rejected\":" + answer.json + "}\n");
      return kExitRejected;
  }
  // Reached only if the form matches none of the cases above.
  return kExitCommandError;
}
