/*
 * Drives initialize_app and auto_initialize_real_balance against a database file, a fake RPC
 * provider and a captured log. A test writes its settings, builds the App, changes rows or the
 * balance service where it needs to, and then initializes, so that start-up meets the prepared
 * state. Events sent through the application handle are gathered in events_ and read with
 * payloads; they may arrive after initialize has returned, hence the waits with eventually. Log
 * order, stored values, RPC calls and event payloads together show which path was taken.
 */
#include "app/app_initialize.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "events/events_app_emitter.hpp"
#include "events/events_sources.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/runtime.hpp"
#include "shell/builder.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/log_order.hpp"
#include "support/recording_emitter.hpp"
#include "support/served_app.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/wallet_cache.hpp"

// Each test runs in a process of its own (tests/CMakeLists.txt): the stage
// fills the process-wide cells for good.
namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using fakes::RpcAnswer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Log lines shorten it to its first and last eight characters, 7xKXtg2C...uJosgAsU.
constexpr const char* kKey = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
// The wall clock is fixed at this value, so event timestamps can be compared exactly.
constexpr std::int64_t kNowMs = 1'767'225'600'000;

// QUORVEL_DATA_DIR must be set before a test starts: a path cannot be made from the null pointer
// that getenv gives otherwise.
fs::path data_dir() { return std::getenv("QUORVEL_DATA_DIR"); }

// A served application whose events are kept, an application object built
// as start-up builds it, and the RPC provider of settings.conf.
class SecondStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* event : {"balance-initialized", "realtime-balance-update", "balance-updated",
                              "initial-loading-state-change"}) {
      // The listeners are in place before the emitter is published below, so start-up's events are
      // not missed. They append under the lock because the test thread may be reading events_
      // meanwhile.
      served_.app->handle().listen(event, [this, event](const std::string& payload) {
        std::lock_guard lock(mutex_);
        events_.push_back({event, nlohmann::json::parse(payload)});
      });
    }
    // Code that emits through the process-wide emitter reaches the same listeners.
    events::set_event_emitter(std::make_shared<const events::AppHandleEmitter>(served_.app->handle()));
  }
  void settings(const std::string& extra) {
    // Opening the stream truncates the file, so a second call replaces the settings. Lines in
    // extra bring their own newline.
    std::ofstream(data_dir() / "settings.conf") << "HELIUS_RPC_URL=" << rpc_.url("/?api-key=K") << "\n" << extra;
  }
  App build() {
    auto built = runtime::block_on(App::create());
    EXPECT_TRUE(built.ok()) << built.error();
    return std::move(built).value();
  }
  void sql(const std::string& statements) {
    database::testing::exec_beside_pool((data_dir() / "quorvel.db").string(), statements);
  }
  // Reads through a connection of its own and returns the value as an SQL literal: text 3 comes
  // back as '3' in quotes, a count of 0 as a bare 0.
  std::string value(const std::string& select) {
    auto raw = database::testing::raw_connection((data_dir() / "quorvel.db").string());
    return database::testing::quoted(raw, select);
  }
  void initialize(App& app) { runtime::block_on(initialize_app(app, served_.app->handle())); }
  // Returns a copy made under the lock, in order of arrival, so a caller can inspect it while
  // events still come in.
  std::vector<nlohmann::json> payloads(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events_) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }

  quorvel::testing::LogCapture log_;
  // Members are built in this order and destroyed in reverse: the fixed clock and the runtime
  // exist before the served application and outlive it.
  runtime::ManualWallClock wall_{kNowMs};
  runtime::ScopedRuntime runtime_;
  fakes::JsonRpcProvider rpc_;
  quorvel::testing::ServedApp served_{shell::Builder()};
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

