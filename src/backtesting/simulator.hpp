// Backtests and the strategy optimiser: stored trades replayed through a strategy, and the results scored.

#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "backtesting/backtest_metrics.hpp"
#include "backtesting/backtest_result.hpp"
#include "backtesting/replay_groups.hpp"
#include "backtesting/replay_history.hpp"

namespace quorvel::backtesting {

// A backtest with the trades behind it.
struct BacktestRun {
  BacktestResult result;
  std::vector<SimulatedTrade> trades;
};

// Replays grouped history against configurations, one or several in one
// pass over the tokens: per token
// it waits for a bundle of buys, enters 0.1 SOL on the first qualifying buy
// after the bundle's wallets fall silent (without a bundle, on the first buy
// of enough size and market cap), and exits on take profit, stop loss or at
// the token's last trade. Market caps are valued in USD at `sol_usd_price`.
// A trade whose profit is not a finite number (an entry price of 0) is left
// out. Not for use from two threads at once.
class Simulator {
 public:
  Simulator(const ReplayGroups& groups, double sol_usd_price);

  BacktestResult result(const config::StrategyConfig& config);
  // The results of several configurations at once, each that of result();
  // none when `stopped` is seen set before the pass is done.
  std::optional<std::vector<BacktestResult>> results(std::span<const config::StrategyConfig> configs,
                                                     const std::atomic<bool>& stopped);
  BacktestRun run(const config::StrategyConfig& config);

 private:
  // What a pass gathers for one configuration.
  struct Pass {
    TradeFigures figures;
    std::vector<std::uint32_t> tokens;  // traded, by position
  };

  // Fills passes_[k] for configs[k], and `kept` with the trades when
  // given; false when it saw `stopped` set.
  bool simulate(std::span<const config::StrategyConfig> configs, const std::atomic<bool>* stopped,
                std::vector<TradeOutcome>* kept);
  // How a token's buys open under one bundle threshold and width.
  struct Opening {
    std::uint32_t threshold = 0;
    std::int64_t width = 0;
    bool bundled = false;
    std::optional<std::int64_t> silent_after;  // the latest trade of the bundle's wallets
  };

  Opening opening_of(const ReplayGroups::Token& token, std::uint32_t threshold, std::int64_t width);
  // The token's trade under `config`, if any; `opening` is the token's
  // opening for the last bundle settings asked, found again when they differ.
  std::optional<TradeOutcome> trade_of(std::uint32_t token, const config::StrategyConfig& config,
                                       std::optional<Opening>& opening);
  // The latest time of a trade by one of the bundle's wallets, if any.
  std::optional<std::int64_t> bundle_silent_after(const ReplayGroups::Token& token, std::uint32_t first_buy,
                                                  std::uint32_t end_buy);
  BacktestResult summary(const config::StrategyConfig& config, const Pass& pass) const;

  const ReplayGroups& groups_;
  double sol_usd_price_;
  std::vector<std::uint32_t> marks_;  // per wallet: the generation that marked it part of a bundle
  std::uint32_t generation_ = 0;
  std::vector<Pass> passes_;  // by configuration
};

// Groups the history and replays it against one configuration.
BacktestRun run_backtest_simulation(const ReplayHistory& history, const config::StrategyConfig& config,
                                    double sol_usd_price);

}  // namespace quorvel::backtesting
