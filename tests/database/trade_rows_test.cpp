/*
 * Stores trades whose cells hold chosen SQL literals and checks what the database makes of them
 * when it reads the rows back. get_trade_by_id fills in defaults for many odd cells, while
 * list_trades is stricter about some of them and leaves live figures out. The tables open a fresh
 * database per case, insert the row and compare one member or the error text. A cell that can't be
 * mapped fails the whole read.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

// Values in columns go into the row as SQL literals: NULL makes a null cell, 0.5 a number, and
// text needs single quotes of its own.
struct MappedCase {
  const char* name;
  Columns columns;
  const char* key;       // member of the record's value form
  const char* expected;  // its JSON text
};

class TradeRowMapping : public TradeDatabase {};

// The result is JSON text, so a string keeps its double quotes and expected must be written the
// same way. steps.size is no member of the value form and is answered from the record.
std::string member(const records::TradeRecord& trade, const std::string& key) {
  if (key == "steps.size") return std::to_string(trade.steps.size());
  return trade.to_value().at(key).dump();
}

// Damaged steps cost the trade its steps but not the read: one step with a repeated or missing
// status empties the list, while an unknown member is merely dropped. A null net_pnl falls back to
// pnl, and to 0.0 when both are null. Both prices fall back to 0.01, not to zero.
TEST_F(TradeRowMapping, GeneralMappingDefaults) {
  // Left without its closing brace so that a case can append one more member before closing the
  // object.
  const std::string pending =
      R"({"id":"s1","profit_pct_target":50,"sell_percentage":100,"status":"pending")";
  const MappedCase cases[] = {
      {"mode NULL", {{"take_profit_mode", "NULL"}}, "take_profit_mode", R"("sell_all")"},
      {"steps NULL", {{"steps_json", "NULL"}}, "steps.size", "0"},
      {"steps not JSON", {{"steps_json", "'not json'"}}, "steps.size", "0"},
      {"member repeated", {{"steps_json", "'[" + pending + R"(,"status":"executed"}]')"}}, "steps.size", "0"},
      {"status missing", {{"steps_json", R"('[{"id":"s1","profit_pct_target":50,"sell_percentage":100}]')"}},
       "steps.size", "0"},
      {"extra member dropped", {{"steps_json", "'[" + pending + R"(,"note":[1,2]}]')"}}, "steps.size", "1"},
      {"current price NULL", {{"current_price", "NULL"}}, "currentPrice", "0.01"},
      {"effective buy price NULL", {{"effective_buy_price", "NULL"}}, "effective_buy_price", "0.01"},
      {"net from pnl", {{"pnl", "0.5"}, {"net_pnl", "NULL"}}, "net_pnl", "0.5"},
      {"net and pnl NULL", {{"pnl", "NULL"}, {"net_pnl", "NULL"}}, "net_pnl", "0.0"},
      {"no score at sell", {{"comprehensive_score_at_sell", "NULL"}}, "comprehensive_score", "0.0"},
      {"no score at sell kept absent", {{"comprehensive_score_at_sell", "NULL"}}, "comprehensive_score_at_sell", "null"},
      {"score at sell", {{"comprehensive_score_at_sell", "72.5"}}, "comprehensive_score", "72.5"},
      {"signal at sell", {{"macd_signal_at_sell", "'bullish'"}, {"macd_signal_at_buy", "'bearish'"}}, "macd_signal",
       R"("bullish")"},
      {"final pnl text", {{"final_pnl", "'abc'"}}, "final_pnl", "null"},
      {"pnl text", {{"pnl", "'abc'"}}, "pnl", "0.0"},
      {"auto 2", {{"auto", "2"}}, "auto", "true"},
      {"never expanded", {}, "isExpanded", "false"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    auto trade = db_->get_trade_by_id("t");
    ASSERT_TRUE(trade.ok()) << c.name << ": " << trade.error();
    ASSERT_TRUE(trade->has_value()) << c.name;
    EXPECT_EQ(member(**trade, c.key), c.expected) << c.name;
  }
}

// The row named good is valid, yet one bad row beside it turns the whole call into an error. The
// message names the storage type SQLite reports and the column's zero-based index.
TEST_F(TradeRowMapping, StrictCellsFailTheWholeList) {
  const struct {
    const char* name;
    Columns columns;
    const char* error;
  } cases[] = {
      {"auto 0.5", {{"auto", "0.5"}}, "Invalid column type Real at index: 13, name: auto"},
      {"auto text", {{"auto", "'yes'"}}, "Invalid column type Text at index: 13, name: auto"},
      {"open date REAL", {{"open_date", "1.5"}}, "Invalid column type Real at index: 7, name: open_date"},
      {"sell price text", {{"sell_price", "'abc'"}}, "Invalid column type Text at index: 6, name: sell_price"},
      {"id NULL", {{"id", "NULL"}}, "Invalid column type Null at index: 0, name: id"},
      {"snapshot blob", {{"buy_snapshot", "X'01'"}}, "Invalid column type Blob at index: 20, name: buy_snapshot"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("good", {});
    insert_trade("bad", c.columns);
    auto trades = db_->get_all_open_trades();
    ASSERT_FALSE(trades.ok()) << c.name;
    EXPECT_EQ(trades.error(), c.error) << c.name;
  }
}

// Both rows are bad, and the reported cell tells which was mapped first. It is sell_price of the
// row dated 2000, so rows are read newest first and the first failure decides the error.
TEST_F(TradeRowMapping, FirstFailingRowGivesTheError) {
  insert_trade("older", {{"open_date", "1000"}, {"auto", "0.5"}});
  insert_trade("newer", {{"open_date", "2000"}, {"sell_price", "'abc'"}});
  auto trades = db_->get_all_open_trades();
  ASSERT_FALSE(trades.ok());
  EXPECT_EQ(trades.error(), "Invalid column type Text at index: 6, name: sell_price");
}

// The same cell can read differently here: a null current price gives 0.0 instead of 0.01, and a
// score at sell of 72.5 stays in its own member while comprehensive_score remains 0.0. A blob as
// fee breakdown reads as null instead of failing.
TEST_F(TradeRowMapping, ListMappingIsStricterAndCarriesNoLiveFigures) {
  const MappedCase cases[] = {
      {"current price NULL", {{"current_price", "NULL"}}, "currentPrice", "0.0"},
      {"steps NULL", {{"steps_json", "NULL"}}, "steps.size", "0"},
      {"steps not JSON", {{"steps_json", "'nonsense'"}}, "steps.size", "0"},
      {"net from pnl", {{"pnl", "0.5"}, {"net_pnl", "NULL"}}, "net_pnl", "0.5"},
      {"fee breakdown of another type", {{"buy_fees_breakdown", "X'01'"}}, "buy_fees_breakdown", "null"},
      {"fee breakdown text kept", {{"sell_fees_breakdown", R"('{"a":1}')"}}, "sell_fees_breakdown",
       R"("{\"a\":1}")"},
      {"close reason", {{"close_reason", "'Stop'"}}, "close_reason", R"("Stop")"},
      {"no live score", {{"comprehensive_score_at_sell", "72.5"}}, "comprehensive_score", "0.0"},
      {"no live signal", {{"macd_signal_at_sell", "'bullish'"}}, "macd_signal", "null"},
      {"score at sell kept", {{"comprehensive_score_at_sell", "72.5"}}, "comprehensive_score_at_sell", "72.5"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    auto trades = db_->list_trades();
    ASSERT_TRUE(trades.ok()) << c.name << ": " << trades.error();
    ASSERT_EQ(trades->size(), 1u) << c.name;
    EXPECT_EQ(member(trades->front(), c.key), c.expected) << c.name;
  }
}

// get_trade_by_id turns a null mode into sell_all and a text final_pnl into null; the list fails
// on both. Steps that are text but not JSON give an empty list, a blob is an error.
TEST_F(TradeRowMapping, ListMappingFailsOnNullOrMistypedRequiredCells) {
  const struct {
    const char* name;
    Columns columns;
    const char* error;
  } cases[] = {
      {"mode NULL", {{"take_profit_mode", "NULL"}}, "Invalid column type Null at index: 22, name: take_profit_mode"},
      {"original tokens NULL", {{"original_token_amount", "NULL"}},
       "Invalid column type Null at index: 23, name: original_token_amount"},
      {"steps a blob", {{"steps_json", "X'01'"}}, "Invalid column type Blob at index: 26, name: steps_json"},
      {"final pnl text", {{"final_pnl", "'abc'"}}, "Invalid column type Text at index: 30, name: final_pnl"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    auto trades = db_->list_trades();
    ASSERT_FALSE(trades.ok()) << c.name;
    EXPECT_EQ(trades.error(), c.error) << c.name;
  }
}

// Both raw responses are stored, so nullopt means the cache load left them out, not that the row
// lacks them.
TEST_F(TradeRowMapping, ThePartialCacheRowLeavesTheRawResponsesOut) {
  insert_trade("t", {{"buy_response_raw", "'{}'"}, {"sell_response_raw", "'{}'"}});
  auto cache = db_->load_trading_cache();
  ASSERT_TRUE(cache.ok()) << cache.error();
  ASSERT_EQ(cache->trades.count("t"), 1u);
  EXPECT_EQ(cache->trades.at("t").buy_response_raw, std::nullopt);
  EXPECT_EQ(cache->trades.at("t").sell_response_raw, std::nullopt);
  auto by_id = db_->get_trade_by_id("t");
  ASSERT_TRUE(by_id.ok() && by_id->has_value());
  EXPECT_EQ((*by_id)->buy_response_raw, "{}");
}

}  // namespace
}  // namespace quorvel::database
