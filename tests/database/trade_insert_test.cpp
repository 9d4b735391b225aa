/*
 * Checks the insertion that enforces the trade limits and what it stores. A record from new_trade
 * goes through insert_trade_with_limit_check, which compares the trades already stored with the
 * global limit in global_trading_config and with the per-token limit passed by the caller.
 * Refusals must leave the table as it was. For accepted trades, the score and signal at buy come
 * from the token cache instead of the record.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "fake_token_cache.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

// Builds a record that is valid as it stands, so a refusal comes from the limits or the table. Its
// score and signal are decoys that must not reach the stored row.
records::TradeRecord new_trade(const std::string& id, const std::string& mint) {
  records::TradeRecord t;
  t.id = id;
  t.mint = mint;
  t.symbol = "SYM";
  t.name = "Name";
  t.amountSOL = 0.1;
  t.buyPrice = 0.000001;
  t.openDate = 1'700'000'000'000;
  t.status = "open";
  t.mode = "simulation";
  t.signature = "SIM_1";
  t.auto_ = true;
  t.take_profit_mode = "sell_all";
  t.original_token_amount = 100000;
  t.remaining_token_amount = 100000;
  t.effective_buy_price = 0.0000011;
  t.total_fees_sol = 0.001;
  t.comprehensive_score_at_buy = 99.0;  // the cache's score is stored instead
  t.macd_signal_at_buy = "from the record";
  return t;
}

class TradeInsertion : public TradeDatabase {};

// Open and partial trades count towards the limits; closed ones don't, and neither does 'Open'
// with a capital. With two open and one partial trade and a limit of 3, the next is refused as
// 3/3. When both limits are reached, the global one is reported. A limit of 0 refuses even the
// first trade.
TEST_F(TradeInsertion, OpenTradeLimits) {
  const struct {
    const char* name;
    int max_concurrent;
    std::uint64_t per_token;
    std::vector<Columns> stored;
    const char* refusal;  // nullptr: stored
  } cases[] = {
      {"three open of three",
       3,
       5,
       {{{"mint", "'A'"}}, {{"mint", "'B'"}, {"status", "'partial'"}}, {{"mint", "'C'"}}},
       "Max concurrent trades reached (3/3)"},
      {"global limit 0 on an empty table", 0, 5, {}, "Max concurrent trades reached (0/0)"},
      {"per-token limit 0", 3, 0, {}, "Max trades per token reached (0/0)"},
      {"one of the mint already open", 3, 1, {{{"mint", "'New'"}}}, "Max trades per token reached (1/1)"},
      {"both exceeded", 1, 1, {{{"mint", "'New'"}}}, "Max concurrent trades reached (1/1)"},
      {"closed trades do not count",
       1,
       1,
       {{{"mint", "'New'"}, {"status", "'closed'"}}, {{"mint", "'New'"}, {"status", "'closed'"}}},
       nullptr},
      {"other statuses do not count", 1, 1, {{{"mint", "'New'"}, {"status", "'Open'"}}}, nullptr},
      {"below both", 3, 2, {{{"mint", "'New'"}}, {{"mint", "'B'"}}}, nullptr},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    // The global limit is read from the database, so it has to be set before the insertion,
    // whereas the per-token limit is an argument.
    run("UPDATE global_trading_config SET max_concurrent_trades = " + std::to_string(c.max_concurrent));
    for (std::size_t i = 0; i < c.stored.size(); ++i) insert_trade("stored-" + std::to_string(i), c.stored[i]);
    // The row count is taken after the setup rows, so a refusal can be shown to have added
    // nothing.
    const std::string before = value("SELECT COUNT(*) FROM trades");
    runtime::Status s = db_->insert_trade_with_limit_check(new_trade("t", "New"), c.per_token);
    if (c.refusal) {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error(), c.refusal) << c.name;
      EXPECT_EQ(value("SELECT COUNT(*) FROM trades"), before) << c.name;
    } else {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
      EXPECT_EQ(column("t", "status"), "'open'") << c.name;
    }
  }
}

TEST_F(TradeInsertion, ACollidingIdIsRefusedAndTheStoredTradeKept) {
  // The stored trade is closed and so uses up no limit, which leaves the duplicate id as the cause
  // of the refusal. Its profit and reason would be lost if the insertion replaced rows.
  insert_trade("t", {{"mint", "'Old'"}, {"status", "'closed'"}, {"pnl", "0.7"}, {"close_reason", "'Stop Loss'"}});
  runtime::Status s = db_->insert_trade_with_limit_check(new_trade("t", "New"), 5);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "UNIQUE constraint failed: trades.id");
  EXPECT_EQ(value("SELECT mint || '|' || pnl || '|' || close_reason FROM trades WHERE id = 't'"),
            "'Old|0.7|Stop Loss'");
  // The write lock was given back.
  EXPECT_TRUE(db_->insert_trade_with_limit_check(new_trade("u", "New"), 5).ok());
}

// On a cache miss both columns are NULL, even though the record carries 99.0 and a signal. A
// cached token without a signal still supplies its score.
TEST_F(TradeInsertion, StoredColumns) {
  const struct {
    const char* name;
    std::optional<CachedToken> cached;
    const char* scores;  // score at buy | signal at buy
  } cases[] = {
      {"cache miss", std::nullopt, "NULL|NULL"},
      {"cached", cached_token(72.5, "bullish"), "72.5|bullish"},
      {"cached without signal", cached_token(40.0, std::nullopt), "40.0|NULL"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    std::map<std::string, CachedToken> tokens;
    if (c.cached) tokens.emplace("New", *c.cached);
    RegisteredTokenCache cache(std::move(tokens));
    ASSERT_TRUE(db_->insert_trade_with_limit_check(new_trade("t", "New"), 1).ok()) << c.name;
    EXPECT_EQ(value("SELECT quote(comprehensive_score_at_buy) || '|' || COALESCE(macd_signal_at_buy, 'NULL') FROM trades"),
              std::string("'") + c.scores + "'")
        << c.name;
  }
  // Reads the row left by the last case. A record without steps is stored as an empty JSON array
  // rather than NULL, and its unset sell price and close reason stay NULL.
  EXPECT_EQ(value("SELECT steps_json || '|' || auto || '|' || auto_sell_forbidden || '|' || signature || '|' || "
                  "open_date || '|' || quote(sell_price) || '|' || current_price || '|' || quote(close_reason) || "
                  "'|' || total_fees_sol || '|' || effective_buy_price FROM trades"),
            "'[]|1|0|SIM_1|1700000000000|NULL|0.0|NULL|0.001|1.1e-06'");
}

// With no configuration row there is no limit to compare against. The insertion must then fail
// instead of assuming a default, and store nothing.
TEST_F(TradeInsertion, WithoutTheGlobalRow) {
  run("DELETE FROM global_trading_config");
  runtime::Status s = db_->insert_trade_with_limit_check(new_trade("t", "New"), 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Query returned no rows");
  EXPECT_EQ(value("SELECT COUNT(*) FROM trades"), "0");
}

}  // namespace
}  // namespace quorvel::database
