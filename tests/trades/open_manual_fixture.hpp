#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/trading_configuration.hpp"
#include "database/pool/global_pool.hpp"
#include "events/close_fixture.hpp"
#include "support/eventually.hpp"
#include "trades/open_manual_trade.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::trades::open_test {

using nlohmann::json;

// A trade as the radar's Buy button sends it.
inline records::TradeRecord radar_trade(const std::string& id, const std::string& mint = "MintA") {
  records::TradeRecord t;
  t.id = id;
  t.mint = mint;
  t.symbol = "TOK";
  t.name = "Token";
  t.amountSOL = 0.1;
  t.buyPrice = 0.000001;
  t.currentPrice = 0.000001;
  t.openDate = 1'700'000'000'000;
  t.status = "open";
  t.mode = "simulation";
  t.strategy = "bollinger";
  t.image = "https://img.example/a.png";
  return t;
}

// The close commands' world with the real balance service in the App (10
// SOL in simulation) and the pool published for the trade statistics.
class OpenManualTest : public events::close_test::CloseTest {
 protected:
  void SetUp() override {
    CloseTest::SetUp();
    if (HasFatalFailure()) return;
    auto created = runtime::block_on(
        wallet::BalanceService::create(*pool_, wallet::make_app_handle_slot(std::nullopt)));
    ASSERT_TRUE(created.ok()) << created.error();
    service_ = *created;
    publish_with_service();
    database::set_database_pool(*pool_);  // the trade statistics read through it
    idle_ = kIdleSleepers + 1;  // and the service's purge loop
    ASSERT_TRUE(clock_.wait_for_sleepers(idle_));
  }
  void TearDown() override {
    database::clear_database_pool();
    app_access::clear_global_app();
    service_.reset();
    CloseTest::TearDown();
  }

  void publish_with_service() {
    app::App app;
    app.db_pool = pool_;
    app.balance_service = service_;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  void configure(const std::function<void(config::GlobalTradingConfig&)>& change) {
    config::GlobalTradingConfig config;
    change(config);
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config)).ok());
  }
  std::string value(const std::string& select) {
    auto db = database::testing::raw_connection(db_path_);
    return database::testing::quoted(db, select);
  }
  std::string count(const std::string& table) { return value("SELECT count(*) FROM " + table); }

  // Runs the open with standard output captured, moving the clock on by
  // `waits` in turn, each once it is the earliest parked deadline and
  // `parked` (when given) holds: a lock taken with a time-out parks a timer
  // for a moment too, so a count of sleepers alone could move time before
  // the wait began.
  runtime::Result<json> open(records::TradeRecord trade, std::vector<std::chrono::milliseconds> waits = {},
                    const std::function<bool()>& parked = nullptr) {
    // A balance lock is named after its millisecond: one open per millisecond.
    wall_.advance(std::chrono::milliseconds(1));
    ::testing::internal::CaptureStdout();
    auto handle = runtime::spawn(open_manual_trade(std::move(trade)));
    for (const auto wait : waits) {
      EXPECT_TRUE(quorvel::testing::eventually(
          [&] { return clock_.next_deadline_in() == wait && (!parked || parked()); }));
      clock_.advance(wait);
    }
    runtime::Result<runtime::Result<json>> out = runtime::block_on(handle.join());
    printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return std::move(out).value();
  }
  // The open's own lines on standard output.
  std::vector<std::string> debug_lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : printed_) {
      if (line.starts_with("🚨 [OPEN-MANUAL-TRADE-DEBUG]")) lines.push_back(line);
    }
    return lines;
  }
  std::vector<json> payloads(const std::string& name) const {
    std::vector<json> found;
    for (const auto& sent : events_->sent()) {
      if (sent.event == name) found.push_back(events::close_test::payload_of(sent));
    }
    return found;
  }

  std::shared_ptr<wallet::BalanceService> service_;
  std::size_t idle_ = kIdleSleepers;
};

}  // namespace quorvel::trades::open_test
