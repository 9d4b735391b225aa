#include "shell/process_launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

#include "log/log.hpp"

extern char** environ;

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell::process"};

std::atomic<bool> own_windows{true};

bool kept_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
      "XDG_RUNTIME_DIR", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_SESSION_DESKTOP", "XDG_DATA_DIRS",
      "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "DESKTOP_SESSION",
      "BROWSER", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
  };
  for (std::string_view kept : kNames) {
    if (name == kept) return true;
  }
  return name.rfind("LC_", 0) == 0;
}

}  // namespace

std::vector<std::string> scrubbed_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos && kept_name(text.substr(0, eq))) out.emplace_back(text);
  }
  return out;
}

runtime::Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> environment = scrubbed_environment();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked,
  // whatever this process has set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return runtime::Status::failure("Failed to start " + program + ": " + std::strerror(rc));

  std::thread([pid, program] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      kLog.warn("⚠️ [SHELL] {} ended with status {}", program, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
  }).detach();
  return {};
}

void set_pages_in_own_windows(bool own) { own_windows.store(own); }

bool pages_in_own_windows() { return own_windows.load(); }

runtime::Status open_with_system(const std::string& target) {
  if (!pages_in_own_windows()) return runtime::Status::failure(kNotOpenedForBrowser);
  return spawn_detached("xdg-open", {target});
}

}  // namespace quorvel::shell
