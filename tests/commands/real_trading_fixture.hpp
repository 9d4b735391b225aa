#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/app_handle_cell.hpp"
#include "app_access/global_app.hpp"
#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "fakes/swap_api.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"
#include "solana/base58.hpp"
#include "solana/keypair.hpp"
#include "solana/pubkey.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/text_lines.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands::test {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using Route = fakes::SwapApi::Route;

// A mint that is an account address.
inline std::string mint(std::uint8_t byte) {
  solana::Pubkey key{};
  key.fill(byte);
  return solana::to_base58(key);
}

// The real trade's world: an App with a real pool, the unlocked wallet, the
// swap API fake as JUPITER_ULTRA_URL, the RPC fake as HELIUS_RPC_URL
// (answering a balance of 1.5 SOL), an application handle whose
// "balance-should-refresh" events are counted, on a set clock. Calendar
// time starts a day later in each test, so the process-wide buy cooldowns
// of one test, which may move the calendar on by hours, have run out in the
// next.
class RealTradingTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kIdleSleepers = 1;  // the pool's health monitor

  void SetUp() override {
    static std::int64_t day = 0;
    wall_.set(1'700'000'000'000 + 86'400'000 * ++day);
    app_access::clear_global_app();
    wallet::lock_wallet_keys();
    db_path_ = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(db_path_);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    ASSERT_TRUE(clock_.wait_for_sleepers(kIdleSleepers));
    publish_app();
    ASSERT_TRUE(config::EnvStore::set(config::kUltraUrlSetting, api_.ultra_url()).ok());
    write_settings("HELIUS_RPC_URL=" + rpc_.url("/?api-key=SECRETKEY") + "\n");
    rpc_.answer("getBalance", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", 1'500'000'000}}));
    unlock_wallet();
    shell::CoreParts parts;
    parts.context = shell::generate_context();
    core_ = std::make_shared<shell::Core>(std::move(parts));
    app_access::set_app_handle(core_->handle());
    core_->handle().listen("balance-should-refresh", [this](const std::string& payload) {
      std::lock_guard lock(mutex_);
      refresh_events_.push_back(payload);
    });
  }
  void TearDown() override {
    wallet::lock_wallet_keys();
    app_access::clear_global_app();
    app_access::APP_HANDLE.reset();
    wallet::clear_realtime_balance_manager();
    config::EnvStore::remove(config::kUltraUrlSetting);
    write_settings("");
  }

  void publish_app() {
    app::App app;
    app.db_pool = pool_;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  void unlock_wallet() {
    wallet::cache_private_key(private_key_text());
    wallet::cache_public_key(taker_);
  }
  static void write_settings(const std::string& content) {
    const runtime::Status written = config::replace_file(config::get_config_dir().value() / "settings.conf", content);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  std::string private_key_text() const {
    solana::Bytes bytes(solana::kSeedBytes, 0x2a);
    bytes.insert(bytes.end(), pair_.public_key().begin(), pair_.public_key().end());
    return solana::base58_encode(bytes);
  }

  // A good order for the wallet, with `fields` changed.
  FakeResponse order(const nlohmann::json& fields = nlohmann::json::object()) const {
    return FakeResponse::text(fakes::SwapApi::order_answer(pair_.public_key(), fields).dump());
  }
  // The spread check's quote, then the buy order.
  void answer_quote_then_order(FakeResponse quote) { api_.answer_in_turn(Route::Order, {std::move(quote), order()}); }
  void answer_execute_success(const std::string& signature = "5sig") {
    api_.answer(Route::Execute, FakeResponse::json({{"status", "Success"},
                                                    {"signature", signature},
                                                    {"totalInputAmount", "50000000"},
                                                    {"outputAmountResult", "2500000000"}}));
  }

  // Runs the task to its end with standard output captured; the clock moves
  // on whenever the task sleeps (the balance refresh's wait).
  template <class T>
  T run(runtime::Task<T> task) {
    ::testing::internal::CaptureStdout();
    auto handle = runtime::spawn(std::move(task));
    while (!handle.is_finished()) {
      if (clock_.wait_for_sleepers(kIdleSleepers + 1, std::chrono::milliseconds(20))) {
        clock_.advance(std::chrono::milliseconds(500));
      }
    }
    runtime::Result<T> out = runtime::block_on(handle.join());
    printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return std::move(out).value();
  }

  std::vector<std::string> refresh_events() const {
    std::lock_guard lock(mutex_);
    return refresh_events_;
  }
  std::optional<std::string> stored_config(const std::string& key) {
    auto stored = runtime::block_on(pool_->get_config(key));
    EXPECT_TRUE(stored.ok()) << stored.error();
    return stored.ok() ? *stored : std::nullopt;
  }

  runtime::ManualWallClock wall_{0};
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  std::string db_path_;
  std::shared_ptr<database::DatabasePool> pool_;
  const solana::Keypair pair_ = solana::Keypair::from_seed([] {
    std::array<std::uint8_t, solana::kSeedBytes> seed{};
    seed.fill(0x2a);
    return seed;
  }());
  const std::string taker_ = solana::to_base58(pair_.public_key());
  std::vector<std::string> printed_;
  std::shared_ptr<shell::Core> core_;
  fakes::SwapApi api_;
  fakes::JsonRpcProvider rpc_;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> refresh_events_;
};

}  // namespace quorvel::commands::test
