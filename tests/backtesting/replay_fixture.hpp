#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backtesting/replay_history.hpp"

namespace quorvel::backtesting::testing {

// One stored trade of a fixture, with the figures that rarely matter preset.
struct Tx {
  std::string mint;
  std::string trader;
  std::string type;
  std::int64_t time = 0;
  double price = 1.0;
  std::optional<double> score = std::nullopt;
  double market_cap_sol = 30.0;
  double sol_amount = 1.0;
  double v_sol = 30.0;
};

inline ReplayTransaction transaction_of(const Tx& tx, std::size_t n) {
  ReplayTransaction t;
  t.signature = "sig" + std::to_string(n);
  t.mint = tx.mint;
  t.trader_public_key = tx.trader;
  t.tx_type = tx.type;
  t.token_amount = 1000.0;
  t.sol_amount = tx.sol_amount;
  t.v_tokens_in_bonding_curve = 1e9;
  t.v_sol_in_bonding_curve = tx.v_sol;
  t.price = tx.price;
  t.market_cap_sol = tx.market_cap_sol;
  t.pool = "pump";
  t.timestamp = tx.time;
  t.comprehensive_score = tx.score;
  return t;
}

inline ReplayHistory history_of(const std::vector<Tx>& txs) {
  ReplayHistory history;
  for (std::size_t i = 0; i < txs.size(); ++i) history.push_back(transaction_of(txs[i], i));
  return history;
}

}  // namespace quorvel::backtesting::testing
