#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/bridge_client.hpp"
#include "support/quorvel_process.hpp"

// The real binary in serve mode, as a page on the bridge and the data folder
// see it.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::optional<std::uint16_t> served_port(const std::string& line) {
  const std::string prefix = "Quorvel UI: http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
}

// Each part must appear in a later line than the part before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
    at = found + part.size();
  }
}

// What a page saw of the back end.
struct PageView {
  std::vector<std::int64_t> heartbeats;
  std::vector<std::string> window_ops;

  void take(const nlohmann::json& frame) {
    if (frame.contains("window")) {
      window_ops.push_back(frame.at("window").get<std::string>() + "." + frame.at("op").get<std::string>());
      return;
    }
    if (!frame.contains("event")) return;
    const std::string event = frame.at("event");
    const nlohmann::json& payload = frame.at("payload");
    if (event == "radar-heartbeat") heartbeats.push_back(payload.at("timestamp").get<std::int64_t>());
  }
  bool complete() const { return heartbeats.size() >= 3 && window_ops.size() >= 4; }
};

class StartupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "e2e";
    fs::create_directories(data_dir_);
  }

  std::vector<std::string> environment() const {
    return {"QUORVEL_DATA_DIR=" + data_dir_.string(), "HOME=" + data_dir_.string(),
            std::string("PATH=") + std::getenv("PATH"), "ASAN_OPTIONS=detect_leaks=0",
            std::string("QUORVEL_BRIDGE_TOKEN=") + kToken};
  }

  fs::path data_dir_;
};

TEST_F(StartupEndToEnd, FromStartToTheMainWindow) {
  QuorvelProcess quorvel({"--serve", "--port", "0"}, environment());
  const auto line = quorvel.first_line();
  ASSERT_TRUE(line) << quorvel.err();
  const auto port = served_port(*line);
  ASSERT_TRUE(port) << *line;
  auto page = BridgeClient::connect(*port, Handshake{kToken});
  ASSERT_TRUE(page);

  PageView view;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!view.complete() && std::chrono::steady_clock::now() < until) {
    auto frame = page->receive(5s);
    (void)quorvel.wait_exit(1ms);  // keeps its output flowing
    if (!frame) break;
    view.take(*frame);
  }
  page->close();
  quorvel.signal(SIGTERM);
  EXPECT_EQ(quorvel.wait_exit(), 0) << quorvel.err();

  EXPECT_THAT(view.window_ops, ::testing::ElementsAre("main.show", "main.maximize", "main.unminimize", "main.focus"));
  ASSERT_GE(view.heartbeats.size(), 3u);
  EXPECT_TRUE(std::is_sorted(view.heartbeats.begin(), view.heartbeats.end()));
  EXPECT_LT(view.heartbeats.front(), view.heartbeats.back());
  EXPECT_TRUE(fs::exists(data_dir_ / "quorvel.db"));

  const std::string log = read_file(data_dir_ / "quorvel.log");
  expect_in_order(log, {"🚀 Starting app initialization...", "🚀 Architecture V2 test commands loaded",
                        "✅ Legacy app initialization completed", "🔄 Transitioning to main window immediately...",
                        "🔄 Starting safe window transition...", "🎬 Closing splashscreen...",
                        "✅ Main window shown", "🎉 Window transition completed successfully!",
                        "✅ Main window shown - InitializationScreen will handle loading"});
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("❌ Legacy app initialization failed")));
  EXPECT_TRUE(fs::exists(data_dir_ / "last_shutdown.txt"));
}

}  // namespace
}  // namespace quorvel::testing
