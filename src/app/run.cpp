/*
 * Brings the process up in a fixed order and then blocks in the window loop: command line, core
 * dump block, bridge token, log file, runtime, command dispatcher, shell builder and application
 * context. A failure that ends the start-up is printed to standard error and gives exit code 2 for
 * a bad argument or token, 1 otherwise. The dispatcher and the close actions live in run's frame
 * and are captured by reference, so that frame has to last as long as the loop.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/cli.hpp"
#include "app/close_handling.hpp"
#include "app/commands.hpp"
#include "app/no_core_dumps.hpp"
#include "app/setup.hpp"
#include "backtesting/optimizer_state.hpp"
#include "commands/dispatcher.hpp"
#include "config/data_dir.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_context.hpp"
#include "shell/builder.hpp"
#include "shell/crypto_helpers.hpp"
#include "shell/system_plugins.hpp"
#include "shell/termination_signals.hpp"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The data folder, or the usual one under the home folder when it cannot be
// had; created here, with a note on standard error when that fails.
fs::path log_folder() {
  auto dir = config::get_config_dir();
  fs::path folder;
  if (dir.ok()) {
    folder = *dir;
  } else {
    // An unset or empty HOME falls back to the current directory, giving ./.local/share/Quorvel.
    const char* home = std::getenv("HOME");
    folder = fs::path(home && *home ? home : ".") / ".local" / "share" / "Quorvel";
  }
  // The error_code overload keeps a failed creation from throwing; the folder is returned all the
  // same, and opening the log file then decides whether the start-up goes on.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) std::fprintf(stderr, "Failed to create config directory: %s\n", ec.message().c_str());
  return folder;
}

// Result slot shared with the building thread: either context is filled, or it stays empty and
// error holds the exception's text.
struct ContextBuild {
  std::optional<shell::AppContext> context;
  std::string error;
};

// The application context is built on a thread with an 8 MiB stack.
bool build_context(ContextBuild& out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* build = static_cast<ContextBuild*>(arg);
        // An exception leaving a thread's start function would terminate the process, so it is
        // turned into text for the caller to print.
        try {
          build->context = shell::generate_context();
        } catch (const std::exception& e) {
          build->error = e.what();
        }
        return nullptr;
      },
      &out);
  pthread_attr_destroy(&attr);
  // False means only that no thread was created; a build that failed inside the thread still
  // returns true with an empty context.
  if (rc != 0) return false;
  // The join makes it valid to read out afterwards and keeps the caller's object alive while the
  // thread writes to it.
  pthread_join(thread, nullptr);
  return true;
}

// The token from the environment if it is set and not empty, otherwise a fresh random one; both go
// through the same check in run.
std::string bridge_token() {
  const char* given = std::getenv("QUORVEL_BRIDGE_TOKEN");
  return given && *given ? std::string(given) : shell::random_hex(32);
}

}  // namespace

int run(int argc, char** argv) {
  auto cli = parse_cli(argc, argv);
  if (!cli.ok()) {
    std::fprintf(stderr, "%s\n\n%s", cli.error().c_str(), usage_text().c_str());
    return 2;
  }
  if (cli->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  // Done before the token is read or made and before the runtime starts, so later steps already
  // run under these limits.
  if (auto closed = forbid_core_dumps(); !closed.ok()) {
    std::fprintf(stderr, "Failed to keep memory out of core dumps: %s\n", closed.error().c_str());
    return 1;
  }
  const std::string token = bridge_token();
  if (auto valid = check_bridge_token(token); !valid.ok()) {
    std::fprintf(stderr, "%s\n", valid.error().c_str());
    return 2;
  }

  // Nothing can go to the log before this point, which is why the earlier failures use standard
  // error.
  const fs::path folder = log_folder();
  if (const auto failure = logging::open_log_file(folder / "quorvel.log")) {
    std::fprintf(stderr, "Failed to open log file: %s\n", failure->c_str());
    return 1;
  }
  logging::set_level(logging::Level::Info);

  // The runtime is never stopped: the process ends with the window loop.
  runtime::start();
  // Declared before the builder and the application, so it is destroyed after them; the invoke
  // handler below refers to it.
  commands::Dispatcher dispatcher(commands::spawn_on_runtime);
  // Holds no pool until init_optimizer; the only state managed by the shell.
  auto optimizer = std::make_shared<backtesting::OptimizerState>();
  // The same optimizer object goes to the commands and, through manage, to the shell, so both work
  // on one shared state.
  register_commands(dispatcher, optimizer);

  const CloseActions close_actions = default_close_actions();
  shell::Builder builder;
  builder.plugin(shell::opener_plugin(folder))
      .plugin(shell::clipboard_manager_plugin())
      .plugin(shell::shell_plugin())
      .plugin(shell::notification_plugin())
      .manage(optimizer)
      .invoke_handler([&dispatcher](shell::Call& call) { return dispatcher.invoke(call); })
      .setup(setup_app)
      .on_window_event([&close_actions](const shell::Window& window, shell::WindowEvent event) {
        on_window_event(window, event, close_actions);
      });

  ContextBuild context;
  // Two separate failures are told apart here: no thread at all, then a thread whose build threw.
  if (!build_context(context)) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 1;
  }
  if (!context.context) {
    std::fprintf(stderr, "error while building the application context: %s\n", context.error.c_str());
    return 1;
  }

  const shell::WindowMode mode = cli->serve ? shell::WindowMode::Serve : shell::WindowMode::Desktop;
  auto app = builder.build(std::move(*context.context), shell::RunOptions{mode, cli->port, token});
  if (!app.ok()) {
    std::fprintf(stderr, "error while running the application: %s\n", app.error().c_str());
    return 1;
  }
  // Watched before the address is out, so that a signal sent on seeing it
  // closes "main" like any other.
  shell::AppHandle handle = (*app)->handle();
  // The handler holds its own copy of the handle and asks "main" to close instead of exiting, so a
  // signal takes the ordinary window close path. The object is declared after app and is therefore
  // destroyed first.
  const shell::TerminationSignals signals([handle] {
    if (auto main = handle.get_window("main")) (void)main->close();
  });
  if ((*app)->mode() == shell::WindowMode::Serve) {
    std::printf("Quorvel UI: %s\n", (*app)->serve_url().c_str());
    // Standard output is fully buffered when it is a pipe, so without the flush a parent process
    // waiting for the address might not see it while the loop runs.
    std::fflush(stdout);
  }
  // Blocks until the window loop ends; only then are the locals above torn down.
  if (auto ran = (*app)->run(); !ran.ok()) {
    std::fprintf(stderr, "error while running the application: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace quorvel::app
