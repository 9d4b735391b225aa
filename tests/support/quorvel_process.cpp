#include "support/quorvel_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace quorvel::testing {

std::string QuorvelProcess::binary() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "quorvel").string();
}

QuorvelProcess::QuorvelProcess(std::vector<std::string> args, std::vector<std::string> environment) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string program = binary();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) {
    ::close(out_fd_);
    ::close(err_fd_);
    throw std::runtime_error("cannot start " + program);
  }
  reader_ = std::thread([this] { read_pipes(); });
}

QuorvelProcess::~QuorvelProcess() {
  if (!exit_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_.join();
  ::close(out_fd_);
  ::close(err_fd_);
}

// Until both pipes reach their end (or the owner goes): the short poll only
// lets the owner's stop be seen.
void QuorvelProcess::read_pipes() {
  bool open[2] = {true, true};
  char buf[65536];
  while (open[0] || open[1]) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    pollfd fds[2] = {{open[0] ? out_fd_ : -1, POLLIN, 0}, {open[1] ? err_fd_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const auto n = ::read(fds[i].fd, buf, sizeof buf);
      // An interrupted read is no end of output: dropping the pipe would let
      // the child stall on it again.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard lock(mutex_);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buf, static_cast<std::size_t>(n));
      } else {
        open[i] = false;
      }
    }
    grown_.notify_all();
  }
  std::lock_guard lock(mutex_);
  pipes_closed_ = true;
  grown_.notify_all();
}

std::optional<std::string> QuorvelProcess::first_line(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  grown_.wait_for(lock, wait, [&] { return out_.find('\n') != std::string::npos || pipes_closed_; });
  const auto nl = out_.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  return out_.substr(0, nl);
}

bool QuorvelProcess::wait_for_output(const std::string& text, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, wait, [&] { return out_.find(text) != std::string::npos || pipes_closed_; }) &&
         out_.find(text) != std::string::npos;
}

void QuorvelProcess::signal(int signo) const { ::kill(pid_, signo); }

std::optional<int> QuorvelProcess::wait_exit(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!exit_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (exit_) {
    // The child's last writes are read before its output is looked at.
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, std::chrono::seconds(10), [&] { return pipes_closed_; });
  }
  return exit_;
}

std::string QuorvelProcess::out() {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string QuorvelProcess::err() {
  std::lock_guard lock(mutex_);
  return err_;
}

std::optional<std::uint16_t> served_port(const std::string& first_line) {
  const std::string prefix = "Quorvel UI: http://127.0.0.1:";
  if (first_line.rfind(prefix, 0) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(first_line.substr(prefix.size())));
}

}  // namespace quorvel::testing
