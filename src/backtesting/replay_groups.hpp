#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backtesting/replay_history.hpp"

namespace quorvel::backtesting {

// The history grouped by token once per run, as the simulator reads it:
// tokens in the order of their first trade, each token's trades contiguous
// and in load order, only the fields a simulation reads, and the sums of its
// filter taken once. It keeps nothing of the history itself, which may go
// once it is grouped.
class ReplayGroups {
 public:
  struct Token {
    std::uint32_t begin = 0;  // rows [begin, end)
    std::uint32_t end = 0;
    std::uint32_t buys_begin = 0;  // buys [buys_begin, buys_end)
    std::uint32_t buys_end = 0;
    double volume = 0.0;       // sol_amount over all trades
    double buy_volume = 0.0;
    double sell_volume = 0.0;
  };

  explicit ReplayGroups(const ReplayHistory& history);

  const std::vector<Token>& tokens() const { return tokens_; }
  // Every token's mint, by token position.
  const std::shared_ptr<const std::vector<std::string>>& mints() const { return mints_; }
  const std::string& mint_text(std::uint32_t token) const { return (*mints_)[token]; }
  std::size_t wallet_count() const { return wallet_count_; }

  // Rows in grouped order.
  std::vector<std::int64_t> time;
  std::vector<double> price;
  std::vector<double> market_cap_sol;
  std::vector<double> sol_amount;
  std::vector<double> score;             // 0 where there is none
  std::vector<std::uint8_t> has_score;
  std::vector<std::uint32_t> trader;
  // The buys of every token, in row order: their row and time.
  std::vector<std::uint32_t> buy_row;
  std::vector<std::int64_t> buy_time;

 private:
  std::vector<Token> tokens_;
  std::shared_ptr<const std::vector<std::string>> mints_;
  std::size_t wallet_count_ = 0;
};

}  // namespace quorvel::backtesting
