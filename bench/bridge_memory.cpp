// The resident memory of a bridge server while pages send it hostile frames,
// a frame over its 16 MiB limit and rounds of frames nobody waits for, to
// show that what bad pages send does not pile up. The server runs in a
// forked child, so the figures are its own and not the client's.
//
//   bench_bridge_memory [ROUNDS] [FRAMES_PER_ROUND]   (default 5 and 10000)
//
// In the sanitizer tree run it with ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0,
// or the allocator's quarantine holds freed memory and hides the trend.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/builder.hpp"
#include "support/bridge_client.hpp"
#include "support/hostile_frames.hpp"
#include "support/served_app.hpp"

namespace {

using quorvel::testing::BridgeClient;
using nlohmann::json;

struct Memory {
  long rss_kib = -1;
  long peak_kib = -1;
};

Memory memory_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kib = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) m.peak_kib = std::stol(line.substr(6));
  }
  return m;
}

void report(pid_t pid, const std::string& moment) {
  const Memory m = memory_of(pid);
  std::printf("%-44s RSS %7.1f MiB   peak %7.1f MiB\n", moment.c_str(), m.rss_kib / 1024.0, m.peak_kib / 1024.0);
  std::fflush(stdout);
}

// The server's side: an echo command on a bridge in serve mode, its port
// written to `port_fd`, kept until the parent ends it.
[[noreturn]] void serve(int port_fd) {
  quorvel::shell::Builder builder;
  builder.invoke_handler([](quorvel::shell::Call& call) {
    if (call.command != "echo") return false;
    call.reply.send(call.args);
    return true;
  });
  quorvel::testing::ServedApp served(std::move(builder));
  const std::uint16_t port = served.port();
  if (::write(port_fd, &port, sizeof port) != sizeof port) std::_Exit(1);
  ::close(port_fd);
  for (;;) ::pause();
}

bool still_answers(BridgeClient& page) { return page.call("echo", {{"still", true}})["ok"]["still"] == true; }

// Each frame followed by a marker; an answered frame's answer comes first.
bool send_hostile_table(BridgeClient& page) {
  for (const auto& c : quorvel::testing::hostile_frames()) {
    page.send_text(c.frame);
    page.send_text(R"({"id": "marker", "cmd": "echo"})");
    if (c.answer && page.receive() != *c.answer) return false;
    const auto marker = page.receive();
    if (!marker || (*marker)["id"] != "marker") return false;
  }
  return true;
}

// `frames` echo calls sent without waiting, then every answer read.
bool unawaited_round(BridgeClient& page, int frames, int round) {
  const std::string payload(200, 'x');
  for (int id = 1; id <= frames; ++id) {
    page.send_text(json{{"id", id}, {"cmd", "echo"}, {"args", {{"round", round}, {"pad", payload}}}}.dump());
  }
  for (int i = 0; i < frames; ++i) {
    const auto answer = page.receive(std::chrono::seconds(60));
    if (!answer || !answer->contains("ok")) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int frames = argc > 2 ? std::atoi(argv[2]) : 10000;
  int port_pipe[2];
  if (::pipe(port_pipe) != 0) return 1;
  // Forked before any thread exists.
  const pid_t server = ::fork();
  if (server < 0) return 1;
  if (server == 0) {
    ::close(port_pipe[0]);
    serve(port_pipe[1]);
  }
  ::close(port_pipe[1]);
  std::uint16_t port = 0;
  if (::read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;
  const auto stop = [server](int code) {
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return code;
  };
  const quorvel::testing::Handshake handshake{quorvel::testing::kRunToken};
  auto bystander = BridgeClient::connect(port, handshake);
  auto page = BridgeClient::connect(port, handshake);
  if (!bystander || !page || !still_answers(*bystander)) return stop(1);
  report(server, "started, two pages open");

  if (!send_hostile_table(*page) || !still_answers(*bystander)) {
    std::cerr << "a hostile frame went unanswered as it should not\n";
    return stop(1);
  }
  report(server, "after the hostile frame table");

  page->send_text(quorvel::testing::oversized_frame());
  if (page->receive() || !still_answers(*bystander)) {
    std::cerr << "the oversized frame did not end its own page only\n";
    return stop(1);
  }
  report(server, "after a frame over 16 MiB (its page closed)");

  page = BridgeClient::connect(port, handshake);
  if (!page) return stop(1);
  for (int round = 1; round <= rounds; ++round) {
    if (!unawaited_round(*page, frames, round) || !still_answers(*bystander)) {
      std::cerr << "round " << round << " left frames unanswered\n";
      return stop(1);
    }
    report(server, "after round " + std::to_string(round) + " of " + std::to_string(frames) + " unawaited frames");
  }
  return stop(0);
}
