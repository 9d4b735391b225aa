#include "backtesting/simulator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log/log.hpp"

namespace quorvel::backtesting {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::backtesting::simulator"};

constexpr double kPositionSol = 0.1;
constexpr double kMinEntrySol = 0.01;  // smallest entry buy when no bundle was found

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

Simulator::Simulator(const ReplayGroups& groups, double sol_usd_price)
    : groups_(groups), sol_usd_price_(sol_usd_price), marks_(groups.wallet_count(), 0) {}

std::optional<std::int64_t> Simulator::bundle_silent_after(const ReplayGroups::Token& token, std::uint32_t first_buy,
                                                           std::uint32_t end_buy) {
  if (++generation_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0);
    generation_ = 1;
  }
  for (std::uint32_t k = first_buy; k < end_buy; ++k) marks_[groups_.trader[groups_.buy_row[k]]] = generation_;
  // Rows are in time order: the last marked row from the end holds the latest time.
  for (std::uint32_t r = token.end; r > token.begin; --r) {
    if (marks_[groups_.trader[r - 1]] == generation_) return groups_.time[r - 1];
  }
  return std::nullopt;
}

Simulator::Opening Simulator::opening_of(const ReplayGroups::Token& token, std::uint32_t threshold,
                                        std::int64_t width) {
  const ReplayGroups& g = groups_;
  Opening opening{threshold, width};
  // The first buy whose window [t, t + width] holds at least the threshold
  // of buys (equal times before it included) starts a bundle.
  for (std::uint32_t k = token.buys_begin, lo = token.buys_begin, hi = token.buys_begin; k < token.buys_end; ++k) {
    const std::int64_t t = g.buy_time[k];
    while (g.buy_time[lo] < t) ++lo;
    const std::int64_t until = saturating_add(t, width);
    hi = std::max(hi, lo);
    while (hi < token.buys_end && g.buy_time[hi] <= until) ++hi;
    if (hi - lo >= threshold) {
      opening.bundled = true;
      opening.silent_after = bundle_silent_after(token, lo, hi);
      break;
    }
  }
  return opening;
}

std::optional<TradeOutcome> Simulator::trade_of(std::uint32_t index, const StrategyConfig& c,
                                                std::optional<Opening>& opening) {
  const ReplayGroups& g = groups_;
  const ReplayGroups::Token& token = g.tokens()[index];
  if (c.min_volume_24h > token.volume) return std::nullopt;
  if (token.sell_volume > 0.0 && c.min_buy_sell_ratio > token.buy_volume / token.sell_volume) return std::nullopt;
  // The floor is a market cap in USD, as the page asks for it: a buy's market
  // cap in SOL is valued at the SOL price.
  const auto market_cap_reaches_floor = [&](std::uint32_t r) {
    return g.market_cap_sol[r] * sol_usd_price_ >= c.min_liquidity_usd;
  };
  if (!opening || opening->threshold != c.bundle_threshold || opening->width != c.bundle_timeframe_ms) {
    opening = opening_of(token, c.bundle_threshold, c.bundle_timeframe_ms);
  }

  std::optional<std::uint32_t> entry;
  if (opening->bundled) {
    const std::optional<std::int64_t> silent_after = opening->silent_after;
    for (std::uint32_t k = token.buys_begin; k < token.buys_end; ++k) {
      if (silent_after && g.buy_time[k] <= *silent_after) continue;
      const std::uint32_t r = g.buy_row[k];
      if (g.has_score[r] ? g.score[r] >= c.entry_score : market_cap_reaches_floor(r)) {
        entry = r;
        break;
      }
    }
  } else {
    for (std::uint32_t k = token.buys_begin; k < token.buys_end; ++k) {
      const std::uint32_t r = g.buy_row[k];
      if (market_cap_reaches_floor(r) && g.sol_amount[r] >= kMinEntrySol) {
        entry = r;
        break;
      }
    }
  }
  if (!entry) return std::nullopt;

  TradeOutcome trade{index};
  trade.entry_time = g.time[*entry];
  trade.entry_price = g.price[*entry];
  const double take_profit = trade.entry_price * (1.0 + c.take_profit_pct / 100.0);
  const double stop_loss = trade.entry_price * (1.0 - c.stop_loss_pct / 100.0);
  std::uint32_t exit = token.end - 1;
  trade.exit_reason = "manual";
  if (!c.ignore_take_profit || !c.ignore_stop_loss) {
    for (std::uint32_t r = *entry + 1; r < token.end; ++r) {
      if (g.time[r] <= trade.entry_time) continue;
      if (!c.ignore_take_profit && g.price[r] >= take_profit) {
        exit = r;
        trade.exit_reason = "take_profit";
        break;
      }
      if (!c.ignore_stop_loss && g.price[r] <= stop_loss) {
        exit = r;
        trade.exit_reason = "stop_loss";
        break;
      }
    }
  }
  trade.exit_time = g.time[exit];
  trade.exit_price = g.price[exit];
  trade.pnl_pct = (trade.exit_price - trade.entry_price) / trade.entry_price * 100.0;
  if (!std::isfinite(trade.pnl_pct)) return std::nullopt;
  trade.pnl_sol = trade.pnl_pct / 100.0 * kPositionSol;
  return trade;
}

