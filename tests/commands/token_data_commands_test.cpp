/*
 * Checks the read-only token commands, which answer from rows the tests insert into the fixture's
 * database: token lists, recent trades, metadata, and the two kinds of chart. Each test fills the
 * tables, calls a command by name with JSON arguments and compares the answer, either as parsed
 * values or as raw text where the order of keys matters. Times are given relative to kNow where
 * the age of a trade matters. The tests also pin how absent, null, zero and badly typed arguments
 * are told apart.
 */
#include <gmock/gmock.h>

#include "cache/token_sources.hpp"
#include "trade_data_fixture.hpp"

namespace quorvel::commands::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// The price 123.5 is exact in binary, so the tests can compare it with plain equality.
class FixedSolPrice final : public cache::SolPriceSource {
 public:
  runtime::Task<double> sol_usd_price() const override { co_return 123.5; }
};

class TokenDataCommands : public TradeDataCommandsTest {
 protected:
  // Keeps the order of the rows, so it serves for checks of sorting too. It throws if the answer
  // has no "ok" or if a value is not a string.
  static std::vector<std::string> values_of(const json& answer, const char* key) {
    std::vector<std::string> values;
    for (const json& row : answer.at("ok")) values.push_back(row.at(key).get<std::string>());
    return values;
  }
  // Trades of `mint` a minute apart from kNow - count minutes on, closing at
  // 1, 2, 3, ...
  void insert_minutes(const std::string& mint, int count) const {
    // One transaction around all inserts spares a commit per row, which matters for the 5,001 rows
    // of the largest test. The mint is pasted into the SQL as it stands, so it must not contain a
    // quote.
    std::string statements = "BEGIN;";
    // With a count of 3, the first trade has price 1 at kNow minus three minutes and the last has
    // price 3 at kNow minus one minute. The index in the signature keeps the signatures of one
    // mint distinct.
    for (int i = 0; i < count; ++i) {
      statements += fmt::format(
          "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
          "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) VALUES "
          "('{0}-{1}', '{0}', 'Trader', 'buy', 10.0, 0.5, 1.0, 1.0, {2}, 30.0, 'pump', {3});",
          mint, i, i + 1, kNow - (count - i) * kMinuteMs);
    }
    sql(statements + "COMMIT;");
  }
};

TEST_F(TokenDataCommands, TokensByMintsKeepTheListsOrderWithTheFixedFigures) {
  EXPECT_EQ(call("get_tokens_by_mints", {{"mints", json::array()}}), ok(json::array()));
  app::App app;
  app.db_pool = pool;
  app.sol_price = std::make_shared<FixedSolPrice>();
  // The app is moved into the mutex, so its pool and price source have to be set before this line.
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  // The last two arguments are pieces of SQL, extra columns and their values, and must match in
  // number and order.
  insert_metadata("MintA", ", symbol, name, image, twitter", ", 'AAA', 'Alpha', 'https://img/a', '@a'");
  insert_metadata("MintB");
  insert_transaction("sig-a", "MintA", "buy", 2.0, 1.0, kNow - 1000);

  // The unknown mint is dropped without an error, while the repeated one is answered twice.
  const json answer = call("get_tokens_by_mints", {{"mints", {"MintB", "Unknown", "MintA", "MintB"}}});
  EXPECT_THAT(values_of(answer, "mint"), ElementsAre("MintB", "MintA", "MintB"));
  const json& bare = answer.at("ok")[0];
  // Pins the number of fields, so adding or removing one in the answer has to be matched here.
  EXPECT_EQ(bare.size(), 70u);
  EXPECT_EQ(bare.at("symbol"), "UNK");
  EXPECT_EQ(bare.at("name"), "Unknown");
  EXPECT_EQ(bare.at("image"), "");
  // Unlike the image, which falls back to an empty string, a missing twitter stays null.
  EXPECT_EQ(bare.at("twitter"), nullptr);
  const json& named = answer.at("ok")[1];
  EXPECT_EQ(named.at("symbol"), "AAA");
  EXPECT_EQ(named.at("twitter"), "@a");
  // The stored trade does not count: the figures are those of metadata alone.
  for (const json& token : answer.at("ok")) {
    EXPECT_EQ(token.at("risk_level"), "medium");
    EXPECT_EQ(token.at("transaction_count"), 0);
    EXPECT_EQ(token.at("sol_usd_price"), 123.5);
    // The stored trade is a second older than kNow, so this would differ if trades were consulted.
    EXPECT_EQ(token.at("last_transaction"), kNow);
    EXPECT_EQ(token.at("top_wallet_ratio"), 15.0);
    EXPECT_EQ(token.at("last_activity_formatted"), "now");
  }
  EXPECT_THAT(text("get_tokens_by_mints", {{"mints", {"MintB"}}}), StartsWith(R"([{"mint":"MintB","transaction_count":0,)"));

  EXPECT_EQ(call("get_tokens_by_mints", {{"mints", "MintA"}}),
            err("invalid args `mints` for command `get_tokens_by_mints`: invalid type: string \"MintA\", expected a "
                "sequence"));
  // One element of the wrong type refuses the whole list, even though the first mint is valid.
  EXPECT_EQ(call("get_tokens_by_mints", {{"mints", {"MintA", 5}}}),
            err("invalid args `mints` for command `get_tokens_by_mints`: invalid type: integer `5`, expected a string"));
}

