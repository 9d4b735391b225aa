#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "runtime/clock.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "strategy/price_bus.hpp"
#include "strategy/strategy_manager.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"
#include "support/recording_trade_cache.hpp"
#include "support/trade_rows.hpp"
#include "trading/sell/individual_sell_engine.hpp"

namespace quorvel::trading::testing {

inline constexpr const char* kMint = "SellMint1111111111111111111111111111111111";
inline constexpr const char* kExitStrategy = "exit-test";

// The active strategy of these tests: answers what the test scripted, keeps
// what it was asked, and can be held inside its answer until released.
class ScriptedExit final : public strategy::TradingStrategy {
 public:
  std::string_view name() const override { return kExitStrategy; }
  runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData&, const database::DatabasePool*) const override;
  runtime::Task<runtime::Result<strategy::SellSignal>> should_sell(const records::TokenData& token,
                                                const strategy::PositionState& position) const override;

  void answer(runtime::Result<strategy::SellSignal> answer);
  // The next question waits inside should_sell until the sender is used.
  runtime::OneShot<bool>::Sender hold_next();
  std::vector<strategy::PositionState> asked() const;
  // Waits (at most 10 s) until `count` questions came.
  bool wait_for_asks(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<strategy::PositionState> asked_;
  runtime::Result<strategy::SellSignal> answer_ = strategy::SellSignal{};
  mutable std::optional<runtime::OneShot<bool>::Receiver> hold_;
};

// A pool over a fresh file, published as the process's; an empty token
// cache and peak store; the scripted strategy active; the clock by hand.
class SellEngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A trade of 1 SOL on kMint at `buy_price`, open, simulated and automatic
  // unless `columns` says otherwise.
  void insert_trade(const std::string& id, double buy_price, const quorvel::testing::Columns& columns = {});
  void sql(const std::string& statements);
  void cache_price(double price);
  // Stores the configuration and makes the scripted strategy's entry hold
  // `custom_params`.
  void store_config(const config::GlobalTradingConfig& config, nlohmann::json custom_params = nlohmann::json::object());
  // Synchronised time from now on reads as `ms`, give or take the test's
  // own running time.
  void set_synced_now(std::int64_t ms);

  IndividualSellEngine engine(const std::string& trade_id, std::int64_t opened_at_ms = 1000);
  runtime::Result<TickOutcome> tick(const IndividualSellEngine& engine, bool strategy_check, std::uint64_t update_count = 20);
  // Waits (at most 10 s) until the log holds `count` lines with `needle`.
  bool wait_for_lines(std::string_view needle, std::size_t count = 1) const;
  void publish(const std::string& mint);

  // Tasks of the pool that wait on the clock.
  static constexpr std::size_t kPoolSleepers = 1;

  // The clock before the runtime, which must stop first.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  std::string path_;
  std::shared_ptr<const database::DatabasePool> pool_;
  std::shared_ptr<strategy::PriceBus> bus_ = std::make_shared<strategy::PriceBus>();
  std::shared_ptr<strategy::StrategyManager> manager_ = std::make_shared<strategy::StrategyManager>();
  ScriptedExit* exit_ = nullptr;  // owned by manager_
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
  std::shared_ptr<quorvel::testing::RecordingTradeCache> trade_cache_ =
      std::make_shared<quorvel::testing::RecordingTradeCache>();
};

}  // namespace quorvel::trading::testing
