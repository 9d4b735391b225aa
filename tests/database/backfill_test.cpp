/*
 * Checks that opening a database fills in the final results of trades that are already closed in
 * it. The tests open a new file once to create the tables, insert rows over a raw connection, open
 * the file again so that the backfill runs over those rows, and read the columns back with plain
 * SQL. The source of cached scores is set outside the database object, so the fixture installs a
 * fake one before each test and removes it afterwards.
 */
#include <map>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "database/token_cache_reads.hpp"
#include "support/db_files.hpp"
#include "fake_token_cache.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

class Backfill : public ::testing::Test {
 protected:
  void SetUp() override {
    // MintCached has a score and a signal, MintNoSignal a score alone, and other mints are unknown
    // to the cache, which gives the three outcomes a lookup can have.
    set_token_cache_reader(std::make_shared<FakeTokenCache>(std::map<std::string, CachedToken>{
        {"MintCached", cached_token(72.5, "bullish")}, {"MintNoSignal", cached_token(40.0, std::nullopt)}}));
  }
  void TearDown() override { set_token_cache_reader(nullptr); }
};

struct Case {
  const char* name;
  // Spliced into the INSERT as SQL text, so strings carry their own quotes and NULL stays a bare
  // word.
  const char* values;  // mint, status, buy, sell, amount, max change, image, close reason, final change, final pnl
  const char* expected;  // final change | final pnl | final max | max change | image | score | macd | reason
};

TEST_F(Backfill, FillsTheFinalResultsOfClosedTrades) {
  // For the first row the change is (0.0015 - 0.001) / 0.001 = 50 % and the pnl 0.1 * 50 % = 0.05.
  // The highest change becomes the larger of the stored one and the final change: 30 rises to 50,
  // 80 stays. A stored 5000 is left in its own column, but the final highest change falls back to
  // 40. A row whose change and pnl are both set is left alone, even with no close reason; with the
  // pnl missing, the stored change of 12 is computed anew.
  const Case cases[] = {
      {"example", "'MintA', 'closed', 0.001, 0.0015, 0.1, 30.0, NULL, NULL, NULL, NULL",
       "50.0|0.05|50.0|50.0|NULL|NULL|NULL|'Take Profit Completed'"},
      {"blank reason", "'MintA', 'closed', 0.001, 0.0015, 0.1, 30.0, NULL, '   ', NULL, NULL",
       "50.0|0.05|50.0|50.0|NULL|NULL|NULL|'Take Profit Completed'"},
      {"empty reason", "'MintA', 'closed', 0.001, 0.0015, 0.1, 30.0, NULL, '', NULL, NULL",
       "50.0|0.05|50.0|50.0|NULL|NULL|NULL|'Take Profit Completed'"},
      {"reason kept", "'MintA', 'closed', 0.001, 0.0015, 0.1, 80.0, 'img.png', 'Stop Loss', NULL, NULL",
       "50.0|0.05|80.0|80.0|'img.png'|NULL|NULL|'Stop Loss'"},
      {"implausible highest change", "'MintA', 'closed', 0.001, 0.0014, 0.1, 5000.0, NULL, 'x', NULL, NULL",
       "40.0|0.04|40.0|5000.0|NULL|NULL|NULL|'x'"},
      {"loss", "'MintA', 'closed', 0.002, 0.0014, 0.5, -20.0, NULL, 'x', NULL, NULL",
       "-30.0|-0.15|-20.0|-20.0|NULL|NULL|NULL|'x'"},
      {"buy price zero", "'MintA', 'closed', 0.0, 0.0015, 0.1, 0.0, NULL, 'x', NULL, NULL",
       "0.0|0.0|0.0|0.0|NULL|NULL|NULL|'x'"},
      {"only final pnl missing", "'MintA', 'closed', 0.001, 0.0015, 0.1, 0.0, NULL, 'x', 12.0, NULL",
       "50.0|0.05|50.0|50.0|NULL|NULL|NULL|'x'"},
      {"cached token", "'MintCached', 'closed', 0.001, 0.0015, 0.1, 0.0, NULL, 'x', NULL, NULL",
       "50.0|0.05|50.0|50.0|NULL|72.5|'bullish'|'x'"},
      {"cached without signal", "'MintNoSignal', 'closed', 0.001, 0.0015, 0.1, 0.0, NULL, 'x', NULL, NULL",
       "50.0|0.05|50.0|50.0|NULL|40.0|NULL|'x'"},
      {"no sell price", "'MintA', 'closed', 0.001, NULL, 0.1, 30.0, NULL, NULL, NULL, NULL",
       "NULL|NULL|NULL|30.0|NULL|NULL|NULL|NULL"},
      {"already filled", "'MintA', 'closed', 0.001, 0.0015, 0.1, 30.0, NULL, NULL, 1.0, 2.0",
       "1.0|2.0|NULL|30.0|NULL|NULL|NULL|NULL"},
      {"still open", "'MintA', 'open', 0.001, 0.0015, 0.1, 30.0, NULL, NULL, NULL, NULL",
       "NULL|NULL|NULL|30.0|NULL|NULL|NULL|NULL"},
      {"status compared exactly", "'MintA', 'Closed', 0.001, 0.0015, 0.1, 30.0, NULL, NULL, NULL, NULL",
       "NULL|NULL|NULL|30.0|NULL|NULL|NULL|NULL"},
  };
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  {
    auto db = raw_connection(path);
    for (const auto& c : cases) {
      // The case's name becomes the trade's id, by which the row is found again below.
      db.exec(std::string("INSERT INTO trades (id, symbol, name, open_date, mint, status, buy_price, sell_price, "
                          "amount_sol, max_change_pct, image, close_reason, final_change_pct, final_pnl) "
                          "VALUES ('") +
              c.name + "', 'S', 'N', 1, " + c.values + ")");
    }
  }
  // This second open does the work under test, on all the rows in one pass.
  ASSERT_TRUE(Database::open(path).ok());

  auto db = raw_connection(path);
  for (const auto& c : cases) {
    // In SQL, joining NULL to a text gives NULL, so each column goes through quote(), which also
    // tells the text 'NULL' from a missing value.
    SQLite::Statement q(db,
                        "SELECT quote(final_change_pct) || '|' || quote(final_pnl) || '|' || "
                        "quote(final_max_change_pct) || '|' || quote(max_change_pct) || '|' || "
                        "quote(token_image_url) || '|' || quote(comprehensive_score_at_sell) || '|' || "
                        "quote(macd_signal_at_sell) || '|' || quote(close_reason) FROM trades WHERE id = ?1");
    q.bind(1, c.name);
    ASSERT_TRUE(q.executeStep()) << c.name;
    EXPECT_EQ(q.getColumn(0).getString(), c.expected) << c.name;
  }
}

