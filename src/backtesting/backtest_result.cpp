#include "backtesting/backtest_result.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::backtesting {

namespace json = utils::json;

namespace {

const auto& result_form() {
  using R = BacktestResult;
  static const auto form = json::record<R>(
      "BacktestResult", json::required("config", &R::config), json::required("total_trades", &R::total_trades),
      json::required("winning_trades", &R::winning_trades), json::required("losing_trades", &R::losing_trades),
      json::required("win_rate", &R::win_rate), json::required("total_pnl", &R::total_pnl),
      json::required("average_pnl", &R::average_pnl), json::required("max_drawdown", &R::max_drawdown),
      json::required("sharpe_ratio", &R::sharpe_ratio), json::required("profit_factor", &R::profit_factor),
      json::required("average_win", &R::average_win), json::required("average_loss", &R::average_loss),
      json::required("largest_win", &R::largest_win), json::required("largest_loss", &R::largest_loss),
      json::required("average_hold_time_ms", &R::average_hold_time_ms),
      json::required("tokens_traded", &R::tokens_traded));
  return form;
}

const auto& progress_form() {
  using P = OptimizationProgress;
  static const auto form = json::record<P>(
      "OptimizationProgress", json::required("total_combinations", &P::total_combinations),
      json::required("completed", &P::completed), json::required("progress_pct", &P::progress_pct),
      json::required("best_config", &P::best_config), json::required("best_pnl", &P::best_pnl),
      json::required("best_win_rate", &P::best_win_rate), json::required("elapsed_seconds", &P::elapsed_seconds),
      json::required("estimated_remaining_seconds", &P::estimated_remaining_seconds));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, BacktestResult& out) { return result_form().read(r, out); }
void write_json(json::Writer& w, const BacktestResult& result) { result_form().write(w, result); }
void write_json(json::Writer& w, const OptimizationProgress& progress) { progress_form().write(w, progress); }

runtime::Result<BacktestResult> BacktestResult::from_value(const nlohmann::json& value) {
  return json::from_value<BacktestResult>(value);
}

runtime::Result<BacktestResultList> BacktestResultList::from_value(const nlohmann::json& value) {
  auto results = json::from_value<std::vector<BacktestResult>>(value);
  if (!results.ok()) return runtime::Error{results.error()};
  return BacktestResultList{std::move(results).value()};
}

}  // namespace quorvel::backtesting