TEST_F(TokenDataCommands, RecentTransactionsNewestFirstWithTheirDisplayTexts) {
  EXPECT_EQ(call("get_recent_transactions"), ok(json::array()));
  // Timestamps run from 1000 to 1011, so sig-11 is the newest of the twelve, and the trade at 5000
  // is newer still. That makes 13 rows, enough to tell the default limit of 10 from no limit.
  for (int i = 0; i < 12; ++i) insert_transaction(fmt::format("sig-{:02}", i), "MintA", "buy", 1.0, 0.1, 1000 + i);
  insert_transaction("shown", "MintB", "sell", 0.000000028, 1.5, 5000, 12345.678);

  const json ten = call("get_recent_transactions");
  ASSERT_EQ(ten.at("ok").size(), 10u);
  EXPECT_EQ(ten.at("ok")[0].at("signature"), "shown");
  EXPECT_EQ(ten.at("ok")[1].at("signature"), "sig-11");
  // Zero is a real limit and gives no rows, whereas null means the default of 10, the same as
  // leaving the argument out.
  EXPECT_EQ(call("get_recent_transactions", {{"limit", 0}}), ok(json::array()));
  EXPECT_EQ(call("get_recent_transactions", {{"limit", nullptr}}).at("ok").size(), 10u);
  EXPECT_EQ(call("get_recent_transactions", {{"limit", 100}}).at("ok").size(), 13u);

  const json& shown = ten.at("ok")[0];
  EXPECT_EQ(shown.size(), 23u);
  // Such a small price must be written out in decimals and not in exponent form.
  EXPECT_EQ(shown.at("price_formatted"), "0.000000028 SOL");
  EXPECT_EQ(shown.at("sol_amount_formatted"), "1.5000");
  // The amount is rounded to two decimals, from 12345.678 to 12345.68, while the SOL amount above
  // keeps four.
  EXPECT_EQ(shown.at("token_amount_formatted"), "12345.68");
  EXPECT_EQ(shown.at("time_formatted"), "now");
  EXPECT_EQ(shown.at("timestamp_ms"), 5000);
  EXPECT_EQ(shown.at("block"), nullptr);
  EXPECT_THAT(text("get_recent_transactions", {{"limit", 1}}),
              StartsWith(R"([{"signature":"shown","mint":"MintB","trader_public_key":"Trader","tx_type":"sell",)"));

  // The value 12.0 is refused although it is whole, because JSON holds it as a floating-point
  // number.
  for (const json& limit : {json(-1), json(2.5), json(12.0), json("5")}) {
    const json refused = call("get_recent_transactions", {{"limit", limit}});
    ASSERT_TRUE(refused.contains("err")) << limit;
    EXPECT_THAT(refused.at("err").get<std::string>(),
                StartsWith("invalid args `limit` for command `get_recent_transactions`: "));
  }
}

TEST_F(TokenDataCommands, TransactionsOfOneMintSortOnlyDescendingForDesc) {
  insert_transaction("old", "MintA", "buy", 1.0, 0.1, 1000);
  insert_transaction("new", "MintA", "sell", 1.0, 0.1, 3000);
  insert_transaction("middle", "MintA", "buy", 1.0, 0.1, 2000);
  // Its time lies between two MintA trades, so a missing filter on the mint would show up in the
  // middle of the lists.
  insert_transaction("elsewhere", "MintB", "buy", 1.0, 0.1, 2500);
  struct Case {
    json args;
    std::vector<std::string> signatures;
  };
  const std::vector<std::string> newest{"new", "middle", "old"};
  const std::vector<std::string> oldest{"old", "middle", "new"};
  // An absent or null sortOrder means newest first, and so does the misspelt sort_order, which is
  // ignored. Any other text than exactly "desc" sorts oldest first, including "DESC" and the empty
  // string. Sorting comes before the limit: two rows ascending are "old" and "middle". The mint
  // with a quote must give an empty list, not an SQL error.
  const Case cases[] = {
      {{{"mint", "MintA"}, {"limit", 10}}, newest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sortOrder", nullptr}}, newest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sortOrder", "desc"}}, newest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sort_order", "asc"}}, newest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sortOrder", "asc"}}, oldest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sortOrder", "DESC"}}, oldest},
      {{{"mint", "MintA"}, {"limit", 10}, {"sortOrder", ""}}, oldest},
      {{{"mint", "MintA"}, {"limit", 2}, {"sortOrder", "asc"}}, {"old", "middle"}},
      {{{"mint", "MintA"}, {"limit", 0}}, {}},
      {{{"mint", "O'Brien"}, {"limit", 10}}, {}},
  };
  for (const Case& c : cases) {
    const json answer = call("get_recent_transactions_by_mint", c.args);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(values_of(answer, "signature"), c.signatures) << c.args;
  }
  // Here the limit is required, while get_recent_transactions has a default for it.
  EXPECT_EQ(call("get_recent_transactions_by_mint", {{"mint", "MintA"}}),
            err("invalid args `limit` for command `get_recent_transactions_by_mint`: command "
                "get_recent_transactions_by_mint missing required key limit"));
}

