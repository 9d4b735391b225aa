#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/token_stream.hpp"
#include "support/bridge_client.hpp"
#include "support/closed_stream.hpp"
#include "support/quorvel_process.hpp"
#include "served_binary.hpp"

// The real binary in serve mode, fed by the fake token stream and a fake IPFS
// gateway, as a page on the bridge and the data folder see it.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0e2e0";
constexpr const char* kCleanMint = "E2eC1eanM1ntAAAAAAAAAAAAAAAAAAAAAAAAAAApump";
// Created with a mint authority: screened out, so its trades are never admitted.
constexpr const char* kRefusedMint = "E2eRefusedM1ntBBBBBBBBBBBBBBBBBBBBBBBBBpump";
const std::vector<std::string> kCleanTrades = {
    "SigTradeA1buy111111111111111111111111111111111111111111111111111111111111111111111111",
    "SigTradeA2sell11111111111111111111111111111111111111111111111111111111111111111111111",
    "SigTradeA3buy111111111111111111111111111111111111111111111111111111111111111111111111"};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each part must appear after the part before it.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part;
    at = found + part.size();
  }
}

std::set<std::string> stored_signatures(const fs::path& db_file, const std::string& mint) {
  SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement rows(db, "SELECT signature FROM raw_transactions WHERE mint = ?");
  rows.bind(1, mint);
  std::set<std::string> found;
  while (rows.executeStep()) found.insert(rows.getColumn(0).getString());
  return found;
}

// What a page saw of the back end.
struct PageView {
  std::vector<std::int64_t> heartbeats;
  std::vector<std::string> window_ops;
  std::vector<nlohmann::json> database_stats;
  std::set<std::string> updated_signatures;  // of "transaction-update"

  void take(const nlohmann::json& frame) {
    if (frame.contains("window")) {
      window_ops.push_back(frame.at("window").get<std::string>() + "." + frame.at("op").get<std::string>());
      return;
    }
    if (!frame.contains("event")) return;
    const std::string event = frame.at("event");
    const nlohmann::json& payload = frame.at("payload");
    if (event == "radar-heartbeat") heartbeats.push_back(payload.at("timestamp").get<std::int64_t>());
    if (event == "database-stats-update") database_stats.push_back(payload);
    if (event == "transaction-update" && payload.contains("signature")) {
      updated_signatures.insert(payload.at("signature").get<std::string>());
    }
  }
  bool saw_all_trades() const {
    return std::all_of(kCleanTrades.begin(), kCleanTrades.end(),
                       [&](const std::string& s) { return updated_signatures.contains(s); });
  }
  bool complete() const {
    return heartbeats.size() >= 3 && window_ops.size() >= 4 && saw_all_trades() && !database_stats.empty() &&
           database_stats.back().at("transactions").get<std::int64_t>() >= 3;
  }
};

class StartupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "e2e";
    fs::create_directories(data_dir_);
    const auto session =
        fs::path(std::getenv("QUORVEL_TEST_SOURCE_DIR")) / "fixtures" / "stream" / "startup_session.jsonl";
    auto script = fakes::load_stream_script(session);
    ASSERT_TRUE(script.ok()) << script.error();
    stream_.set_script(*script);
    gateway_.on("GET", "/ipfs/QmCleanTokenDocument1111111111111111111111111",
                fakes::FakeResponse::json({{"name", "Harbor Cat"}, {"symbol", "HCAT"}, {"description", "a cat"}}));
    gateway_.on("GET", "/ipfs/QmRefusedTokenDocument111111111111111111111111",
                fakes::FakeResponse::json({{"name", "Mint Keeper"}, {"symbol", "MKEEP"}}));
    std::ofstream(data_dir_ / "settings.conf") << "WEBSOCKET_URL=" << stream_.url() << "\n";
    mark_set_up(data_dir_);
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"QUORVEL_DATA_DIR=" + data_dir_.string(), "HOME=" + data_dir_.string(),
                                    std::string("PATH=") + std::getenv("PATH"), "ASAN_OPTIONS=detect_leaks=0",
                                    std::string("QUORVEL_BRIDGE_TOKEN=") + kToken,
                                    "IPFS_GATEWAYS=" + gateway_.url("/ipfs/")};
    for (std::string& closed : closed_service_environment()) env.push_back(std::move(closed));
    return env;
  }

  fs::path data_dir_;
  fakes::FakeTokenStream stream_;
  fakes::HttpServer gateway_;
};

