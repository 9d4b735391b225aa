#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "utils/json/fwd.hpp"

namespace quorvel::database {

// One trade of the token stream, as stored in `raw_transactions` and listed
// for the front end.
struct RawTransaction {
  std::string signature;  // primary key of the stored row
  std::string mint;
  std::string trader_public_key;
  std::string tx_type;  // as the stream sends it: "buy", "sell", "create", ...
  double token_amount = 0.0;
  double sol_amount = 0.0;
  double v_tokens_in_bonding_curve = 0.0;
  double v_sol_in_bonding_curve = 0.0;
  double price = 0.0;  // SOL per token
  double market_cap_sol = 0.0;
  std::string pool;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::optional<std::int64_t> inserted_at;
  std::optional<std::int64_t> block;
  // Display texts, filled by the listings.
  std::string token_amount_formatted;
  std::string sol_amount_formatted;
  std::string price_formatted;
  std::string time_formatted;
  std::optional<double> price_change_total;
  std::optional<double> volume_24h;
  std::int64_t timestamp_ms = 0;
  std::optional<double> comprehensive_score;
  std::optional<double> rsi_value;

  bool operator==(const RawTransaction&) const = default;
};

// Whether every figure of `transaction` is a finite number other than -0,
// which is what its stored row gives back unchanged: SQLite stores a whole
// REAL as an integer, so a -0 comes back as 0.
bool figures_read_back_unchanged(const RawTransaction& transaction);

// `transaction` as a read of its mint's trades lists it once stored, but for
// the insertion time, which is now rather than the write's.
RawTransaction listed_by_mint_as_stored(RawTransaction transaction);

// The 23-key JSON form, members in declaration order.
void write_json(utils::json::Writer& w, const RawTransaction& transaction);

// The hash of a trade's signature, by which what keeps trades in memory
// tells them apart (a clash only costs it a read).
std::uint64_t signature_hash(const std::string& signature);

// Of kind "buy" or "sell", exactly so spelled; other kinds count as
// transactions only.
bool is_trade(const RawTransaction& transaction);

// The records of kind "buy" or "sell", exactly so spelled, in input order; the
// answer points into `transactions`.
std::vector<const RawTransaction*> filter_buy_sell_transactions(std::span<const RawTransaction> transactions);

}  // namespace quorvel::database
