/*
 * Maps trade records to and from JSON through one table that pairs each key with its member.
 * Reading and writing both use that table, so a key or default changed there affects both
 * directions. The members of TradeRecord are thin wrappers over the shared JSON helpers.
 */
#include "records/trade_record.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::records {

namespace json = utils::json;

namespace {

// Positions 0 to 12 must be present in the array form; the rest may be left
// off from its end.
const auto& trade_form() {
  using T = TradeRecord;
  using json::defaulted;
  using json::optional;
  using json::required;
  // Built on the first call and kept for the life of the program; C++ makes that first
  // initialization thread-safe. The order of entries is the order of positions in the array form:
  // "id" is 0, "maxChangePct" is 12 and "auto" is 13. An entry inserted in the middle would shift
  // all later positions, so arrays written earlier would be read into the wrong members; a new one
  // belongs at the end, with a default. The member is auto_ because auto is a C++ keyword.
  static const auto form = json::record<T>(
      "TradeRecord",
      required("id", &T::id),
      required("mint", &T::mint),
      required("symbol", &T::symbol),
      required("name", &T::name),
      required("amountSOL", &T::amountSOL),
      required("buyPrice", &T::buyPrice),
      optional("sellPrice", &T::sellPrice),
      required("openDate", &T::openDate),
      optional("closeDate", &T::closeDate),
      required("status", &T::status),
      required("mode", &T::mode),
      optional("signature", &T::signature),
      required("maxChangePct", &T::maxChangePct),
      defaulted("auto", &T::auto_, false),
      defaulted("autoSellForbidden", &T::autoSellForbidden, false),
      defaulted("strategy", &T::strategy, std::nullopt),
      defaulted("image", &T::image, std::nullopt),
      defaulted("currentPrice", &T::currentPrice, 0.0),
      defaulted("changePct", &T::changePct, 0.0),
      defaulted("pnl", &T::pnl, 0.0),
      defaulted("realized_pnl", &T::realized_pnl, 0.0),
      defaulted("buy_fees_breakdown", &T::buy_fees_breakdown, std::nullopt),
      defaulted("sell_fees_breakdown", &T::sell_fees_breakdown, std::nullopt),
      defaulted("effective_buy_price", &T::effective_buy_price, 0.0),
      defaulted("effective_sell_price", &T::effective_sell_price, 0.0),
      defaulted("total_fees_sol", &T::total_fees_sol, 0.0),
      defaulted("net_pnl", &T::net_pnl, 0.0),
      defaulted("take_profit_mode", &T::take_profit_mode, ""),
      defaulted("original_token_amount", &T::original_token_amount, 0.0),
      defaulted("remaining_token_amount", &T::remaining_token_amount, 0.0),
      defaulted("total_sold_sol", &T::total_sold_sol, 0.0),
      defaulted("steps", &T::steps, std::vector<TradeStep>{}),
      defaulted("isExpanded", &T::isExpanded, false),
      defaulted("comprehensive_score", &T::comprehensive_score, 0.0),
      defaulted("macd_signal", &T::macd_signal, std::nullopt),
      defaulted("close_reason", &T::close_reason, std::nullopt),
      defaulted("final_change_pct", &T::final_change_pct, std::nullopt),
      defaulted("final_pnl", &T::final_pnl, std::nullopt),
      defaulted("finalMaxChangePct", &T::finalMaxChangePct, std::nullopt),
      defaulted("buy_response_raw", &T::buy_response_raw, std::nullopt),
      defaulted("sell_response_raw", &T::sell_response_raw, std::nullopt),
      defaulted("token_image_url", &T::token_image_url, std::nullopt),
      defaulted("comprehensive_score_at_buy", &T::comprehensive_score_at_buy, std::nullopt),
      defaulted("comprehensive_score_at_sell", &T::comprehensive_score_at_sell, std::nullopt),
      defaulted("macd_signal_at_buy", &T::macd_signal_at_buy, std::nullopt),
      defaulted("macd_signal_at_sell", &T::macd_signal_at_sell, std::nullopt));
  // The reference stays valid after the return because the form is static.
  return form;
}

}  // namespace

// This pair sits in the namespace of TradeRecord, outside the unnamed one, so argument-dependent
// lookup can find it from generic JSON code.
runtime::Status read_json(json::Reader& r, TradeRecord& out) { return trade_form().read(r, out); }
void write_json(json::Writer& w, const TradeRecord& trade) { trade_form().write(w, trade); }

std::string to_json_trade_records(const std::vector<TradeRecord>& trades) { return json::to_text(trades); }

// The two snapshot members have no entry in the table, so they do not come back from JSON, yet the
// defaulted operator== compares them: a trade holding a snapshot differs from its own copy read
// back.
runtime::Result<TradeRecord> TradeRecord::deserialize(const nlohmann::json& value) {
  return json::from_value<TradeRecord>(value);
}
// Text already in out is kept, so a caller that reuses a buffer for a separate record must clear
// it first.
void TradeRecord::to_json(std::string& out) const { json::append_text(out, *this); }
// nlohmann::json sorts object keys, so the order of the table is not kept in an object built here.
nlohmann::json TradeRecord::to_value() const { return json::to_value(*this); }

}  // namespace quorvel::records
