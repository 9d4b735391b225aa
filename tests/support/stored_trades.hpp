#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bounce_candles.hpp"
#include "database/raw_transaction.hpp"

namespace quorvel::strategy::fixtures {

inline database::RawTransaction stored_trade(const std::string& mint, const std::string& trader, const char* kind,
                                             std::int64_t at_ms, double price = 0.001, double sol = 0.1) {
  database::RawTransaction t;
  t.signature = mint.substr(0, 4) + "-" + trader + "-" + kind + "-" + std::to_string(at_ms);
  t.mint = mint;
  t.trader_public_key = trader;
  t.tx_type = kind;
  t.token_amount = 1000.0;
  t.sol_amount = sol;
  t.price = price;
  t.timestamp = at_ms;
  t.timestamp_ms = at_ms;
  return t;
}

// The bounce candles as one wallet's buys in 3 s frames from `start_ms` (a
// multiple of 3000): a buy at the candle's low, then one at its close that
// carries its volume.
inline std::vector<database::RawTransaction> bounce_trades(const std::string& mint, std::int64_t start_ms,
                                                           std::size_t last_candles = 25) {
  std::vector<indicators::Candle> candles = bounce_candles();
  candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(last_candles));
  std::vector<database::RawTransaction> trades;
  std::int64_t at = start_ms;
  for (const auto& c : candles) {
    trades.push_back(stored_trade(mint, "Bouncer", "buy", at, c.low, 0.0));
    trades.push_back(stored_trade(mint, "Bouncer", "buy", at + 1, c.close, c.volume));
    at += 3000;
  }
  return trades;
}

// A buy at `launch_ms`, then sells of wallets that never bought, each at
// launch + its offset in seconds: the rug checks score what the offsets make.
inline std::vector<database::RawTransaction> sells_after_launch(const std::string& mint, std::int64_t launch_ms,
                                                                const std::vector<std::int64_t>& offsets_s) {
  std::vector<database::RawTransaction> trades{stored_trade(mint, "Buyer", "buy", launch_ms)};
  for (std::size_t i = 0; i < offsets_s.size(); ++i) {
    trades.push_back(stored_trade(mint, "Seller" + std::to_string(i), "sell", launch_ms + offsets_s[i] * 1000));
  }
  return trades;
}

// Two late sells far apart: 40 for the pre-allocated wallets alone.
inline std::vector<database::RawTransaction> warning_trades(const std::string& mint, std::int64_t launch_ms) {
  return sells_after_launch(mint, launch_ms, {200, 300});
}

// Five late sells within 15 s: 40 + 30 for the coordination.
inline std::vector<database::RawTransaction> high_risk_trades(const std::string& mint, std::int64_t launch_ms) {
  return sells_after_launch(mint, launch_ms, {200, 201, 202, 203, 204});
}

// Four sells in the first two minutes against one buy and a fifth just after,
// all within 15 s: 40 + 20 + 25 + 30 = 115.
inline std::vector<database::RawTransaction> confirmed_rug_trades(const std::string& mint, std::int64_t launch_ms) {
  return sells_after_launch(mint, launch_ms, {110, 111, 112, 113, 121});
}

}  // namespace quorvel::strategy::fixtures
