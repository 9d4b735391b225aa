/*
 * Writes the fee summary of closed trades, and the row of each single trade, as JSON. Two field
 * lists, one per type, tie the JSON keys to the members, and the write_json overloads hand a value
 * to the list of its type. Nothing is calculated or checked here: totals, averages and rows go out
 * as the caller filled them in.
 */
#include "fees/real_fees_summary.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::fees {

namespace json = utils::json;

namespace {

// Rows have a list of their own because the summary's fee_breakdown holds many of them. The two
// one-sided fees are declared optional, as a trade may lack either; the total is required and has
// to be set by whoever fills the row.
const auto& row_form() {
  using T = TradeFeeBreakdown;
  static const auto form = json::record<T>("TradeFeeBreakdown",
                                           json::required("trade_id", &T::trade_id),
                                           json::required("mint", &T::mint),
                                           json::required("symbol", &T::symbol),
                                           json::optional("buy_fee_sol", &T::buy_fee_sol),
                                           json::optional("sell_fee_sol", &T::sell_fee_sol),
                                           json::required("total_fee_sol", &T::total_fee_sol),
                                           json::required("volume_sol", &T::volume_sol),
                                           json::required("has_jupiter_data", &T::has_jupiter_data));
  return form;
}

// Built once, on first use, and shared by later calls. A member added to RealFeesSummary stays out
// of the JSON until it is listed here.
const auto& summary_form() {
  using S = RealFeesSummary;
  static const auto form = json::record<S>(
      "RealFeesSummary",
      json::required("total_trades_with_jupiter_data", &S::total_trades_with_jupiter_data),
      json::required("total_trades", &S::total_trades),
      json::required("total_buy_fees_sol", &S::total_buy_fees_sol),
      json::required("total_sell_fees_sol", &S::total_sell_fees_sol),
      json::required("total_fees_sol", &S::total_fees_sol),
      json::required("total_volume_sol", &S::total_volume_sol),
      json::required("average_buy_fee_pct", &S::average_buy_fee_pct),
      json::required("average_sell_fee_pct", &S::average_sell_fee_pct),
      json::required("fee_breakdown", &S::fee_breakdown));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const TradeFeeBreakdown& row) { row_form().write(w, row); }
void write_json(json::Writer& w, const RealFeesSummary& summary) { summary_form().write(w, summary); }

std::string RealFeesSummary::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::fees
