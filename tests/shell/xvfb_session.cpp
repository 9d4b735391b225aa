#include "xvfb_session.hpp"

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace quorvel::testing {
namespace {

// Started with fork and exec so that the child ends with this process, even
// when a test aborts; its output goes nowhere.
pid_t start(std::vector<std::string> argv, int keep_fd = -1) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) ::close(fd);
  }
  ::execvp(args[0], args.data());
  ::_exit(127);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

XvfbSession::XvfbSession(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  server_ = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                  fds[1]);
  ::close(fds[1]);
  if (server_ < 0) {
    ::close(fds[0]);
    error_ = "Xvfb could not be started (scripts/deps.sh installs it)";
    return;
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (::poll(&pfd, 1, 10000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty()) {
    error_ = "Xvfb did not report its display";
    return;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  window_manager_ = start({"openbox", "--sm-disable"});
  if (window_manager_ < 0) {
    error_ = "openbox could not be started (scripts/deps.sh installs it)";
    return;
  }
  // Give the window manager a moment to take over the screen.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  display_ = ":" + number;
}

XvfbSession::~XvfbSession() {
  stop(window_manager_);
  stop(server_);
}

}  // namespace quorvel::testing
