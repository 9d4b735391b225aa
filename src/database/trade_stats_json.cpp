/*
 * Gives TradeStats its JSON form. One table pairs each key with its member, and write_json writes
 * a value through that table.
 */
#include "database/trade_results.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::database {
namespace {

const auto& stats_form() {
  using S = TradeStats;
  namespace json = utils::json;
  // Built on the first call and kept until the program ends; concurrent first calls wait for that
  // one initialisation, so handing out a reference is fine. A new statistic needs an entry here
  // before write_json puts it out.
  static const auto form = json::record<S>(
      "TradeStats",
      json::required("total", &S::total),
      json::required("openCount", &S::openCount),
      json::required("closedCount", &S::closedCount),
      json::required("wins", &S::wins),
      json::required("losses", &S::losses),
      json::required("winRate", &S::winRate),
      json::required("realizedPnl", &S::realizedPnl),
      json::required("openPnl", &S::openPnl),
      json::required("totalPnl", &S::totalPnl));
  return form;
}

}  // namespace

void write_json(utils::json::Writer& w, const TradeStats& stats) { stats_form().write(w, stats); }

std::string TradeStats::to_json() const { return utils::json::to_text(*this); }

nlohmann::json TradeStats::to_value() const { return utils::json::to_value(*this); }

}  // namespace quorvel::database
