#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/oneshot.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/buy_engine_fixture.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::trading::testing {

inline constexpr const char* kBuyStrategy = "buy-test";

// The active strategy of the buy criteria tests: answers what the test
// scripted, counts its questions and can run a step inside its answer.
class ScriptedBuy final : public strategy::TradingStrategy {
 public:
  std::string_view name() const override { return kBuyStrategy; }
  runtime::Task<runtime::Result<bool>> should_buy(const records::TokenData& token, const database::DatabasePool*) const override;
  runtime::Task<runtime::Result<strategy::SellSignal>> should_sell(const records::TokenData&, const strategy::PositionState&) const override {
    co_return strategy::SellSignal{};
  }

  void answer(runtime::Result<bool> answer);
  // Runs inside the next answers, on the runtime.
  void on_ask(std::function<void()> step);
  std::vector<std::string> asked() const;

 private:
  mutable std::mutex mutex_;
  runtime::Result<bool> answer_ = true;
  std::function<void()> on_ask_;
  mutable std::vector<std::string> asked_;
};

// Stands in for execute_buy: keeps what each buy was handed and answers what
// the test scripted.
class RecordingBuyer final : public BuyExecutor {
 public:
  struct Handed {
    std::string mint;
    std::optional<std::size_t> candles;
    bool indicators = false;
    bool same_handles = false;  // the engine's own pool, lock, bus and manager
  };

  explicit RecordingBuyer(BuyEngineHandles expected) : expected_(std::move(expected)) {}

  runtime::Task<runtime::Status> execute_buy(BuyInputs inputs) const override;
  void answer(runtime::Status answer);
  // The next buy waits inside execute_buy until the sender is used or gone.
  runtime::OneShot<bool>::Sender hold_next();
  std::vector<Handed> handed() const;
  // Waits (at most 10 s) until `count` buys came.
  bool wait_for(std::size_t count) const;
  // Whether `count` buys have answered.
  bool finished(std::size_t count) const;

 private:
  BuyEngineHandles expected_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  runtime::Status answer_;
  mutable std::vector<Handed> handed_;
  mutable std::optional<runtime::OneShot<bool>::Receiver> hold_;

  void record(const BuyInputs& inputs) const;
  mutable std::size_t finished_ = 0;
};

// The buy engine's fixture with the scripted strategy active, a registered
// balance manager over the ledger (10 SOL of simulated funds) and a
// recording buyer. The stored configuration buys 1 SOL.
class BuyCriteriaTest : public BuyEngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Tasks waiting on the clock besides a test's own: the pool's, the
  // ledger's and the balance monitor's.
  static constexpr std::size_t kSleepers = kPoolSleepers + 2;

  // A candidate that passes every criterion with the stored configuration.
  static records::TokenData candidate();
  BuyEngineHandles handles() const;
  // process_token, what it printed kept in printed_.
  runtime::Status process(records::TokenData token);
  void set_initial_balance(const std::string& sol);
  void store(std::vector<database::RawTransaction> trades);
  // Log lines of the engine's module at `level` ("WARN", "INFO") whose
  // message contains `needle`.
  std::size_t engine_lines(std::string_view level, std::string_view needle) const;

  ScriptedBuy* strategy_ = nullptr;  // owned by manager_
  std::shared_ptr<RecordingBuyer> buyer_;
  std::shared_ptr<wallet::BalanceService> ledger_;
  std::shared_ptr<wallet::RealtimeBalanceManager> balances_;
  std::string printed_;
};

}  // namespace quorvel::trading::testing
