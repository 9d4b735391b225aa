#include "shell/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quorvel::shell {
namespace {

// The handler only writes one byte; the watcher thread does the rest.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

constexpr char kSignalled = 's';
constexpr char kStop = 'q';

void on_termination(int) {
  const int saved = errno;
  const char byte = kSignalled;
  [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (g_pipe[0] >= 0) throw std::logic_error("termination signals are watched already");
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the signal pipe");
  struct sigaction action {};
  action.sa_handler = on_termination;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_previous_int);
  ::sigaction(SIGTERM, &action, &g_previous_term);
  watcher_ = std::thread([this] {
    for (;;) {
      char byte = 0;
      const auto got = ::read(g_pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kStop) return;
      on_signal_();
    }
  });
}

TerminationSignals::~TerminationSignals() {
  ::sigaction(SIGINT, &g_previous_int, nullptr);
  ::sigaction(SIGTERM, &g_previous_term, nullptr);
  const char byte = kStop;
  [[maybe_unused]] const auto written = ::write(g_pipe[1], &byte, 1);
  watcher_.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace quorvel::shell