TEST_F(TokenDataCommands, MetadataIsTheRowInItsOrderOrNull) {
  EXPECT_EQ(call("get_token_metadata", {{"mint", "MintA"}}), ok(nullptr));
  // The doubled quote is SQL's way of writing one, so the stored mint is O'Brien. The columns left
  // out show what the answer gives for them: null for most, but 0 for bundle_count and false for
  // mayhem_mode.
  sql("INSERT INTO tokens_metadata (mint, symbol, uri, fetched_at, decimals) VALUES ('O''Brien', 'OB', 'u', 7, 6)");
  EXPECT_EQ(text("get_token_metadata", {{"mint", "O'Brien"}}),
            R"({"mint":"O'Brien","name":null,"symbol":"OB","image":null,"description":null,"created_on":null,)"
            R"("twitter":null,"telegram":null,"website":null,"uri":"u","fetched_at":7,"creation_block":null,)"
            R"("bundle_count":0,"decimals":6,"mayhem_mode":false,"total_supply":null,)"
            R"("initial_bonding_curve_supply":null,"dev_initial_buy":null,"initial_price":null,"dev_address":null})");
  // Part of a mint finds nothing, and its lone quote does not break the query.
  EXPECT_EQ(call("get_token_metadata", {{"mint", "O'"}}), ok(nullptr));
}

TEST_F(TokenDataCommands, ChartTimeFrameIsParsedAndAnsweredInSeconds) {
  insert_minutes("MintA", 3);
  struct Case {
    const char* timeframe;
    const char* answered;
    std::size_t candles;
  };
  // Spaces and upper case are accepted, "5mm" reads as five minutes, and text that cannot be
  // parsed falls back to one minute. Zero seconds is kept as given and yields no candles, yet the
  // stats still count all three trades.
  const Case cases[] = {
      {"1m", "60s", 3}, {" 1H ", "3600s", 1}, {"5mm", "300s", 1}, {"abc", "60s", 3}, {"0s", "0s", 0},
  };
  for (const Case& c : cases) {
    const json chart = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", c.timeframe}}).at("ok");
    EXPECT_EQ(chart.at("timeframe"), c.answered) << c.timeframe;
    EXPECT_EQ(chart.at("data").size(), c.candles) << c.timeframe;
    EXPECT_EQ(chart.at("stats").at("total_transactions"), 3) << c.timeframe;
  }
  // Three candles are too few for an RSI, whose first value comes with the fifteenth candle.
  EXPECT_EQ(log.count("Calculated RSI for"), 0u);
  // The log repeats the time frame as it was requested, spaces included, hence the two blanks
  // before 1H.
  EXPECT_TRUE(log.contains("📊 [get_chart_data] Requested timeframe:  1H , Parsed: 3600s, Candles: 1"));

  const json chart = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}}).at("ok");
  EXPECT_EQ(chart.at("data")[0].at("close"), 1.0);
  EXPECT_EQ(chart.at("data")[2].at("close"), 3.0);
  EXPECT_EQ(chart.at("stats").at("current_price"), 3.0);
}