TEST_F(SecondStageTest, SimulationCachesTheSavedKeyAndSkipsTheChain) {
  settings(std::string("SOLANA_PUBLIC_KEY=") + kKey + "\n");
  // Start-up must leave this answer unused. The pool's read at the end of the test fetches it, and
  // 1500000000 lamports make 1.5 SOL.
  rpc_.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  App app = build();
  initialize(app);

  testing::expect_in_order(log_.lines(), {
      "✅ Health check: get_balance works", "✅ Health check: get_stats works",
      "✅ Balance service health check PASSED", "🔑 [STARTUP] Checking for saved public key in config...",
      "✅ [STARTUP] Public key loaded from config and cached: 7xKXtg2C...uJosgAsU",
      "💰 [STARTUP] Initializing Realtime Balance Manager...", "💰 [REALTIME-BALANCE] Manager initialized",
      "💰 [STATE] Realtime balance manager registered globally",
      "🔍 [AUTO-INIT-BALANCE] Checking if REAL mode balance needs initialization...",
      "📊 [AUTO-INIT-BALANCE] Mode is 'simulation' - skipping (only updates REAL mode)",
      "✅ [BALANCE] Realtime Balance Manager initialized successfully",
      "🚀 [STARTUP] Starting initialization WITH dialog", "🧹 [STARTUP-PHASE1] Entering cleanup phase",
      "✅ [STARTUP-PHASE1] No orphan tokens found - database is clean",
      "💾 [STARTUP-PHASE2] Cache loading will be handled by start_radar_live_updates"});
  // Has to be checked before get_real_wallet_balance below, which does need the provider's answer.
  EXPECT_TRUE(rpc_.calls().empty());
  EXPECT_TRUE(payloads("balance-initialized").empty());
  EXPECT_EQ(wallet::get_cached_public_key(), kKey);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return !payloads("realtime-balance-update").empty(); }));
  EXPECT_EQ(payloads("realtime-balance-update").back().at("update_reason"), "Manual update");
  std::vector<int> phases;
  for (const auto& state : payloads("initial-loading-state-change")) phases.push_back(state.at("phase"));
  // Phase 2 appears in the log but sends no loading state of its own.
  EXPECT_THAT(phases, ElementsAre(0, 1, 3));

  // Published through both seams: the trades update's balance, and the
  // database's read of the real wallet.
  ASSERT_TRUE(wallet::get_realtime_balance_manager());
  const auto source = events::get_event_balance_source();
  ASSERT_TRUE(source);
  EXPECT_TRUE(runtime::block_on(source->recalculate_manual_update()).ok());
  const runtime::Result<double> wallet = runtime::block_on(app.db_pool->get_real_wallet_balance());
  ASSERT_TRUE(wallet.ok()) << wallet.error();
  EXPECT_EQ(*wallet, 1.5);
}

