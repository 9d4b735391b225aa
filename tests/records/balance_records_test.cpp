/*
 * Pins the exact output of the balance records in their two written forms, and how a wallet row is
 * read back. `to_json` builds text with the keys in a fixed order of its own, while `to_value`
 * returns an `nlohmann::json` object, which keeps its keys in ascending order, so the same record
 * is expected in two different key orders. Wallet reading goes the other way, from a JSON row to a
 * `WalletBalance`, with a fallback for each key. `entry` and `open_trade` build the records that
 * several tests share, so changing either one changes what those tests must expect.
 */
#include "records/balance_records.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

using nlohmann::json;

// The literal is in ascending key order, not the order of the assignments. `wallet_id` is never
// set here, so the "default" in the text is the member's own initial value. A missing sync must
// still appear as a null key, since a reader of the text would otherwise see six keys instead of
// seven.
TEST(WalletBalance, ValueFormSortsKeysAndWritesMissingSyncAsNull) {
  WalletBalance b;
  b.mode = "REAL";
  b.available_lamports = "9500000000";
  b.locked_lamports = "500000000";
  b.total_lamports = "10000000000";
  b.last_updated = 1700000000000;
  EXPECT_EQ(b.to_value().dump(),
            R"({"available_lamports":"9500000000","last_rpc_sync":null,"last_updated":1700000000000,)"
            R"("locked_lamports":"500000000","mode":"REAL","total_lamports":"10000000000","wallet_id":"default"})");
  b.last_rpc_sync = 1700000000500;
  EXPECT_EQ(b.to_value()["last_rpc_sync"], json(1700000000500));
}

