/*
 * Checks how selling one take-profit step changes a trade: its token count, profit figures, step
 * list, fees and, on closing, its snapshot. Each test inserts a trade whose columns are SQL
 * literals, calls execute_take_profit_step and reads the row back as one joined string or as JSON.
 * Tokens sold are not passed in; they follow from the SOL received divided by the sale price. A
 * trade goes from open to partial and then to closed, and once closed it accepts no further sale.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "fake_token_cache.hpp"
#include "support/log_capture.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::HasSubstr;

// A step of a stored list; an executed one with the tokens it sold.
std::string step(const std::string& id, const std::string& status, double tokens = 0, double pnl = 0) {
  std::string s = R"({"id":")" + id + R"(","profit_pct_target":50,"sell_percentage":50,"status":")" + status + "\"";
  // std::to_string writes six decimals, so 50 is stored as 50.000000. A pending step has neither
  // key.
  if (status == "executed") s += ",\"sell_token_amount\":" + std::to_string(tokens) + ",\"step_pnl\":" + std::to_string(pnl);
  return s + "}";
}

std::string steps(const std::vector<std::string>& list) {
  std::string s = "'[";
  for (std::size_t i = 0; i < list.size(); ++i) s += (i ? "," : "") + list[i];
  return s + "]'";
}

// Buy price 0.5, 50 SOL, 100 tokens held, no highest change yet.
Columns position(const std::string& steps_literal) {
  // The values are SQL literals, so text carries its own quotes and steps_literal may also be NULL
  // or a blob.
  return {{"buy_price", "0.5"},
          {"amount_sol", "50.0"},
          {"original_token_amount", "100.0"},
          {"remaining_token_amount", "100.0"},
          {"max_change_pct", "0.0"},
          {"take_profit_mode", "'partial_steps'"},
          {"steps_json", steps_literal}};
}

class TakeProfitSale : public TradeDatabase {
 protected:
  // In SQL, || with a NULL operand gives NULL, so a NULL in any column but the last, which
  // COALESCE covers, would blank the whole string.
  std::string figures(const std::string& id) {
    return value(
        "SELECT status || '|' || remaining_token_amount || '|' || total_sold_sol || '|' || realized_pnl || '|' || "
        "pnl || '|' || change_pct || '|' || max_change_pct || '|' || COALESCE(original_token_amount, 'NULL') "
        "FROM trades WHERE id = '" + id + "'");
  }
  nlohmann::json stored_steps(const std::string& id) { return json_column(id, "steps_json"); }
  nlohmann::json stored_snapshot(const std::string& id) { return json_column(id, "sell_snapshot"); }
};

TEST_F(TakeProfitSale, TwoStepsGoPartialThenClosed) {
  insert_trade("t", position(steps({step("s1", "pending"), step("s2", "pending")})));
  quorvel::testing::LogCapture log;

  // 50 SOL at price 1.0 is 50 tokens, which cost 25, so 25 is realised. The other 50 tokens are
  // worth 50 against a cost of 25, which brings pnl to 50. The price change from 0.5 to 1.0 is 100
  // percent.
  ASSERT_TRUE(db_->execute_take_profit_step("t", "s1", 1.0, 50.0, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(figures("t"), "'partial|50.0|50.0|25.0|50.0|100.0|100.0|100.0'");
  const auto first = stored_steps("t")[0];
  EXPECT_EQ(first["status"], "executed");
  EXPECT_EQ(first["sell_token_amount"], 50.0);
  EXPECT_EQ(first["step_pnl"], 25.0);
  EXPECT_EQ(first["step_pnl_pct"], 100.0);
  EXPECT_TRUE(first["executed_at"].is_number_integer());
  EXPECT_EQ(stored_steps("t")[1]["status"], "pending");
  EXPECT_TRUE(log.contains("[TAKE-PROFIT] Trade closure analysis for t: remaining_tokens=50.000000, "
                           "no_tokens_left=false, all_steps_executed=1/2, sold_ratio=50.00%, "
                           "sold_significant_amount=false"));
  EXPECT_TRUE(log.contains("[TAKE-PROFIT] Trade t remains partial - 50 tokens remaining, 1/2 steps executed"));

  // 100 SOL at 2.0 is the other 50 tokens, adding 75 for a realised 100. sell_price is the
  // average, 150 SOL / 100 tokens = 1.5, and change_pct follows it: (1.5 - 0.5) / 0.5 = 200
  // percent. max_change_pct and the final_change_pct column use the last sale price, giving 300,
  // while the snapshot's final_change_pct is 200.
  ASSERT_TRUE(db_->execute_take_profit_step("t", "s2", 2.0, 100.0, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(figures("t"), "'closed|0.0|150.0|100.0|100.0|200.0|300.0|100.0'");
  EXPECT_EQ(value("SELECT sell_price || '|' || current_price || '|' || final_pnl || '|' || final_change_pct || "
                  "'|' || final_max_change_pct || '|' || close_reason || '|' || quote(sell_response_raw) "
                  "FROM trades WHERE id = 't'"),
            "'1.5|1.5|100.0|300.0|300.0|Take Profit Completed|NULL'");
  auto snapshot = stored_snapshot("t");
  // The time differs on each run, so it is checked against close_date and removed before the exact
  // comparison.
  EXPECT_EQ(snapshot["timestamp"].dump(), column("t", "close_date"));
  snapshot.erase("timestamp");
  EXPECT_EQ(snapshot.dump(),
            R"({"cache_data":null,"price":1.5,"trade_summary":{"close_reason":"Take Profit Completed",)"
            R"("final_change_pct":200.0,"final_pnl":100.0,"total_sol_received":150.0,"total_steps_executed":2,)"
            R"("total_tokens_sold":100.0}})");
  EXPECT_TRUE(log.contains("[TAKE-PROFIT] Trade t closed after completing all steps"));
}

// The closing step leaves the net result: the profit less the buy's fee and
// the fees of the steps' sales.
TEST_F(TakeProfitSale, TheClosingStepNetsTheFeesOut) {
  Columns columns = position(steps({step("s1", "pending"), step("s2", "pending")}));
  // Quarters and eighths are exact in binary, so the sums can be compared as text: 0.25 + 0.125 +
  // 0.125 = 0.5, and 100 - 0.5 = 99.5.
  columns["total_fees_sol"] = "0.25";
  insert_trade("t", columns);
  ASSERT_TRUE(db_->execute_take_profit_step("t", "s1", 1.0, 50.0, std::nullopt, 0.125).ok());
  EXPECT_EQ(column("t", "net_pnl"), "0.0") << "an open trade has no net result yet";
  ASSERT_TRUE(db_->execute_take_profit_step("t", "s2", 2.0, 100.0, std::nullopt, 0.125).ok());
  EXPECT_EQ(value("SELECT pnl || '|' || total_fees_sol || '|' || net_pnl FROM trades WHERE id = 't'"),
            "'100.0|0.5|99.5'");
}

// These calls succeed without touching the row. Selling an executed step again is therefore
// harmless to the totals, and the status is matched case-sensitively, so "Pending" does not count
// as pending.
TEST_F(TakeProfitSale, SalesThatWriteNothing) {
  const struct {
    const char* name;
    Columns columns;
    const char* step_id;
    double price;
    double sol;
  } cases[] = {
      {"sale price 0", position(steps({step("s1", "pending")})), "s1", 0.0, 50.0},
      {"sale price NaN", position(steps({step("s1", "pending")})), "s1", std::nan(""), 50.0},
      {"negative SOL", position(steps({step("s1", "pending")})), "s1", 1.0, -5.0},
      {"step already executed", position(steps({step("s1", "executed", 50, 25), step("s2", "pending")})), "s1", 1.0,
       50.0},
      {"Pending with a capital", position(steps({R"({"id":"s1","profit_pct_target":50,"sell_percentage":50,)"
                                                 R"("status":"Pending"})"})),
       "s1", 1.0, 50.0},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    auto raw = raw_connection(path_);
    const auto before = all_rows(raw);
    // A response and a fee are passed so that writing either of them alone would also show up in
    // the row comparison.
    runtime::Status s = db_->execute_take_profit_step("t", c.step_id, c.price, c.sol, "{}", 0.002);
    EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(all_rows(raw), before) << c.name;
  }
}

TEST_F(TakeProfitSale, ASaleAfterTheCloseChangesNothing) {
  // s2 is still pending, so nothing but the trade's closed status can stop this sale.
  Columns columns = position(steps({step("s1", "executed", 50, 25), step("s2", "pending")}));
  columns["status"] = "'closed'";
  columns["close_date"] = "5000";
  insert_trade("t", columns);
  auto raw = raw_connection(path_);
  const auto before = all_rows(raw);
  EXPECT_TRUE(db_->execute_take_profit_step("t", "s2", 2.0, 100.0, "{}", 0.002).ok());
  EXPECT_EQ(all_rows(raw), before);
}

// A NULL or unparsable list is treated as empty, so the step is simply not found. A blob fails
// earlier, when the column is read, and the error names the query's expression. An unknown trade
// fails on the row itself.
TEST_F(TakeProfitSale, Failures) {
  const struct {
    const char* name;
    std::string steps_literal;
    const char* step_id;
    const char* error;
  } cases[] = {
      {"steps NULL", "NULL", "s1", "Invalid path: Step not found"},
      {"no steps", "'[]'", "s1", "Invalid path: Step not found"},
      {"steps not JSON", "'not json'", "s1", "Invalid path: Step not found"},
      {"unknown step", steps({step("s1", "pending")}), "s9", "Invalid path: Step not found"},
      {"steps a blob", "X'01'", "s1", "Invalid column type Blob at index: 0, name: COALESCE(steps_json, '[]')"},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", position(c.steps_literal));
    runtime::Status s = db_->execute_take_profit_step("t", c.step_id, 1.0, 50.0, std::nullopt, std::nullopt);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
  runtime::Status missing = db_->execute_take_profit_step("none", "s1", 1.0, 50.0, std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

TEST_F(TakeProfitSale, RemainingTokensAndTheDecision) {
  const struct {
    const char* name;
    Columns columns;
    double price;
    double sol;
    const char* figures;  // status | remaining | sold SOL | realised | pnl | change | max change | original
  } cases[] = {
      {"starting from the remaining tokens",
       [] {
         // With no original amount the 80 remaining tokens become the starting point. The buy's 50
         // SOL is spread over them, so the 30 left cost 18.75, and pnl is 25 + (30 - 18.75) =
         // 36.25.
         auto c = position(steps({step("s1", "pending"), step("s2", "pending")}));
         c["original_token_amount"] = "0.0";
         c["remaining_token_amount"] = "80.0";
         return c;
       }(),
       1.0, 50.0, "'partial|30.0|50.0|25.0|36.25|100.0|100.0|80.0'"},
      {"starting from the buy",
       [] {
         // With both amounts 0 the start is computed from the buy: 50 SOL / 0.5 = 100 tokens.
         auto c = position(steps({step("s1", "pending"), step("s2", "pending")}));
         c["original_token_amount"] = "0.0";
         c["remaining_token_amount"] = "0.0";
         return c;
       }(),
       1.0, 50.0, "'partial|50.0|50.0|25.0|50.0|100.0|100.0|100.0'"},
      {"0.0005 left closes with a step pending", position(steps({step("s1", "pending"), step("s2", "pending")})), 1.0,
       99.9995, "'closed|0.000500000000002387|99.9995|49.99975|49.99975|100.0|100.0|100.0'"},
      {"more sold than held", position(steps({step("s1", "pending"), step("s2", "pending")})), 1.0, 150.0,
       "'closed|0.0|150.0|75.0|75.0|100.0|100.0|100.0'"},
      {"last step leaves 10", position(steps({step("s1", "executed", 40, 20), step("s2", "pending")})), 1.0, 50.0,
       "'closed|10.0|50.0|45.0|45.0|11.1111111111111|100.0|100.0'"},
      {"85 percent sold, a step pending", position(steps({step("s1", "pending"), step("s2", "pending")})), 1.0, 85.0,
       "'partial|15.0|85.0|42.5|50.0|100.0|100.0|100.0'"},
      {"buy price 0",
       [] {
         // The tokens sold cost nothing at price 0, so all 50 SOL is realised. Those left still
         // carry their share of amount_sol, 25, hence 50 + (50 - 25) = 75. The change is 0 instead
         // of a division by zero.
         auto c = position(steps({step("s1", "pending"), step("s2", "pending")}));
         c["buy_price"] = "0.0";
         return c;
       }(),
       1.0, 50.0, "'partial|50.0|50.0|50.0|75.0|0.0|0.0|100.0'"},
  };
  // Closing depends on tokens left or steps left. A remainder of 0.0005 counts as none and closes
  // the trade although s1 is pending; selling 150 of 100 tokens leaves 0, not -50. With 85 percent
  // sold, 15 tokens and a pending step keep the trade partial, even though the log calls the
  // amount significant.
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    quorvel::testing::LogCapture log;
    // In "last step leaves 10" the remainder comes from the executed steps, 100 - 40 - 50, not
    // from the stored 100. All steps being done closes the trade, and the change is 50 SOL / 90
    // tokens = 0.5556 against 0.5, or 11.1 percent.
    ASSERT_TRUE(db_->execute_take_profit_step("t", "s2", c.price, c.sol, std::nullopt, std::nullopt).ok()) << c.name;
    EXPECT_EQ(figures("t"), c.figures) << c.name;
    if (std::string(c.name) == "85 percent sold, a step pending") {
      EXPECT_TRUE(log.contains("sold_ratio=85.00%, sold_significant_amount=true")) << c.name;
    }
  }
}

TEST_F(TakeProfitSale, StepFiguresAtABuyPriceOfZero) {
  Columns columns = position(steps({step("s1", "pending"), step("s2", "pending")}));
  columns["buy_price"] = "0.0";
  insert_trade("t", columns);
  ASSERT_TRUE(db_->execute_take_profit_step("t", "s1", 1.0, 50.0, std::nullopt, std::nullopt).ok());
  const auto sold = stored_steps("t")[0];
  // With no cost the whole proceeds are profit, but a percentage of a zero cost is undefined and
  // is stored as 0.
  EXPECT_EQ(sold["step_pnl"], 50.0);
  EXPECT_EQ(sold["step_pnl_pct"], 0.0);
}

TEST_F(TakeProfitSale, FeesRawResponsesAndTheStoredReason) {
  Columns columns = position(steps({step("s1", "pending")}));
  columns["total_fees_sol"] = "0.01";
  columns["close_reason"] = "'Manual'";
  columns["sell_response_raw"] = "'old'";
  columns["mint"] = "'Cached'";
  insert_trade("one-step", columns);
  columns["steps_json"] = steps({step("s1", "pending"), step("s2", "pending")});
  insert_trade("two-steps", columns);
  CachedToken token = cached_token(61.0, "sell");
  token.zone_category = "hot";
  token.candle_indicators = nlohmann::json{{"candles", 3}};
  // The key equals the trades' mint, which is how the closing snapshot gets its cache_data;
  // without an entry it is null, as in the two-step test.
  RegisteredTokenCache cache({{"Cached", token}});

  // No fee leaves the total at 0.01, but no response overwrites the stored 'old' with NULL. The
  // next sale adds its 0.002.
  ASSERT_TRUE(db_->execute_take_profit_step("two-steps", "s1", 1.0, 50.0, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(value("SELECT total_fees_sol || '|' || quote(sell_response_raw) FROM trades WHERE id = 'two-steps'"),
            "'0.01|NULL'");
  ASSERT_TRUE(db_->execute_take_profit_step("two-steps", "s2", 1.0, 50.0, "{\"r\":1}", 0.002).ok());
  EXPECT_EQ(value("SELECT total_fees_sol || '|' || sell_response_raw FROM trades WHERE id = 'two-steps'"),
            "'0.012|{\"r\":1}'");

  ASSERT_TRUE(db_->execute_take_profit_step("one-step", "s1", 1.0, 50.0, std::nullopt, 0.002).ok());
  // A close_reason already in the row is kept, while the snapshot below names the take-profit
  // completion regardless.
  EXPECT_EQ(value("SELECT status || '|' || close_reason || '|' || total_fees_sol FROM trades WHERE id = 'one-step'"),
            "'closed|Manual|0.012'");
  const auto snapshot = stored_snapshot("one-step");
  EXPECT_EQ(snapshot["trade_summary"]["close_reason"], "Take Profit Completed");
  EXPECT_EQ(snapshot["cache_data"]["comprehensive_score"], 61.0);
  EXPECT_EQ(snapshot["cache_data"]["zone_category"], "hot");
  EXPECT_FALSE(snapshot.contains("debug"));
}

TEST_F(TakeProfitSale, StepSellAmount) {
  insert_trade("t", {{"original_token_amount", "200.0"}});
  // 25 percent of 200 tokens is 50, and 50 × 0.5 gives 25.
  EXPECT_EQ(db_->calculate_step_sell_amount("t", 25.0, 0.5).value(), 25.0);
  EXPECT_EQ(db_->calculate_step_sell_amount("none", 25.0, 0.5).error(), "Query returned no rows");
}

}  // namespace
}  // namespace quorvel::database
