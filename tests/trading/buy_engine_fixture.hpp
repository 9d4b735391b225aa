#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config_reads.hpp"
#include "runtime/clock.hpp"
#include "runtime/mutex.hpp"
#include "support/sell_engine_fixture.hpp"
#include "trading/buy/buy_trade_commands.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/sell/sell_engine_registry.hpp"

namespace quorvel::trading::testing {

inline constexpr std::int64_t kNowMs = 1'767'225'600'000;
inline constexpr const char* kBuyMint = "BuyMint111111111111111111111111111111111111";

// The configuration reads of a pool that is down.
class FailingConfigReads final : public config::ConfigReads {
 public:
  runtime::Task<runtime::Result<std::optional<config::GlobalTradingConfig>>> get_global_trading_config() const override {
    co_return runtime::Result<std::optional<config::GlobalTradingConfig>>::failure("config table unreadable");
  }
  runtime::Task<runtime::Result<std::optional<std::string>>> get_active_strategy() const override {
    co_return runtime::Result<std::optional<std::string>>::failure("config table unreadable");
  }
  runtime::Task<runtime::Result<std::optional<config::StrategyParameters>>> get_strategy_config(std::string) const override {
    co_return runtime::Result<std::optional<config::StrategyParameters>>::failure("config table unreadable");
  }
};

// Stands in for the simulated buy of the trading commands: answers what the
// test scripted and keeps what it was asked.
class ScriptedSimulation final : public SimulationBuyCommand {
 public:
  struct Call {
    std::string mint, symbol, name;
    double amount_sol = 0.0;
    double price = 0.0;
  };

  runtime::Task<runtime::Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol, std::string name,
                                                               double amount_sol, double price) override;
  void answer(runtime::Result<nlohmann::json> answer);
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  runtime::Result<nlohmann::json> answer_ = nlohmann::json::object();
  std::vector<Call> calls_;
};

// The trading system's registry as far as the buy sees it: entries behind an
// asynchronous lock that a test can hold.
class LockedRegistry final : public SellEngineRegistry {
 public:
  using Entries = std::map<std::string, SellEngineHandle>;

  runtime::Task<std::optional<SellEngineHandle>> register_within(runtime::Clock::duration limit, std::string trade_id,
                                                                 SellEngineHandle handle) override;
  runtime::Task<void> register_sell_engine(std::string trade_id, SellEngineHandle handle) override;

  // Taken from the test's thread.
  runtime::MutexGuard<Entries> hold();
  // Waits (at most 10 s) until an engine is kept under `trade_id`; whether
  // its task is still running.
  std::optional<bool> wait_for_running(const std::string& trade_id) const;
  std::vector<std::string> ids() const;

 private:
  void store(Entries& entries, std::string trade_id, SellEngineHandle handle);

  runtime::AsyncMutex<Entries> entries_;
  mutable std::mutex seen_mutex_;
  mutable std::condition_variable seen_changed_;
  std::map<std::string, bool> seen_;  // id -> running when stored
};

// The sell engines' fixture with the buy's seams filled, the application's
// emitter published, the wallet locked and the calendar held at kNowMs. The
// stored configuration buys 1 SOL with three take-profit steps.
class BuyEngineTest : public SellEngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static records::TokenData token(const std::string& mint = kBuyMint);
  static config::GlobalTradingConfig three_step_config();
  BuyInputs inputs(records::TokenData token) const;
  // The buy, and what it printed.
  std::pair<runtime::Status, std::string> buy(BuyInputs inputs);
  std::vector<records::TradeRecord> stored_trades() const;

  runtime::ManualWallClock wall_{kNowMs};
  std::shared_ptr<ScriptedSimulation> simulation_ = std::make_shared<ScriptedSimulation>();
  std::shared_ptr<LockedRegistry> registry_ = std::make_shared<LockedRegistry>();
  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> engine_config_ =
      std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>();
};

}  // namespace quorvel::trading::testing
