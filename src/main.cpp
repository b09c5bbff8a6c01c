// Orlavo: one window whose page adds print bleed to an image.
//
// Start-up, on the process's first thread, which becomes the event thread:
// the application context is built on a thread of its own with an 8 MiB
// stack; then the window system starts, the facilities are set up in their
// order (file system, log, opener, dialog) and the command dispatcher after
// them; then the window "main" opens and the event loop runs until it closes.
// `orlavo FILE` opens FILE as a drop would; when the program already runs on
// this desktop, FILE goes to that window and this process ends at once.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "bleed/formats/source_policy.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/application_context.hpp"
#include "shell/command_line.hpp"
#include "shell/large_stack_thread.hpp"
#include "shell/log_file.hpp"
#include "base/logger.hpp"
#include "shell/main_window.hpp"
#include "shell/platform.hpp"
#include "shell/platform_file_dialogs.hpp"
#include "shell/settings_file.hpp"
#include "shell/window_facility_host.hpp"

namespace {

using namespace orlavo;

// An unrecoverable error: the message on standard error, then an abnormal end
// without unwinding or clean-up.
[[noreturn]] void fail(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  std::fflush(stderr);
  std::abort();
}

std::string debug_form(const orlavo::Failure& failure) {
  return fmt::format("Failure {{ kind: {}, message: {:?} }}", orlavo::kind_name(failure.kind), failure.message);
}

shell::ApplicationContext build_context_or_exit() {
  std::optional<orlavo::Result<shell::ApplicationContext>> built;
  if (!shell::run_on_large_stack_thread([&built] { built = shell::build_application_context(); })) {
    fail("unable to create thread with 8MiB stack");
  }
  if (!*built) {
    fmt::print(stderr, "The generated application context failed during its creation: {}\n",
               built->error().message);
    std::exit(101);
  }
  return std::move(**built);
}

// Standard output, the log file, standard output again. A file over the size
// limit is replaced first.
orlavo::Result<void> set_up_logging(const shell::ApplicationContext& context) {
  auto directory = shell::user_log_directory(context.identifier);
  if (!directory) {
    return std::unexpected(directory.error());
  }
  auto file = shell::open_log_file(*directory, context.package.name);
  if (!file) {
    return std::unexpected(file.error());
  }
  static orlavo::Logger logger({STDOUT_FILENO, *file, STDOUT_FILENO});
  orlavo::install_process_logger(&logger);
  return {};
}

// --help and --version are answered here, before any window system starts;
// a bad command line ends the program with one line and status 2.
shell::CommandLine read_command_line_or_exit(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  std::error_code error;
  const std::filesystem::path working_folder = std::filesystem::current_path(error);
  shell::CommandLine command = shell::read_command_line(arguments, working_folder.string(), ORLAVO_VERSION);
  switch (command.action) {
    case shell::CommandLine::Action::Run:
      break;
    case shell::CommandLine::Action::Answer:
      fmt::print("{}", command.text);
      std::exit(0);
    case shell::CommandLine::Action::Refuse:
      fmt::print(stderr, "{}\n", command.text);
      std::exit(2);
  }
  return command;
}

// The settings of earlier runs, checked; without a folder for them (no home)
// the choices are remembered for this run only.
shell::SettingsStore open_settings(const shell::WindowSettings& window) {
  const shell::PageAreaLimits limits{{window.minimum_inner_size.width, window.minimum_inner_size.height},
                                     {window.maximum_inner_size.width, window.maximum_inner_size.height}};
  auto folder = shell::user_settings_folder();
  if (!folder) {
    return shell::SettingsStore(limits);
  }
  return shell::SettingsStore(*folder / std::string(shell::kSettingsFileName), limits);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output must not end the program; the log writes ignore errors.
  std::signal(SIGPIPE, SIG_IGN);

  const shell::CommandLine command = read_command_line_or_exit(argc, argv);
  const shell::ApplicationContext context = build_context_or_exit();

  auto platform = shell::create_platform();
  if (!platform) {
    // No window system to open (no display): a condition of the session the
    // user can mend, not a fault of the program. One line, status 1.
    fmt::print(stderr, "orlavo: {}\n", platform.error().message);
    return 1;
  }
  // Before the log is opened: the running instance keeps its log file as it is.
  if ((*platform)->hand_over_to_running_instance(context.identifier, command.paths)) {
    return 0;
  }
  // The file-system facility needs no set-up; the opener and dialog facilities
  // bring their page scripts, which the context carries to the window.
  if (auto logging = set_up_logging(context); !logging) {
    fail("error while running the application: " + debug_form(logging.error()));
  }

  shell::SettingsStore settings = open_settings(context.main_window);
  // The window's loads read within the limits of its settings, and a refusal names them.
  bleed::set_limit_advice(shell::kWindowLimitAdvice);
  bleed::set_default_source_limits(shell::decode_limits_of(settings.source_limits()));
  shell::WindowSettings main_window = context.main_window;
  if (const auto remembered = settings.page_area()) {
    main_window.inner_size = {remembered->width, remembered->height};
  }

  shell::PlatformFileDialogs dialogs(**platform, &settings);
  shell::WindowFacilityHost facilities(**platform, context.main_window.label, &settings);
  bridge::Dispatcher dispatcher(dialogs, facilities, bridge::default_worker_count(), (*platform)->page_byte_blocks());
  shell::MainWindow window(**platform, context, [&dispatcher](bridge::Call call) { dispatcher.dispatch(std::move(call)); });
  facilities.when_page_listens([&window](std::string_view event) { window.page_listens(event); });
  window.open_files(command.paths);

  if (auto opened = (*platform)->open_window(main_window, window); !opened) {
    fail("Failed to setup app: " + debug_form(opened.error()));
  }
  const int status = (*platform)->run_event_loop();
  if (const auto size = (*platform)->last_page_area_size()) {
    (void)settings.remember_page_area({size->width, size->height});  // a failed write is logged
  }

  // The window is gone. A save being written is finished, so that its folder
  // holds the new file or the old one and no hidden temporary file; a save
  // still waiting for its dialog is abandoned (no dialog will answer now).
  // Then end without waiting for the other calls in flight.
  dialogs.abandon();
  dispatcher.finish_saves();
  std::fflush(stdout);
  std::_Exit(status);
}
