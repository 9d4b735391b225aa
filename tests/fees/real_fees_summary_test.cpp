/*
 * Pins the exact JSON text of a fee summary by comparing whole strings, so key order, the nesting
 * of the rows and number formats such as 0.0 are all part of the contract.
 */
#include "fees/real_fees_summary.hpp"

#include <gtest/gtest.h>

namespace quorvel::fees {
namespace {

TEST(RealFeesSummary, RowsLastWithAbsentFeesAsNull) {
  RealFeesSummary s;
  s.total_trades_with_jupiter_data = 1;
  s.total_trades = 2;
  s.total_buy_fees_sol = 0.004;
  s.total_sell_fees_sol = 0.003;
  s.total_fees_sol = 0.007;
  s.total_volume_sol = 2.0;
  // In percent: 0.004 SOL of buy fees on the 1.0 SOL volume of trade_1 is 0.4. The row without fee
  // data does not pull the average down.
  s.average_buy_fee_pct = 0.4;
  s.average_sell_fee_pct = 0.3;
  // An absent fee must stay distinguishable from a fee of zero, hence null for the two optionals
  // but 0.0 for the plain total.
  s.fee_breakdown = {{"trade_1", "MintA", "AAA", 0.004, 0.003, 0.007, 1.0, true},
                     {"trade_2", "MintB", "BBB", std::nullopt, std::nullopt, 0.0, 1.0, false}};
  EXPECT_EQ(s.to_json(),
            R"({"total_trades_with_jupiter_data":1,"total_trades":2,"total_buy_fees_sol":0.004,)"
            R"("total_sell_fees_sol":0.003,"total_fees_sol":0.007,"total_volume_sol":2.0,)"
            R"("average_buy_fee_pct":0.4,"average_sell_fee_pct":0.3,"fee_breakdown":[)"
            R"({"trade_id":"trade_1","mint":"MintA","symbol":"AAA","buy_fee_sol":0.004,"sell_fee_sol":0.003,)"
            R"("total_fee_sol":0.007,"volume_sol":1.0,"has_jupiter_data":true},)"
            R"({"trade_id":"trade_2","mint":"MintB","symbol":"BBB","buy_fee_sol":null,"sell_fee_sol":null,)"
            R"("total_fee_sol":0.0,"volume_sol":1.0,"has_jupiter_data":false}]})");
}

// A default summary still writes every key, with an empty array for the rows.
TEST(RealFeesSummary, NoClosedTrade) {
  EXPECT_EQ(RealFeesSummary{}.to_json(),
            R"({"total_trades_with_jupiter_data":0,"total_trades":0,"total_buy_fees_sol":0.0,)"
            R"("total_sell_fees_sol":0.0,"total_fees_sol":0.0,"total_volume_sol":0.0,"average_buy_fee_pct":0.0,)"
            R"("average_sell_fee_pct":0.0,"fee_breakdown":[]})");
}

}  // namespace
}  // namespace quorvel::fees
