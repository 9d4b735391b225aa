/*
 * Builds the trade records that the event tests feed to the emitters, together with the exact JSON
 * of the sample's step. The values are chosen so that a payload reveals which field it was taken
 * from. Changing one of them means changing the expected texts in the tests that use it.
 */
#pragma once

#include <string>

#include "records/trade_record.hpp"

namespace quorvel::testing {

// A closed trade with one executed take-profit step and every optional set.
inline records::TradeRecord closed_sample_trade() {
  records::TradeRecord t;
  t.id = "trade_7";
  t.mint = "MintAbc";
  t.symbol = "ABC";
  t.name = "Abc Token";
  t.status = "closed";
  t.mode = "simulation";
  t.signature = "SIM_buy";
  t.close_reason = "take_profit";
  // The prices fit together: 0.5 SOL at 0.001 buys 500 tokens, which sell at 0.0015 for 0.75, a
  // profit of 0.25, or 0.24 after fees of 0.01.
  t.buyPrice = 0.001;
  t.currentPrice = 0.0015;
  t.amountSOL = 0.5;
  t.openDate = 1700000000000;
  t.closeDate = 1700000600000;
  t.sellPrice = 0.0015;
  t.pnl = 0.25;
  t.net_pnl = 0.24;
  t.realized_pnl = 0.25;
  // Far from pnl on purpose of comparison: a payload with 0.25 cannot have read this field.
  t.final_pnl = 9.0;
  t.changePct = 40.0;
  t.maxChangePct = 60.0;
  t.final_change_pct = 42.0;
  t.finalMaxChangePct = 61.5;
  t.total_fees_sol = 0.01;
  t.buy_fees_breakdown = R"({"network":0.005})";
  t.effective_buy_price = 0.00101;
  t.effective_sell_price = 0.00149;
  t.take_profit_mode = "partial_steps";
  t.token_image_url = "https://cdn/abc.png";
  t.image = "ipfs://abc";
  t.strategy = "momentum";
  t.auto_ = true;
  records::TradeStep step;
  step.id = "tp1";
  step.profit_pct_target = 50.0;
  step.sell_percentage = 100.0;
  step.sell_price = 0.0015;
  step.sell_amount_sol = 0.75;
  step.sell_token_amount = 500.0;
  step.executed_at = 1700000600000;
  step.signature = "SIM_sig";
  step.status = "executed";
  step.step_pnl = 0.25;
  step.step_pnl_pct = 50.0;
  t.steps.push_back(step);
  return t;
}

// Must match the step built above, with its keys in alphabetical order. Being inline, it is one
// object shared by the files that include this header.
inline const std::string kSampleStepText =
    R"({"executed_at":1700000600000,"id":"tp1","profit_pct_target":50.0,"sell_amount_sol":0.75,)"
    R"("sell_percentage":100.0,"sell_price":0.0015,"sell_token_amount":500.0,"signature":"SIM_sig",)"
    R"("status":"executed","step_pnl":0.25,"step_pnl_pct":50.0})";

inline records::TradeRecord open_trade(std::string id, std::string status) {
  records::TradeRecord t;
  t.id = std::move(id);
  // Reads t.id, since the parameter has already been moved from: "t2" gives "Mintt2".
  t.mint = "Mint" + t.id;
  t.status = std::move(status);
  t.mode = "simulation";
  t.openDate = 1700000000000;
  t.take_profit_mode = "sell_all";
  return t;
}

}  // namespace quorvel::testing
