#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "cache/token_cache.hpp"
#include "commands/real_trading_fixture.hpp"
#include "config/trading_configuration.hpp"
#include "events/event_emitter.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::events::close_test {

using quorvel::commands::test::FakeResponse;
using quorvel::commands::test::Route;

inline constexpr std::int64_t kCloseDate = 1'700'000'123'456;

inline nlohmann::json payload_of(const quorvel::testing::RecordingEmitter::Sent& sent) {
  return sent.is_text ? nlohmann::json::parse(sent.text) : sent.value;
}

// The fee records a balance service received, answered with `answer`.
struct FeeRecorder {
  mutable std::mutex mutex;
  std::vector<wallet::TradeApplication> records;
  runtime::Status answer;

  std::vector<wallet::TradeApplication> seen() const {
    std::lock_guard lock(mutex);
    return records;
  }
};

inline runtime::Task<void> serve_fee_records(wallet::BalanceService::Channel::Receiver rx,
                                             std::shared_ptr<FeeRecorder> recorder) {
  while (std::optional<wallet::BalanceRequest> request = co_await rx.recv()) {
    auto* fees = std::get_if<wallet::request::ApplyTrade>(&*request);
    if (!fees) continue;
    runtime::Result<std::monostate> answer = std::monostate{};
    {
      std::lock_guard lock(recorder->mutex);
      recorder->records.push_back(fees->trade);
      if (!recorder->answer.ok()) answer = runtime::Result<std::monostate>::failure(recorder->answer.error());
    }
    (void)fees->reply.send(std::move(answer));
  }
}

// The real trade's world (quorvel::commands::test::RealTradingTest) with a
// stored trading configuration, trades written straight into quorvel.db, the
// token cache and the front end's events recorded.
class CloseTest : public quorvel::commands::test::RealTradingTest {
 protected:
  void SetUp() override {
    RealTradingTest::SetUp();
    set_event_emitter(events_);
    ASSERT_TRUE(runtime::block_on(pool_->save_global_trading_config(config::GlobalTradingConfig{})).ok());
  }
  void TearDown() override {
    set_event_emitter(nullptr);
    for (const std::string& mint : cached_mints_) runtime::block_on(cache::remove_cached_token(mint));
    RealTradingTest::TearDown();
  }

  // A real trade's mint has its decimals (9) stored, as a bought one's has:
  // a real sale is never priced on a guess.
  void insert(const std::string& id, const quorvel::testing::Columns& columns) {
    auto db = database::testing::raw_connection(db_path_);
    db.exec(quorvel::testing::insert_trade_sql(id, columns));
    const auto mode = columns.find("mode");
    if (mode == columns.end() || mode->second != "'real'") return;
    const auto mint = columns.find("mint");
    db.exec("INSERT OR IGNORE INTO tokens_metadata (mint, uri, fetched_at, decimals) VALUES (" +
            (mint != columns.end() ? mint->second : std::string("'Mint1'")) + ", '', 1, 9)");
  }
  // A column of the trade as SQLite's quote() gives it.
  std::string column(const std::string& id, const std::string& name) {
    auto db = database::testing::raw_connection(db_path_);
    return database::testing::quoted(db, "SELECT " + name + " FROM trades WHERE id = '" + id + "'");
  }
  void cache_price(const std::string& mint, double price) {
    records::TokenData token;
    token.mint = mint;
    token.current_price = price;
    runtime::block_on(cache::insert_cached_token(mint, token));
    cached_mints_.push_back(mint);
  }
  // An App whose balance service is the recorder.
  std::shared_ptr<FeeRecorder> publish_fee_recorder(runtime::Status answer = {}) {
    auto recorder = std::make_shared<FeeRecorder>();
    recorder->answer = std::move(answer);
    auto [tx, rx] = wallet::BalanceService::Channel::make();
    runtime::spawn(serve_fee_records(std::move(rx), recorder));
    app::App app;
    app.db_pool = pool_;
    app.balance_service = std::make_shared<wallet::BalanceService>(std::move(tx));
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
    return recorder;
  }
  // A manager whose task is gone: each recalculation fails at once.
  static void register_idle_balance_manager() {
    auto channel = wallet::RealtimeBalanceManager::Channel::make();
    { const auto gone = std::move(channel.second); }
    wallet::register_realtime_balance_manager(
        std::make_shared<wallet::RealtimeBalanceManager>(wallet::BalanceContext{}, std::move(channel.first)));
  }
  void answer_sale(const std::string& signature) {
    api_.answer(Route::Order, order());
    answer_execute_success(signature);
  }
  // The raw token amounts the sales asked for, in order.
  std::vector<std::string> sold_amounts() const {
    std::vector<std::string> amounts;
    for (const auto& request : api_.requests(Route::Order)) {
      const std::string& query = request.query;
      const auto from = query.find("amount=") + 7;
      amounts.push_back(query.substr(from, query.find('&', from) - from));
    }
    return amounts;
  }

  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
  std::vector<std::string> cached_mints_;
};

}  // namespace quorvel::events::close_test