TEST_F(TokenDataCommands, ChartLimitKeepsTheNewestCandlesWithRsiFromTheEarlierOnes) {
  insert_minutes("MintA", 300);
  const json all = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}}).at("ok").at("data");
  ASSERT_EQ(all.size(), 300u);
  // The RSI needs 14 price changes, so candles 0 to 13 have none and candle 14 has the first.
  // Prices here only rise, and without losses the RSI is 100.
  EXPECT_EQ(all[13].at("rsi_value"), nullptr);
  EXPECT_EQ(all[14].at("rsi_value"), 100.0);

  const json last = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}, {"limit", 50}}).at("ok");
  ASSERT_EQ(last.at("data").size(), 50u);
  // Candle 250 is the first of the last 50 out of 300. Comparing whole candles includes the RSI:
  // were it computed after the cut, this one would be null.
  EXPECT_EQ(last.at("data")[0], all[250]);
  EXPECT_EQ(last.at("data")[49], all[299]);
  // The limit trims the candles only, and the stats still cover all 300 trades.
  EXPECT_EQ(last.at("stats").at("total_transactions"), 300);
  struct Case {
    json limit;
    std::size_t candles;
  };
  for (const Case& c : {Case{0, 0}, Case{10'000, 300}, Case{nullptr, 300}}) {
    EXPECT_EQ(call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}, {"limit", c.limit}})
                  .at("ok").at("data").size(),
              c.candles) << c.limit;
  }
  for (const json& limit : {json(-1), json(2.5)}) {
    const json refused = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}, {"limit", limit}});
    ASSERT_TRUE(refused.contains("err")) << limit;
    EXPECT_THAT(refused.at("err").get<std::string>(), StartsWith("invalid args `limit` for command `get_chart_data`: "));
  }
  EXPECT_EQ(call("get_chart_data", {{"mint", "MintA"}}),
            err("invalid args `timeframe` for command `get_chart_data`: command get_chart_data missing required key "
                "timeframe"));
}

TEST_F(TokenDataCommands, ChartsReadOnlyTheNewestFiveThousandTrades) {
  // One trade more than the cap: the one with price 1 falls out, so the oldest left has price 2.
  // Unlike the candle limit, this cap also lowers the transaction count in the stats.
  insert_minutes("MintA", 5'001);
  const json chart = call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}}).at("ok");
  ASSERT_EQ(chart.at("data").size(), 5'000u);
  EXPECT_EQ(chart.at("data")[0].at("close"), 2.0) << "the oldest trade is left out";
  EXPECT_EQ(chart.at("stats").at("total_transactions"), 5'000);
  const json live = call("get_live_chart_data", {{"mint", "MintA"}}).at("ok");
  ASSERT_EQ(live.at("data").size(), 5'000u);
  // The live chart runs newest first, so its oldest point is at the back, where the candle chart
  // has it in front.
  EXPECT_EQ(live.at("data").back().at("price"), 2.0);
}

TEST_F(TokenDataCommands, LiveChartIsNewestFirstAndSkipsWhatIsNoTrade) {
  const json empty = call("get_live_chart_data", {{"mint", "MintA"}}).at("ok");
  EXPECT_EQ(empty, json({{"mint", "MintA"},
                         {"data", json::array()},
                         {"stats",
                          {{"current_price", 0.0},
                           {"market_cap", 0.0},
                           {"price_change_1h", 0.0},
                           {"price_change_total", 0.0},
                           {"volume_24h", 0.0},
                           {"total_transactions", 0},
                           {"buy_count", 0},
                           {"sell_count", 0}}}}));
  // The price of 9 would stand out in either chart if a creation were taken for a trade.
  insert_transaction("create", "MintA", "create", 9.0, 0.0, kNow - 3 * kMinuteMs);
  EXPECT_EQ(call("get_live_chart_data", {{"mint", "MintA"}}).at("ok").at("data"), json::array());
  EXPECT_EQ(call("get_chart_data", {{"mint", "MintA"}, {"timeframe", "1m"}}).at("ok").at("data"), json::array());

  insert_transaction("buy", "MintA", "buy", 1.0, 0.5, kNow - 2 * kMinuteMs);
  // The SOL amount is negative to show that volume uses its size: 0.5 and 0.25 add up to 0.75.
  insert_transaction("sell", "MintA", "sell", 2.0, -0.25, kNow - kMinuteMs);
  // The change from 1 to 2 is 100 percent, so the creation's price of 9 is not the starting point.
  // The total of 3 does count the creation, though it is neither a buy nor a sell. Doubled braces
  // are fmt's escape for single ones.
  EXPECT_EQ(text("get_live_chart_data", {{"mint", "MintA"}}),
            fmt::format(R"({{"mint":"MintA","data":[{{"timestamp":{},"price":2.0,"volume":0.25}},)"
                        R"({{"timestamp":{},"price":1.0,"volume":0.5}}],)"
                        R"("stats":{{"current_price":2.0,"market_cap":30.0,"price_change_1h":100.0,)"
                        R"("price_change_total":100.0,"volume_24h":0.75,"total_transactions":3,"buy_count":1,)"
                        R"("sell_count":1}}}})",
                        kNow - kMinuteMs, kNow - 2 * kMinuteMs));
}

}  // namespace
}  // namespace quorvel::commands::testing