bool Simulator::simulate(std::span<const StrategyConfig> configs, const std::atomic<bool>* stopped,
                         std::vector<TradeOutcome>* kept) {
  for (const StrategyConfig& c : configs) {
    kLog.info("🎯 Simulating strategy - Entry: {:.1f}, TP: {:.1f}%, SL: {:.1f}%", c.entry_score, c.take_profit_pct,
              c.stop_loss_pct);
  }
  passes_.resize(std::max(passes_.size(), configs.size()));
  for (std::size_t k = 0; k < configs.size(); ++k) {
    passes_[k].figures.clear();
    passes_[k].tokens.clear();
  }
  // Token by token, every configuration in turn: a token's rows are read
  // from memory once for all of them.
  const auto tokens = static_cast<std::uint32_t>(groups_.tokens().size());
  for (std::uint32_t index = 0; index < tokens; ++index) {
    if (stopped != nullptr && stopped->load(std::memory_order_relaxed)) return false;
    std::optional<Opening> opening;  // neighbouring points mostly share their bundle settings
    for (std::size_t k = 0; k < configs.size(); ++k) {
      const std::optional<TradeOutcome> trade = trade_of(index, configs[k], opening);
      if (!trade) continue;
      passes_[k].figures.add(*trade);
      passes_[k].tokens.push_back(index);
      if (kept != nullptr) kept->push_back(*trade);
    }
  }
  return true;
}

BacktestResult Simulator::summary(const StrategyConfig& config, const Pass& pass) const {
  BacktestResult result;
  result.config = config;
  pass.figures.fill(result);
  // A copy of its own size: the pass keeps its room for the next.
  result.tokens_traded =
      TradedTokens(groups_.mints(), std::vector<std::uint32_t>(pass.tokens.begin(), pass.tokens.end()));
  return result;
}

BacktestResult Simulator::result(const StrategyConfig& config) {
  simulate({&config, 1}, nullptr, nullptr);
  return summary(config, passes_[0]);
}

std::optional<std::vector<BacktestResult>> Simulator::results(std::span<const StrategyConfig> configs,
                                                             const std::atomic<bool>& stopped) {
  if (!simulate(configs, &stopped, nullptr)) return std::nullopt;
  std::vector<BacktestResult> out;
  out.reserve(configs.size());
  for (std::size_t k = 0; k < configs.size(); ++k) out.push_back(summary(configs[k], passes_[k]));
  return out;
}

BacktestRun Simulator::run(const StrategyConfig& config) {
  std::vector<TradeOutcome> trades;
  simulate({&config, 1}, nullptr, &trades);
  BacktestRun run{summary(config, passes_[0]), {}};
  run.trades.reserve(trades.size());
  for (const TradeOutcome& t : trades) {
    run.trades.push_back(SimulatedTrade{groups_.mint_text(t.token), t.exit_reason, t.entry_time,
                                        t.entry_price, t.exit_time, t.exit_price, t.pnl_pct, t.pnl_sol});
  }
  return run;
}

BacktestRun run_backtest_simulation(const ReplayHistory& history, const StrategyConfig& config,
                                    double sol_usd_price) {
  const ReplayGroups groups(history);
  Simulator simulator(groups, sol_usd_price);
  return simulator.run(config);
}

}  // namespace quorvel::backtesting
