#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "app/no_core_dumps.hpp"
#include "support/closed_stream.hpp"
#include "support/quorvel_process.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A fresh data folder per run, and an environment without a display.
struct RunEnvironment {
  fs::path data_dir;
  std::vector<std::string> env;

  explicit RunEnvironment(const std::string& name, std::vector<std::string> extra = {}) {
    data_dir = fs::path(std::getenv("QUORVEL_DATA_DIR")) / name;
    fs::create_directories(data_dir);
    env = {"QUORVEL_DATA_DIR=" + data_dir.string(), std::string("PATH=") + std::getenv("PATH"),
           "HOME=" + data_dir.string(), "ASAN_OPTIONS=detect_leaks=0"};
    for (std::string& closed : closed_service_environment()) env.push_back(std::move(closed));
    env.insert(env.end(), extra.begin(), extra.end());
  }
  std::string read(const char* file) const {
    std::ifstream in(data_dir / file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The status line of a GET of "/" on the served port.
std::string status_line(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), 0);
  char buf[256] = {};
  [[maybe_unused]] auto got = ::recv(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  const std::string text(buf);
  return text.substr(0, text.find("\r\n"));
}

// The port of "Quorvel UI: http://127.0.0.1:PORT/?token=<64 hex digits>", the
// line checked whole.
std::optional<std::uint16_t> exact_served_port(const std::string& line) {
  const std::string prefix = "Quorvel UI: http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  const std::size_t slash = line.find("/?token=", prefix.size());
  if (slash == std::string::npos || slash == prefix.size()) return std::nullopt;
  const std::string digits = line.substr(prefix.size(), slash - prefix.size());
  const std::string token = line.substr(slash + 8);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  if (token.size() != 64 || token.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(digits));
}

TEST(Run, HelpAndBadOptions) {
  RunEnvironment env("help");
  QuorvelProcess help({"--help"}, env.env);
  EXPECT_EQ(help.wait_exit(), 0);
  EXPECT_THAT(help.out(), StartsWith("Usage: quorvel [--serve] [--port N]\n"));
  EXPECT_FALSE(fs::exists(env.data_dir / "quorvel.log"));

  QuorvelProcess bad({"--bogus"}, env.env);
  EXPECT_EQ(bad.wait_exit(), 2);
  EXPECT_THAT(bad.err(), StartsWith("unknown option \"--bogus\"\n"));

  for (const char* token : {"a&b", "a"}) {
    RunEnvironment bad_token("bad-token", {std::string("QUORVEL_BRIDGE_TOKEN=") + token});
    QuorvelProcess refused({"--serve"}, bad_token.env);
    EXPECT_EQ(refused.wait_exit(), 2) << token;
    EXPECT_THAT(refused.err(), StartsWith("QUORVEL_BRIDGE_TOKEN ")) << token;
  }
}

TEST(Run, ServesUntilSignalledAndExitsCleanly) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int signo;
  };
  const Case cases[] = {
      {"serve-term", {"--serve"}, SIGTERM},
      {"serve-int", {"--serve"}, SIGINT},
      {"no-display", {}, SIGTERM},
  };
  for (const auto& c : cases) {
    RunEnvironment env(c.name);
    QuorvelProcess quorvel(c.args, env.env);
    const auto first = quorvel.first_line();
    ASSERT_TRUE(first) << c.name << ": " << quorvel.err();
    const auto port = exact_served_port(*first);
    ASSERT_TRUE(port) << *first;
    EXPECT_EQ(status_line(*port), "HTTP/1.1 200 OK") << c.name;

    quorvel.signal(c.signo);
    EXPECT_EQ(quorvel.wait_exit(), 0) << c.name << ": " << quorvel.err();
    // The address comes first; the console lines of the start-up follow it.
    EXPECT_THAT(quorvel.out(), StartsWith(*first + "\n")) << c.name;
    EXPECT_EQ(env.read("last_shutdown.txt").size(), 10u) << c.name;
    EXPECT_EQ(env.read("last_activity.txt").size(), 13u) << c.name;
    EXPECT_THAT(env.read("quorvel.log"), HasSubstr("📝 [CONFIG] Last activity saved: ")) << c.name;
  }
}

// The core file limit as /proc shows it, "0" when no core may be written.
std::string core_limit_of(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) {
      std::istringstream fields(line.substr(std::string_view("Max core file size").size()));
      std::string soft;
      fields >> soft;
      return soft;
    }
  }
  return "";
}

TEST(Run, TheRunningProcessWritesNoCoreDump) {
  RunEnvironment env("no-core");
  QuorvelProcess quorvel({"--serve"}, env.env);
  ASSERT_TRUE(quorvel.first_line()) << quorvel.err();
  EXPECT_EQ(core_limit_of(quorvel.pid()), "0");
  quorvel.signal(SIGTERM);
  EXPECT_EQ(quorvel.wait_exit(), 0);

  // The process itself answers whether it may be dumped.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool closed = app::forbid_core_dumps().ok() && ::prctl(PR_GET_DUMPABLE) == 0;
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    ::_exit(closed && core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Run, PortAndTokenFromTheCaller) {
  RunEnvironment env("chosen", {"QUORVEL_BRIDGE_TOKEN=chosen-token-of-the-caller-0123456789"});
  QuorvelProcess holder({"--serve"}, env.env);
  const auto held = holder.first_line();
  ASSERT_TRUE(held);
  const std::string port = held->substr(29, held->find('/', 29) - 29);
  EXPECT_EQ(*held, "Quorvel UI: http://127.0.0.1:" + port + "/?token=chosen-token-of-the-caller-0123456789");

  // The port is taken while another run holds it.
  QuorvelProcess second({"--serve", "--port", port}, env.env);
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_THAT(second.err(), HasSubstr("error while running the application: Failed to listen on 127.0.0.1:" + port));
  holder.signal(SIGTERM);
  EXPECT_EQ(holder.wait_exit(), 0);

  QuorvelProcess chosen({"--serve", "--port", port}, env.env);
  EXPECT_EQ(chosen.first_line(), "Quorvel UI: http://127.0.0.1:" + port + "/?token=chosen-token-of-the-caller-0123456789");
  chosen.signal(SIGTERM);
  EXPECT_EQ(chosen.wait_exit(), 0);
  EXPECT_THAT(env.read("quorvel.log"), ::testing::Not(HasSubstr("chosen-token")));
}

TEST(Run, ALogFileThatCannotBeOpenedEndsTheStart) {
  RunEnvironment env("no-log");
  fs::create_directories(env.data_dir / "quorvel.log");
  QuorvelProcess quorvel({"--serve"}, env.env);
  EXPECT_EQ(quorvel.wait_exit(), 1);
  EXPECT_THAT(quorvel.err(), StartsWith("Failed to open log file: "));
  EXPECT_EQ(quorvel.out(), "");
}

}  // namespace
}  // namespace quorvel::testing
