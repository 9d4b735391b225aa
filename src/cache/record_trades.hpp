#pragma once

#include <cstdint>

#include "cache/scam_detection.hpp"
#include "database/raw_transaction.hpp"

namespace quorvel::cache {

// One stored trade as a token record's calculation reads it: its figures,
// its kind and its wallet's number, so that a calculation over thousands of
// trades walks no texts and none of the row's other members.
struct RecordTrade {
  static constexpr std::uint8_t kBuy = 1;   // "buy" in any case
  static constexpr std::uint8_t kSell = 2;  // "sell" in any case
  // Exactly so spelled: the kinds the scam detection and the candles take.
  static constexpr std::uint8_t kExactBuy = 4;
  static constexpr std::uint8_t kExactSell = 8;
  static constexpr std::uint8_t kLeg = kExactBuy | kExactSell;

  std::int64_t timestamp = 0;
  double price = 0.0;
  double sol_amount = 0.0;
  double token_amount = 0.0;
  double cap_in_sol = 0.0;
  double v_sol_in_bonding_curve = 0.0;
  std::uint32_t wallet = 0;
  std::uint8_t kinds = 0;

  static RecordTrade of(const database::RawTransaction& tx, std::uint32_t wallet);
  bool is(std::uint8_t kind) const { return (kinds & kind) != 0; }
  // What it adds to its wallet's holding: the tokens of a buy, less those of
  // a sell, nothing for another kind.
  double held_change() const {
    const double sign = is(kBuy) ? 1.0 : (is(kSell) ? -1.0 : 0.0);
    return sign * token_amount;
  }
  // As the scam detection takes it, when it is a leg.
  cache::ScamLeg leg() const { return {wallet, is(kExactBuy), token_amount, timestamp, sol_amount}; }
};

}  // namespace quorvel::cache