TEST_F(StartupEndToEnd, TheStreamRoadFromStartToTheMainWindow) {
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
  EXPECT_TRUE(view.saw_all_trades());
  ASSERT_FALSE(view.database_stats.empty());
  EXPECT_GE(view.database_stats.back().at("transactions").get<std::int64_t>(), 3);
  EXPECT_GE(stream_.connection_count(), 1u);

  const fs::path db_file = data_dir_ / "quorvel.db";
  ASSERT_TRUE(fs::exists(db_file));
  const auto stored = stored_signatures(db_file, kCleanMint);
  for (const auto& signature : kCleanTrades) EXPECT_TRUE(stored.contains(signature)) << signature;
  EXPECT_THAT(stored_signatures(db_file, kRefusedMint), ::testing::IsEmpty());
  SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement named(db, "SELECT name, symbol FROM tokens_metadata WHERE mint = ?");
  named.bind(1, kCleanMint);
  ASSERT_TRUE(named.executeStep());
  EXPECT_EQ(named.getColumn(0).getString(), "Harbor Cat");
  EXPECT_EQ(named.getColumn(1).getString(), "HCAT");

  const std::string log = read_file(data_dir_ / "quorvel.log");
  expect_in_order(log, {"🚀 Starting app initialization...", "🚀 Architecture V2 test commands loaded",
                        "✅ [APP-INIT] Database pool stored globally - available for all components",
                        "✅ Legacy app initialization completed", "🧹 Starting periodic cleanup system...",
                        "✅ Periodic cleanup system started successfully", "🚨 Starting rug pull detection system...",
                        "✅ Rug pull detection system started successfully",
                        "🔄 Transitioning to main window immediately...",
                        "🔄 Starting safe window transition...", "🎬 Closing splashscreen...",
                        "✅ Main window shown", "🎉 Window transition completed successfully!",
                        "✅ Main window shown - InitializationScreen will handle loading"});
  EXPECT_THAT(log, ::testing::HasSubstr("✅ [STARTUP] No orphaned trades found - all open trades have valid tokens"));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("❌ Legacy app initialization failed")));
  EXPECT_TRUE(fs::exists(data_dir_ / "last_shutdown.txt"));
}

// Real mode with a saved public key: the second start-up stage reads the
// wallet's balance from the provider, which answers only once the page is on,
// so the page hears the balance manager's first snapshots.
TEST_F(StartupEndToEnd, APageHearsTheBalanceOnceTheWalletBalanceIsRead) {
  std::promise<void> page_on;
  std::shared_future<void> gate = page_on.get_future().share();
  fakes::HttpServer rpc;
  rpc.on("POST", "/rpc", [gate](const fakes::RecordedRequest&) {
    (void)gate.wait_for(60s);
    return fakes::FakeResponse::json({{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"value", 2'000'000'000}}}});
  });
  {
    // A first run creates quorvel.db, which is then set to real mode.
    QuorvelProcess first({"--serve", "--port", "0"}, environment());
    ASSERT_TRUE(first.first_line()) << first.err();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (read_file(data_dir_ / "quorvel.log").find("✅ Legacy app initialization completed") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      (void)first.wait_exit(50ms);
    }
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait_exit(), 0) << first.err();
  }
  SQLite::Database((data_dir_ / "quorvel.db").string(), SQLite::OPEN_READWRITE)
      .exec("UPDATE global_trading_config SET trading_mode = 'real' WHERE id = 1");
  std::ofstream(data_dir_ / "settings.conf") << "WEBSOCKET_URL=" << stream_.url() << "\n"
                                             << "HELIUS_RPC_URL=" << rpc.url("/rpc?api-key=E2EKEY") << "\n"
                                             << "SOLANA_PUBLIC_KEY=7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU\n";
  mark_set_up(data_dir_);

  QuorvelProcess quorvel({"--serve", "--port", "0"}, environment());
  const auto line = quorvel.first_line();
  ASSERT_TRUE(line) << quorvel.err();
  const auto port = served_port(*line);
  ASSERT_TRUE(port) << *line;
  auto page = BridgeClient::connect(*port, Handshake{kToken});
  ASSERT_TRUE(page);
  page_on.set_value();

  std::optional<nlohmann::json> balance;
  std::optional<nlohmann::json> initialized;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!(balance && initialized) && std::chrono::steady_clock::now() < until) {
    auto frame = page->receive(5s);
    if (!frame || !frame->contains("event")) continue;
    if (frame->at("event") == "realtime-balance-update") balance = frame->at("payload");
    if (frame->at("event") == "balance-initialized") initialized = frame->at("payload");
  }
  page->close();
  quorvel.signal(SIGTERM);
  EXPECT_EQ(quorvel.wait_exit(), 0) << quorvel.err();

  ASSERT_TRUE(balance) << "no realtime-balance-update";
  EXPECT_EQ(balance->size(), 21u);
  EXPECT_EQ(balance->at("trading_mode"), "real");
  EXPECT_EQ(balance->at("total_sol"), 2.0);
  ASSERT_TRUE(initialized) << "no balance-initialized";
  EXPECT_EQ(initialized->at("source"), "rpc_auto_init_startup");
  EXPECT_EQ(initialized->at("balance_sol"), 2.0);
  const auto calls = rpc.requests("POST", "/rpc");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].json().at("method"), "getBalance");
  EXPECT_THAT(read_file(data_dir_ / "quorvel.log"), ::testing::Not(::testing::HasSubstr("E2EKEY")));
}

}  // namespace
}  // namespace quorvel::testing
