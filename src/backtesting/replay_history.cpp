#include "backtesting/replay_history.hpp"

namespace quorvel::backtesting {
namespace {

TxKind kind_of(std::string_view tx_type) {
  if (tx_type == "buy") return TxKind::Buy;
  if (tx_type == "sell") return TxKind::Sell;
  return TxKind::Other;
}

}  // namespace

std::uint32_t TextPool::intern(std::string_view text) {
  if (const auto found = ids_.find(text); found != ids_.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(texts_.size());
  const std::string& stored = texts_.emplace_back(text);
  ids_.emplace(std::string_view(stored), id);
  return id;
}


void ReplayHistory::reserve(std::size_t rows) {
  signature_end_.reserve(rows);
  mint_.reserve(rows);
  trader_.reserve(rows);
  tx_type_.reserve(rows);
  pool_.reserve(rows);
  token_amount_.reserve(rows);
  sol_amount_.reserve(rows);
  v_tokens_.reserve(rows);
  v_sol_.reserve(rows);
  price_.reserve(rows);
  market_cap_sol_.reserve(rows);
  timestamp_.reserve(rows);
  score_.reserve(rows);
  block_.reserve(rows);
  present_.reserve(rows);
}

void ReplayHistory::push_back(const ReplayRow& row) {
  signatures_.append(row.signature);
  signature_end_.push_back(signatures_.size());
  mint_.push_back(mints_.intern(row.mint));
  trader_.push_back(wallets_.intern(row.trader_public_key));
  const std::uint32_t type = tx_types_.intern(row.tx_type);
  if (type == kind_of_type_.size()) kind_of_type_.push_back(kind_of(row.tx_type));
  tx_type_.push_back(type);
  pool_.push_back(pools_.intern(row.pool));
  token_amount_.push_back(row.token_amount);
  sol_amount_.push_back(row.sol_amount);
  v_tokens_.push_back(row.v_tokens_in_bonding_curve);
  v_sol_.push_back(row.v_sol_in_bonding_curve);
  price_.push_back(row.price);
  market_cap_sol_.push_back(row.market_cap_sol);
  timestamp_.push_back(row.timestamp);
  score_.push_back(row.comprehensive_score.value_or(0.0));
  block_.push_back(row.block.value_or(0));
  present_.push_back(static_cast<std::uint8_t>((row.comprehensive_score ? kHasScore : 0) |
                                               (row.block ? kHasBlock : 0)));
}

void ReplayHistory::push_back(const ReplayTransaction& t) {
  push_back(ReplayRow{t.signature, t.mint, t.trader_public_key, t.tx_type, t.token_amount, t.sol_amount,
                      t.v_tokens_in_bonding_curve, t.v_sol_in_bonding_curve, t.price, t.market_cap_sol, t.pool,
                      t.timestamp, t.comprehensive_score, t.block});
}

std::optional<double> ReplayHistory::comprehensive_score(std::size_t i) const {
  if (!(present_[i] & kHasScore)) return std::nullopt;
  return score_[i];
}

ReplayTransaction ReplayHistory::transaction(std::size_t i) const {
  const std::uint64_t begin = i == 0 ? 0 : signature_end_[i - 1];
  ReplayTransaction t;
  t.signature = signatures_.substr(begin, signature_end_[i] - begin);
  t.mint = mints_.text(mint_[i]);
  t.trader_public_key = wallets_.text(trader_[i]);
  t.tx_type = tx_types_.text(tx_type_[i]);
  t.token_amount = token_amount_[i];
  t.sol_amount = sol_amount_[i];
  t.v_tokens_in_bonding_curve = v_tokens_[i];
  t.v_sol_in_bonding_curve = v_sol_[i];
  t.price = price_[i];
  t.market_cap_sol = market_cap_sol_[i];
  t.pool = pools_.text(pool_[i]);
  t.timestamp = timestamp_[i];
  t.comprehensive_score = comprehensive_score(i);
  if (present_[i] & kHasBlock) t.block = block_[i];
  return t;
}


}  // namespace quorvel::backtesting
