#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cache/record_trades.hpp"
#include "cache/scam_detection.hpp"
#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"
#include "utils/kept_text_ids.hpp"

namespace quorvel::cache {

// A token's newest stored trades, as many as the pool's read of them
// answers, as the calculation reads them and in its order: kept for a token
// whose record running figures cannot give (a history longer than the read,
// or figures they cannot take in), so that a new trade costs a calculation
// over these rather than a read of them.
class TradeWindow {
 public:
  // From what the read answered, newest first.
  explicit TradeWindow(std::vector<database::RawTransaction> newest_first);
  // A window moved from is empty.
  TradeWindow(TradeWindow&& other) noexcept { *this = std::move(other); }
  TradeWindow& operator=(TradeWindow&& other) noexcept {
    rows_ = std::move(other.rows_);
    row_signatures_ = std::move(other.row_signatures_);
    first_ = std::exchange(other.first_, 0);
    signatures_ = std::move(other.signatures_);
    wallets_ = std::move(other.wallets_);
    return *this;
  }

  // Whether `tx`, stored after every trade here, is one the read would now
  // answer first, as it is: it is not older than the newest, its signature
  // is new and its figures read back unchanged.
  bool accepts(const database::RawTransaction& tx) const;
  // Takes `tx` in; past the read's bound, the trade the read leaves out goes.
  void add(const database::RawTransaction& tx);

  std::size_t trades() const { return rows_.size() - first_; }
  // The record of the trades held, as the calculation over them gives it.
  TokenData record(const database::RecordMetadata& metadata, const indicators::IndicatorParams& params,
                   double sol_usd_price, std::int64_t now_ms, strategy::ScamDetectionResult& scam) const;

 private:
  // Puts `tx` in at row `at`.
  void add_row(const database::RawTransaction& tx, std::size_t at);
  void drop_left();

  // The trades from `first_` on, each with its signature's hash beside it
  // (a clash only costs a read); those before it have left and go at once
  // only now and then, so that a trade leaving costs no move of the rest.
  std::vector<RecordTrade> rows_;
  std::vector<std::uint64_t> row_signatures_;
  std::size_t first_ = 0;
  std::unordered_multiset<std::uint64_t> signatures_;
  // The wallets' numbers; those of wallets whose trades all left are let go
  // of once they are many.
  utils::KeptTextIds wallets_;
};

}  // namespace quorvel::cache
