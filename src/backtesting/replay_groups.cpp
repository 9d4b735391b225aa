#include "backtesting/replay_groups.hpp"

#include <limits>

namespace quorvel::backtesting {

ReplayGroups::ReplayGroups(const ReplayHistory& history) : wallet_count_(history.wallet_count()) {
  constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
  const std::size_t rows = history.size();
  std::vector<std::uint32_t> token_of_mint(history.mint_count(), kUnseen);
  auto mints = std::make_shared<std::vector<std::string>>();
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint32_t& token = token_of_mint[history.mint_id(i)];
    if (token == kUnseen) {
      token = static_cast<std::uint32_t>(tokens_.size());
      tokens_.emplace_back();
      mints->push_back(history.mint_text(history.mint_id(i)));
    }
    ++tokens_[token].end;  // a count until the offsets below
  }
  std::uint32_t offset = 0;
  for (Token& token : tokens_) {
    token.begin = offset;
    offset += token.end;
    token.end = token.begin;
  }
  mints_ = std::move(mints);

  time.resize(rows);
  price.resize(rows);
  market_cap_sol.resize(rows);
  sol_amount.resize(rows);
  score.resize(rows);
  has_score.resize(rows);
  trader.resize(rows);
  std::vector<TxKind> kind(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    Token& token = tokens_[token_of_mint[history.mint_id(i)]];
    const std::uint32_t at = token.end++;
    time[at] = history.timestamp(i);
    price[at] = history.price(i);
    market_cap_sol[at] = history.market_cap_sol(i);
    sol_amount[at] = history.sol_amount(i);
    const std::optional<double> s = history.comprehensive_score(i);
    score[at] = s.value_or(0.0);
    has_score[at] = s.has_value();
    trader[at] = history.trader_id(i);
    kind[at] = history.kind(i);
  }

  for (Token& token : tokens_) {
    token.buys_begin = static_cast<std::uint32_t>(buy_row.size());
    for (std::uint32_t r = token.begin; r < token.end; ++r) {
      token.volume += sol_amount[r];
      if (kind[r] == TxKind::Buy) {
        token.buy_volume += sol_amount[r];
        buy_row.push_back(r);
        buy_time.push_back(time[r]);
      } else if (kind[r] == TxKind::Sell) {
        token.sell_volume += sol_amount[r];
      }
    }
    token.buys_end = static_cast<std::uint32_t>(buy_row.size());
  }
}

}  // namespace quorvel::backtesting
