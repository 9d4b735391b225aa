#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <ctime>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "shell/bridge_server.hpp"
#include "support/eventually.hpp"
#include "support/served_app.hpp"

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// A plain TCP connection to the server that sends nothing unless told to.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      throw std::runtime_error("no connection");
    }
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view text) const { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

  // True when the server closed the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

  // The first line of the server's answer, or nothing within `wait`.
  std::string status_line(std::chrono::milliseconds wait) const {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (text.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find("\r\n"));
  }

 private:
  int fd_;
};

std::string get_request(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

std::chrono::duration<double> process_cpu_time() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Holds every free descriptor of the process under a lowered limit.
class DescriptorHog {
 public:
  DescriptorHog() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 32);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorHog() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  // Frees one descriptor for the next socket of the test itself.
  void release_one() {
    ::close(held_.back());
    held_.pop_back();
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(BridgeConnections, WithNoDescriptorLeftTheServerWaitsAndServesOnceOneIsFree) {
  ServedApp served{shell::Builder()};
  auto page = served.page();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->call("plugin:app|name").contains("ok"));

  std::optional<RawConnection> waiting;
  std::chrono::duration<double> busy{};
  {
    DescriptorHog hog;
    hog.release_one();
    waiting.emplace(served.port());  // queued: the server has no descriptor to take it with
    waiting->send(get_request(served.port()));
    const auto before = process_cpu_time();
    std::this_thread::sleep_for(1s);
    busy = process_cpu_time() - before;
    EXPECT_TRUE(page->call("plugin:app|name").contains("ok"));
  }
  EXPECT_LT(busy.count(), 0.3) << "the accept loop kept a core busy";
  EXPECT_EQ(waiting->status_line(10s), "HTTP/1.1 200 OK");
}

TEST(BridgeConnections, ConnectionsThatAreNoPageYetAreCappedWhileOpenPagesWork) {
  ServedApp served{shell::Builder()};
  auto page = served.page();
  ASSERT_TRUE(page);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (std::size_t i = 0; i < shell::ServerOptions{}.max_pending_connections; ++i) {
    idle.push_back(std::make_unique<RawConnection>(served.port()));
  }
  const RawConnection over(served.port());
  EXPECT_TRUE(over.closed_within(5s));
  EXPECT_FALSE(idle.back()->closed_within(100ms));
  EXPECT_TRUE(page->call("plugin:app|name").contains("ok"));

  idle.clear();
  EXPECT_TRUE(eventually([&] {
    const RawConnection next(served.port());
    next.send(get_request(served.port()));
    return next.status_line(5s) == "HTTP/1.1 200 OK";
  }));
}

TEST(BridgeConnections, AConnectionThatSendsNothingOrTooLittleIsClosed) {
  ServedApp served{shell::Builder()};
  const RawConnection silent(served.port());
  const RawConnection trickling(served.port());
  trickling.send("GET / HTTP/1.1\r\n");
  const auto limit = shell::ServerOptions{}.request_time;
  EXPECT_TRUE(silent.closed_within(limit + 5s));
  EXPECT_TRUE(trickling.closed_within(5s));
}

}  // namespace
}  // namespace quorvel::testing
