/*
 * Prepares tests that change the trading configuration and then look at the database to see what
 * was really stored. Commands go through the inherited dispatcher, while the helpers write and
 * read rows directly with SQL on the same pool. Trades and accepted terms can be put in place
 * first, before a configuration is saved.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "balance_fixture.hpp"
#include "commands/trading_config_commands.hpp"
#include "config/trading_config.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::commands::testing {

// The trading configuration commands beside the balance ones, with the App
// published on the fixture's pool.
class TradingConfigCommandsTest : public BalanceCommandsTest {
 protected:
  TradingConfigCommandsTest() { add_trading_config_commands(dispatcher); }

  void SetUp() override {
    // The base goes first, because publish_app() needs the pool it sets up.
    BalanceCommandsTest::SetUp();
    publish_app();
  }

  // The default configuration in `mode`, with an amount that shows whether
  // it was stored.
  static nlohmann::json config_in(const std::string& mode) {
    config::GlobalTradingConfig config;
    config.trading_mode = mode;
    config.buy_amount_sol = 0.25;
    return config.to_value();
  }
  nlohmann::json save(const nlohmann::json& config) { return call("update_global_trading_config", {{"config", config}}); }

  std::string stored_mode() const { return stored("SELECT trading_mode FROM global_trading_config WHERE id = 1"); }
  std::string stored_amount() const { return stored("SELECT buy_amount_sol FROM global_trading_config WHERE id = 1"); }
  // Even numbers use the default row and odd ones are partial: a count of 3 gives t1 as the
  // partial one. Ids start at t0 on each call.
  void open_trades(int count) {
    for (int i = 0; i < count; ++i) {
      sql(::quorvel::testing::insert_trade_sql("t" + std::to_string(i),
                                               i % 2 == 0 ? ::quorvel::testing::Columns{}
                                                          : ::quorvel::testing::Columns{{"status", "'partial'"}}));
    }
  }
  // Replaces an earlier record for the same key. The value sits inside single quotes, so it must
  // contain none.
  void record_terms(const std::string& value) {
    sql("INSERT OR REPLACE INTO config (key, value) VALUES ('accepted_tos_v1:" + std::string(kPublicKey) + "', '" +
        value + "')");
  }
  void accept_terms() { record_terms(R"({"accepted":true,"at":1767225600000,"public_key":")" + std::string(kPublicKey) + "\"}"); }
};

}  // namespace quorvel::commands::testing
