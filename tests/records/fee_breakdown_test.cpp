/*
 * Checks both written forms of a fee breakdown: text in a fixed key order and a JSON value with
 * sorted keys, including a price that is not finite.
 */
#include "records/fee_breakdown.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

// The total is 0.005 + 0.0001 + 0.00001 = 0.00511, and 1.0 - 0.00511 = 0.99489 is the net.
// Slippage is listed but is not part of the total.
FeeBreakdown buy_of_one_sol() {
  FeeBreakdown f;
  f.input_amount_sol = 1.0;
  f.gross_amount_sol = 1.0;
  f.quorvel_platform_fee_sol = 0.005;
  f.priority_fee_sol = 0.0001;
  f.network_fee_sol = 0.00001;
  f.slippage_impact_sol = 0.01;
  f.total_fees_sol = 0.00511;
  f.net_amount_sol = 0.99489;
  f.effective_price = 0.0002;
  return f;
}

TEST(FeeBreakdown, BothForms) {
  // Small numbers must appear as plain decimals: 0.00001, not 1e-05.
  EXPECT_EQ(buy_of_one_sol().to_json(),
            R"({"input_amount_sol":1.0,"gross_amount_sol":1.0,"quorvel_platform_fee_sol":0.005,)"
            R"("priority_fee_sol":0.0001,"network_fee_sol":0.00001,"slippage_impact_sol":0.01,)"
            R"("total_fees_sol":0.00511,"net_amount_sol":0.99489,"effective_price":0.0002})");
  const nlohmann::json value = buy_of_one_sol().to_value();
  EXPECT_EQ(value.begin().key(), "effective_price");
  std::string last;
  for (const auto& item : value.items()) last = item.key();
  EXPECT_EQ(last, "total_fees_sol");
  EXPECT_EQ(value.size(), 9u);
  EXPECT_EQ(value["network_fee_sol"], 0.00001);
}

TEST(FeeBreakdown, PriceThatIsNotFiniteIsNullInBothForms) {
  for (double price : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    FeeBreakdown f = buy_of_one_sol();
    f.effective_price = price;
    // Cutting at the last comma isolates the final key, which works because `effective_price` ends
    // the text form.
    EXPECT_EQ(f.to_json().substr(f.to_json().rfind(',')), R"(,"effective_price":null})");
    EXPECT_TRUE(f.to_value()["effective_price"].is_null());
    EXPECT_EQ(f.to_value()["net_amount_sol"], 0.99489);
  }
}

}  // namespace
}  // namespace quorvel::records
