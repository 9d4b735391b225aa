/*
 * Writes the compact token card as JSON through one table that ties each key to its struct member.
 */
#include "radar/radar_token_summary.hpp"

#include "utils/json/record.hpp"

namespace quorvel::radar {
namespace {

namespace json = utils::json;

// Built on the first call and shared afterwards. The entries' order is the order of the keys in
// the text, so moving a line changes the output. A member added to RadarTokenSummary needs an
// entry here, or it is silently left out of the text. `mint` is the one required entry, matching
// the one struct member that is not an optional.
const auto& summary_form() {
  using S = RadarTokenSummary;
  static const auto form = json::record<S>(
      "RadarTokenSummary",
      json::required("mint", &S::mint),
      json::optional("symbol", &S::symbol),
      json::optional("price_formatted", &S::price_formatted),
      json::optional("price_change_total", &S::price_change_total),
      json::optional("comprehensive_score", &S::comprehensive_score),
      json::optional("image", &S::image),
      json::optional("market_cap_formatted", &S::market_cap_formatted),
      json::optional("tx_per_min", &S::tx_per_min),
      json::optional("age_formatted", &S::age_formatted),
      json::optional("price_value", &S::price_value),
      json::optional("market_cap_value", &S::market_cap_value),
      json::optional("liquidity_usd", &S::liquidity_usd),
      json::optional("liquidity_formatted", &S::liquidity_formatted),
      json::optional("score_color", &S::score_color),
      json::optional("holder_count", &S::holder_count),
      json::optional("top_10_holders_ratio", &S::top_10_holders_ratio),
      json::optional("dev_percentage", &S::dev_percentage),
      json::optional("website", &S::website),
      json::optional("twitter", &S::twitter),
      json::optional("telegram", &S::telegram));
  return form;
}

}  // namespace

void write_json(json::Writer& w, const RadarTokenSummary& summary) { summary_form().write(w, summary); }

}  // namespace quorvel::radar
