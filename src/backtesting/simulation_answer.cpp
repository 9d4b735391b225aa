#include "backtesting/simulation_answer.hpp"

namespace quorvel::backtesting {
namespace {

nlohmann::json summary_of(const BacktestResult& r) {
  return nlohmann::json{{"total_trades", r.total_trades},
                        {"winning_trades", r.winning_trades},
                        {"losing_trades", r.losing_trades},
                        {"win_rate", r.win_rate},
                        {"total_pnl", r.total_pnl},
                        {"average_pnl", r.average_pnl},
                        {"max_drawdown", r.max_drawdown},
                        {"sharpe_ratio", r.sharpe_ratio},
                        {"profit_factor", r.profit_factor},
                        {"average_win", r.average_win},
                        {"average_loss", r.average_loss},
                        {"largest_win", r.largest_win},
                        {"largest_loss", r.largest_loss},
                        {"average_hold_time_ms", r.average_hold_time_ms}};
}

}  // namespace

nlohmann::json simulation_answer(const BacktestRun& run) {
  nlohmann::json trades = nlohmann::json::array();
  for (std::size_t i = 0; i < run.trades.size(); ++i) {
    const SimulatedTrade& t = run.trades[i];
    trades.push_back({{"index", i},
                      {"mint", t.mint},
                      {"entry_timestamp", t.entry_time},
                      {"entry_price", t.entry_price},
                      {"exit_timestamp", t.exit_time},
                      {"exit_price", t.exit_price},
                      {"pnl", t.pnl_pct},
                      {"exit_reason", t.exit_reason}});
  }
  return nlohmann::json{{"config", run.result.config.to_value()},
                        {"summary", summary_of(run.result)},
                        {"tokens_traded", run.result.tokens_traded.texts()},
                        {"trades", std::move(trades)}};
}

}  // namespace quorvel::backtesting