// A buy price of zero cannot be divided by, so the stored change of 35 becomes the final one and
// also lifts the highest change from 10 to 35. With no stored change either, the result is 0.0.
TEST_F(Backfill, WithoutABuyPriceTheStoredChangeStands) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  raw_connection(path).exec(
      "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, sell_price, open_date, status, change_pct, "
      "max_change_pct) VALUES ('zero-buy', 'M', 'S', 'N', 0.1, 0.0, 0.0015, 1, 'closed', 35.0, 10.0), "
      "('no-change', 'M', 'S', 'N', 0.1, 0.0, 0.0015, 1, 'closed', NULL, 0.0)");
  ASSERT_TRUE(Database::open(path).ok());
  auto raw = raw_connection(path);
  EXPECT_EQ(quoted(raw, "SELECT final_change_pct || '|' || final_pnl || '|' || final_max_change_pct || '|' || "
                        "max_change_pct FROM trades WHERE id = 'zero-buy'"),
            "'35.0|0.0|35.0|35.0'");
  EXPECT_EQ(quoted(raw, "SELECT final_change_pct FROM trades WHERE id = 'no-change'"), "0.0");
}

TEST_F(Backfill, UnreadableClosedTradeIsLoggedAndSkipped) {
  const auto path = fresh_db_path();
  ASSERT_TRUE(Database::open(path).ok());
  // SQLite keeps 'abc' as text in the price column, so the row can be written but not read back as
  // a number. The open must still succeed and go on to the good row.
  raw_connection(path).exec(
      "INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, sell_price, open_date, status) VALUES "
      "('bad', 'M', 'S', 'N', 0.1, 'abc', 0.2, 1, 'closed'), "
      "('good', 'M', 'S', 'N', 0.1, 0.001, 0.0015, 1, 'closed')");
  quorvel::testing::LogCapture log;
  auto db = Database::open(path);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_TRUE(log.contains("[BACKFILL] Skipping closed trade bad: Invalid column type Text at index: 1, name: buy_price"));
  auto raw = raw_connection(path);
  EXPECT_EQ(quoted(raw, "SELECT final_pnl FROM trades WHERE id = 'bad'"), "NULL");
  EXPECT_EQ(quoted(raw, "SELECT final_pnl FROM trades WHERE id = 'good'"), "0.05");
}

}  // namespace
}  // namespace quorvel::database