TEST_F(SecondStageTest, RealModeStoresTheChainBalanceAndAnnouncesIt) {
  settings(std::string("SOLANA_PUBLIC_KEY=") + kKey + "\n");
  rpc_.answer("getBalance", RpcAnswer::result({{"value", 3'000'000'000}}));
  App app = build();
  // Set after build and before initialize, so start-up finds real mode with an old balance of 2.5,
  // which the fetched 3000000000 lamports, 3 SOL, must replace.
  sql("UPDATE global_trading_config SET trading_mode = 'real' WHERE id = 1;"
      "INSERT OR REPLACE INTO config (key, value) VALUES ('initial_balance_real', '2.5')");
  initialize(app);

  testing::expect_in_order(log_.lines(), {
      "💰 [AUTO-INIT-BALANCE] In REAL mode - checking balance status...",
      "📊 [AUTO-INIT-BALANCE] Current stored balance: 2.5000 SOL",
      "✅ [AUTO-INIT-BALANCE] Public key found in cache: 7xKXtg2C...uJosgAsU",
      "🌐 [AUTO-INIT-BALANCE] Fetching current balance from RPC...",
      "📊 [AUTO-INIT-BALANCE] RPC balance fetched: 3.0000 SOL",
      "✅ [AUTO-INIT-BALANCE] REAL balance updated from RPC: 3.0000 SOL",
      "🔄 [AUTO-INIT-BALANCE] Forcing balance snapshot recalculation with new initial_balance_real",
      "📊 [AUTO-INIT-BALANCE] Fresh snapshot: total=3.0000 SOL, available=3.0000 SOL",
      "✅ [BALANCE] Realtime Balance Manager initialized successfully"});
  EXPECT_EQ(value("SELECT value FROM config WHERE key = 'initial_balance_real'"), "'3'");
  // One fetch serves the stored balance, the snapshot and the event.
  EXPECT_EQ(rpc_.calls("getBalance").size(), 1u);
  ASSERT_TRUE(quorvel::testing::eventually([&] { return !payloads("balance-initialized").empty(); }));
  EXPECT_EQ(payloads("balance-initialized").at(0),
            (nlohmann::json{{"mode", "real"}, {"balance_sol", 3.0}, {"available_sol", 3.0}, {"locked_sol", 0.0},
                            {"source", "rpc_auto_init_startup"}, {"timestamp", kNowMs}}));
}

TEST_F(SecondStageTest, AFailedHealthCheckBuildsTheServiceAgainWithTheHandle) {
  settings("SOLANA_PUBLIC_KEY=abc\n");
  App app = build();
  // A channel whose receiving end is destroyed in the inner block leaves a service that cannot be
  // answered, which is the failure the health check must find.
  auto [tx, rx] = wallet::BalanceService::Channel::make();
  { auto gone = std::move(rx); }
  const auto broken = std::make_shared<wallet::BalanceService>(tx);
  app.balance_service = broken;
  // Tokens without any history, long since fetched: the cleanup's work.
  for (int i = 0; i < 12; ++i) {
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('Silent" + std::to_string(i) + "', 'u', 1)");
  }
  initialize(app);

  testing::expect_in_order(log_.lines(), {
      "❌ Health check: get_balance failed: Balance service unavailable",
      "🚨 Balance service health check FAILED: Balance service get_balance failed: Balance service unavailable",
      "✅ [STARTUP] Public key loaded from config and cached: abc",
      "✅ [STARTUP-PHASE1] Cleanup completed: 12 orphan tokens deleted"});
  ASSERT_TRUE(app.balance_service);
  // The variable broken still holds the old service, so its address cannot be reused and differing
  // pointers prove a new one.
  EXPECT_NE(app.balance_service, broken);
  // The new service's events go out through the application handle.
  ASSERT_TRUE(runtime::block_on(app.balance_service->init_simulation_balance("default_wallet", "1")).ok());
  ASSERT_TRUE(quorvel::testing::eventually([&] { return !payloads("balance-updated").empty(); }));
  EXPECT_EQ(value("SELECT count(*) FROM tokens_metadata"), "0");
}

TEST_F(SecondStageTest, WithoutAServiceOneIsMadeAndAFailedCleanupIsLogged) {
  settings("");
  App app = build();
  app.balance_service.reset();
  // Without the table the cleanup fails. The expected warning stops after its colon, so the
  // database's error text stays open, and the line after it shows that start-up goes on.
  sql("DROP TABLE tokens_metadata");
  initialize(app);
  testing::expect_in_order(log_.lines(), {
      "🚨 CRITICAL: No balance service at startup! Attempting emergency initialization...",
      "📋 [STARTUP] No public key saved in config - will be available after first wallet unlock",
      "💰 [STARTUP] Initializing Realtime Balance Manager...",
      "⚠️ [STARTUP-PHASE1] Failed to cleanup orphan tokens: ",
      "💾 [STARTUP-PHASE2] Cache loading will be handled by start_radar_live_updates"});
  EXPECT_TRUE(app.balance_service);
}

// Called alone, before any manager exists: the fetched balance is announced
// by itself; a wallet without a cached key or a failed fetch stores nothing.
TEST_F(SecondStageTest, TheRealBalanceAloneAndItsRefusals) {
  settings("");
  App app = build();
  sql("UPDATE global_trading_config SET trading_mode = 'real' WHERE id = 1");
  quorvel::testing::RecordingEmitter events;

  // First round: no key is cached, so the balance cannot be fetched.
  runtime::block_on(auto_initialize_real_balance(*app.db_pool, events));
  EXPECT_TRUE(log_.contains("💰 [AUTO-INIT-BALANCE] Balance not set (0 or empty) - will fetch from RPC"));
  EXPECT_TRUE(log_.contains("🔐 [AUTO-INIT-BALANCE] Public key not in cache - wallet needs unlock"));
  EXPECT_TRUE(log_.contains("   Balance will be updated automatically after wallet unlock"));

  wallet::cache_public_key(kKey);
  // Second round: with a key cached, the provider answers with an error, whose body must show up
  // in the logged message.
  rpc_.answer("getBalance", RpcAnswer::error({{"code", -32000}}));
  runtime::block_on(auto_initialize_real_balance(*app.db_pool, events));
  EXPECT_TRUE(log_.contains("❌ [AUTO-INIT-BALANCE] Failed to fetch RPC balance: All RPC endpoints failed. Last "
                            "error: Helius SOL balance RPC error: {\"code\":-32000}"));
  EXPECT_TRUE(log_.contains("   Balance will be initialized after wallet unlock"));
  // Covers both refused rounds, since the same recorder was passed to each.
  EXPECT_TRUE(events.sent().empty());

  // Third round: the new answer takes the place of the error, and 1250000000 lamports make 1.25
  // SOL.
  rpc_.answer("getBalance", RpcAnswer::result({{"value", 1'250'000'000}}));
  runtime::block_on(auto_initialize_real_balance(*app.db_pool, events));
  const auto sent = events.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "balance-initialized");
  // With no manager there is no snapshot, so the payload lacks available_sol and locked_sol and
  // names a source of its own.
  EXPECT_EQ(sent[0].value, (nlohmann::json{{"mode", "real"}, {"balance_sol", 1.25},
                                           {"source", "rpc_auto_init_startup_no_manager"}, {"timestamp", kNowMs}}));
  EXPECT_EQ(value("SELECT value FROM config WHERE key = 'initial_balance_real'"), "'1.25'");
}

}  // namespace
}  // namespace quorvel::app