TEST(WalletBalance, RowReadingFallsBackPerKey) {
  // `created_at` has no counterpart in the expected record below, so this row also shows that an
  // extra key is passed over.
  const json full = {{"wallet_id", "w1"},           {"mode", "REAL"},
                     {"available_lamports", "7"},   {"locked_lamports", "2"},
                     {"total_lamports", "9"},       {"last_updated", 1700000000000},
                     {"last_rpc_sync", 1700000000001}, {"created_at", 5}};
  // Both helpers copy `full` before changing it, so each case differs from the complete row by one
  // key and cases cannot affect each other.
  auto with = [&](const char* key, json value) {
    json row = full;
    row[key] = std::move(value);
    return row;
  };
  auto without = [&](const char* key) {
    json row = full;
    row.erase(key);
    return row;
  };
  WalletBalance read_full;
  read_full.wallet_id = "w1";
  read_full.mode = "REAL";
  read_full.available_lamports = "7";
  read_full.locked_lamports = "2";
  read_full.total_lamports = "9";
  read_full.last_updated = 1700000000000;
  read_full.last_rpc_sync = 1700000000001;
  // Applies one change to a copy of the fully read record. Comparing whole records then proves
  // that a bad key costs only its own field: with a numeric `available_lamports`, the other
  // amounts, the mode and the times must still come from the row.
  auto expect = [&](auto change) {
    WalletBalance b = read_full;
    change(b);
    return b;
  };

  struct Case {
    const char* name;
    json row;
    WalletBalance expected;
  };
  // Fallback depends on the JSON type, not on the meaning of the content. The number 5 is no
  // string, so the amount becomes "0", but "abc" is a string and is kept as it stands. 1.5e12 is a
  // whole number yet stored as a float, so the time becomes 0. 18446744073709551615 is above the
  // int64 maximum of 9223372036854775807, so the sync is left unset, while -5 fits and is kept. A
  // row that is not an object gives a record of defaults.
  const Case cases[] = {
      {"every key", full, read_full},
      {"amount as a number", with("available_lamports", 5), expect([](auto& b) { b.available_lamports = "0"; })},
      {"amount not digits", with("total_lamports", "abc"), expect([](auto& b) { b.total_lamports = "abc"; })},
      {"no mode", without("mode"), expect([](auto& b) { b.mode = "SIMULATION"; })},
      {"no wallet id", without("wallet_id"), expect([](auto& b) { b.wallet_id = "default"; })},
      {"update time as a float", with("last_updated", 1.5e12), expect([](auto& b) { b.last_updated = 0; })},
      {"sync beyond int64", with("last_rpc_sync", 18446744073709551615ull),
       expect([](auto& b) { b.last_rpc_sync.reset(); })},
      {"negative sync", with("last_rpc_sync", -5), expect([](auto& b) { b.last_rpc_sync = -5; })},
      {"sync null", with("last_rpc_sync", nullptr), expect([](auto& b) { b.last_rpc_sync.reset(); })},
      {"not an object", json::array({1, 2}), WalletBalance{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WalletBalance::from_json_value(c.row), c.expected) << c.name;
  }
}

// Amounts are passed as text, so sign and digits reach the output without any number conversion.
FeeLogEntry entry(FeeType type, const char* amount, const char* description) {
  FeeLogEntry e;
  e.fee_type = type;
  e.amount_lamports = amount;
  e.description = description;
  return e;
}

TEST(FeeType, ItsThreeNamesInBothForms) {
  for (const auto& [type, name] : std::vector<std::pair<FeeType, const char*>>{
           {FeeType::Exchange, "Exchange"}, {FeeType::Network, "Network"}, {FeeType::Slippage, "Slippage"}}) {
    const FeeLogEntry e = entry(type, "1", "d");
    EXPECT_EQ(e.to_value()["fee_type"], name);
    // Searching backwards from position 0 can only match at position 0, so this is a "starts with"
    // check. It also fixes `fee_type` as the first key of the text form.
    EXPECT_EQ(e.to_json().rfind(std::string(R"({"fee_type":")") + name + R"(",)", 0), 0u) << e.to_json();
  }
}

TEST(FeeLogEntry, NegativeSumKeepsItsSignInBothForms) {
  const FeeLogEntry e = entry(FeeType::Network, "-5000", "Network fee");
  EXPECT_EQ(e.to_json(), R"({"fee_type":"Network","amount_lamports":"-5000","description":"Network fee"})");
  EXPECT_EQ(e.to_value().dump(), R"({"amount_lamports":"-5000","description":"Network fee","fee_type":"Network"})");
}

// The 7000 is the sum of the two entries, 5000 + 2000, set by hand. The three amounts left alone
// must come out as "0", not as null or an empty string. Each nested entry follows the key order of
// the form that contains it.
TEST(BalanceStats, BreakdownComesLastInTextAndFirstInValue) {
  BalanceStats s;
  s.total_fees_lamports = "7000";
  s.fee_breakdown = {entry(FeeType::Exchange, "5000", "Exchange fee"), entry(FeeType::Slippage, "2000", "Slippage cost")};
  EXPECT_EQ(s.to_json(),
            R"({"total_pnl_lamports":"0","realized_pnl_lamports":"0","unrealized_pnl_lamports":"0",)"
            R"("total_fees_lamports":"7000","fee_breakdown":[)"
            R"({"fee_type":"Exchange","amount_lamports":"5000","description":"Exchange fee"},)"
            R"({"fee_type":"Slippage","amount_lamports":"2000","description":"Slippage cost"}]})");
  EXPECT_EQ(s.to_value().dump(),
            R"({"fee_breakdown":[{"amount_lamports":"5000","description":"Exchange fee","fee_type":"Exchange"},)"
            R"({"amount_lamports":"2000","description":"Slippage cost","fee_type":"Slippage"}],)"
            R"("realized_pnl_lamports":"0","total_fees_lamports":"7000","total_pnl_lamports":"0",)"
            R"("unrealized_pnl_lamports":"0"})");
}

// The figures agree with each other: a price falling from 0.001 to 0.0008 is -20 %, and -20 % of
// 0.5 SOL is -0.1 SOL.
OpenTradeDetail open_trade() {
  OpenTradeDetail d;
  d.trade_id = "trade_1";
  d.mint = "MintA";
  d.symbol = "AAA";
  d.amount_sol = 0.5;
  d.buy_price = 0.001;
  d.current_price = 0.0008;
  d.unrealized_pnl_sol = -0.1;
  d.unrealized_pnl_pct = -20.0;
  d.estimated_fee_sol = 0.0025;
  d.duration_minutes = 12;
  return d;
}

// Must stay in step with `open_trade`. It is used both for the record alone and inside the
// snapshot text, which shows that nesting does not alter the format. Whole doubles keep their
// decimal point, as in -20.0.
constexpr const char* kOpenTradeText =
    R"({"trade_id":"trade_1","mint":"MintA","symbol":"AAA","amount_sol":0.5,"buy_price":0.001,)"
    R"("current_price":0.0008,"unrealized_pnl_sol":-0.1,"unrealized_pnl_pct":-20.0,"estimated_fee_sol":0.0025,)"
    R"("duration_minutes":12})";

TEST(OpenTradeDetail, BothForms) {
  EXPECT_EQ(open_trade().to_json(), kOpenTradeText);
  EXPECT_EQ(open_trade().to_value().dump(),
            R"({"amount_sol":0.5,"buy_price":0.001,"current_price":0.0008,"duration_minutes":12,)"
            R"("estimated_fee_sol":0.0025,"mint":"MintA","symbol":"AAA","trade_id":"trade_1",)"
            R"("unrealized_pnl_pct":-20.0,"unrealized_pnl_sol":-0.1})");
}

// JSON has no NaN or infinity. A json number holding NaN is still a number and only turns into
// null when dumped, so `is_null()` requires `to_value` itself to store a null.
TEST(OpenTradeDetail, PriceThatIsNotFiniteIsNull) {
  for (double price : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    OpenTradeDetail d = open_trade();
    d.current_price = price;
    EXPECT_NE(d.to_json().find(R"("current_price":null,)"), std::string::npos);
    EXPECT_TRUE(d.to_value()["current_price"].is_null());
  }
}

// With no closed trade there is no best or worst result, so both are null, while `win_rate` and
// `avg_trade_pnl` stay 0.0. The trading mode is not set and comes out as "simulation".
TEST(BalanceSnapshot, NoClosedTradeGivesNullBestAndWorst) {
  BalanceSnapshot s;
  s.available_sol = 9.4;
  s.locked_sol = 0.5;
  s.total_sol = 9.9;
  s.unrealized_pnl_sol = -0.1;
  s.total_pnl_sol = -0.1;
  s.estimated_fees_sol = 0.0025;
  s.total_trades = 1;
  s.open_trades = 1;
  s.open_trades_details = {open_trade()};
  s.timestamp = 1700000000000;
  s.update_reason = "Trade opened: trade_1 (0.5 SOL)";
  // The last two literals use the delimiter `j` because the reason ends in `SOL)` followed by a
  // quote, which would end a plain raw string early. The first part is wrapped in `std::string`
  // because two character pointers cannot be joined with `+`.
  EXPECT_EQ(s.to_json(),
            std::string(R"({"available_sol":9.4,"locked_sol":0.5,"total_sol":9.9,"realized_pnl_sol":0.0,)"
                        R"("unrealized_pnl_sol":-0.1,"total_pnl_sol":-0.1,"total_fees_sol":0.0,)"
                        R"("estimated_fees_sol":0.0025,"total_trades":1,"open_trades":1,"closed_trades":0,)"
                        R"("winning_trades":0,"losing_trades":0,"win_rate":0.0,"best_trade_pnl":null,)"
                        R"("worst_trade_pnl":null,"avg_trade_pnl":0.0,"open_trades_details":[)") +
                kOpenTradeText +
                R"j(],"timestamp":1700000000000,"update_reason":"Trade opened: trade_1 (0.5 SOL)",)j"
                R"j("trading_mode":"simulation"})j");

  const json value = s.to_value();
  EXPECT_TRUE(value["best_trade_pnl"].is_null());
  EXPECT_TRUE(value["worst_trade_pnl"].is_null());
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  // Ordering is by byte, so `win_rate` precedes `winning_trades`: the underscore sorts before
  // lowercase letters. The extra parentheses keep the macro from splitting the list at its commas.
  EXPECT_EQ(keys, (std::vector<std::string>{"available_sol", "avg_trade_pnl", "best_trade_pnl", "closed_trades",
                                            "estimated_fees_sol", "locked_sol", "losing_trades", "open_trades",
                                            "open_trades_details", "realized_pnl_sol", "timestamp", "total_fees_sol",
                                            "total_pnl_sol", "total_sol", "total_trades", "trading_mode",
                                            "unrealized_pnl_sol", "update_reason", "win_rate", "winning_trades",
                                            "worst_trade_pnl"}));
}

// The counterpart of the test above: once set, best and worst are written as plain numbers, and an
// empty trade list is written as `[]` in both forms, never as null.
TEST(BalanceSnapshot, ClosedTradesAndNoOpenOne) {
  BalanceSnapshot s;
  s.closed_trades = 2;
  s.winning_trades = 1;
  s.losing_trades = 1;
  s.win_rate = 50.0;
  s.best_trade_pnl = 0.25;
  s.worst_trade_pnl = -0.05;
  s.trading_mode = "real";
  const std::string text = s.to_json();
  EXPECT_NE(text.find(R"("best_trade_pnl":0.25,"worst_trade_pnl":-0.05,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("open_trades_details":[],)"), std::string::npos) << text;
  EXPECT_EQ(s.to_value()["open_trades_details"], json::array());
}

}  // namespace
}  // namespace quorvel::records
