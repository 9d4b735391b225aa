#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cache/record_trades.hpp"
#include "cache/scam_detection.hpp"
#include "cache/stored_order_figures.hpp"
#include "cache/trade_figures.hpp"
#include "database/raw_transaction.hpp"
#include "database/record_metadata.hpp"
#include "indicators/candle.hpp"
#include "indicators/indicator_set.hpp"
#include "records/token_data.hpp"
#include "utils/kept_text_ids.hpp"

namespace quorvel::cache {

// A token's newest stored trades, as many as the pool's read of them
// answers, as the calculation reads them and in its order: kept for a token
// whose record running figures cannot give (a history longer than the read,
// or figures they cannot take in). It keeps what the record takes of all
// trades, of each wallet's, of the bursts of buyers and of each candle, in
// step as a trade comes and the oldest leaves, so that a new trade costs a
// walk over its wallet's trades for their sums in order rather than a read
// or the whole calculation.
class TradeWindow {
 public:
  // From what the read answered, newest first.
  explicit TradeWindow(std::vector<database::RawTransaction> newest_first);
  // A window moved from holds no trades.
  TradeWindow(TradeWindow&& other) { *this = std::move(other); }
  TradeWindow& operator=(TradeWindow&& other) {
    rows_ = std::move(other.rows_);
    row_signatures_ = std::move(other.row_signatures_);
    row_buyers_ = std::move(other.row_buyers_);
    first_ = std::exchange(other.first_, 0);
    signatures_ = std::move(other.signatures_);
    sums_ = other.sums_;
    stored_ = std::move(other.stored_);
    irregular_ = std::exchange(other.irregular_, 0);
    rows_of_buyers_ = std::move(other.rows_of_buyers_);
    most_buyers_ = std::exchange(other.most_buyers_, 0);
    wallets_ = std::move(other.wallets_);
    wallet_rows_ = std::move(other.wallet_rows_);
    wallet_figures_ = std::move(other.wallet_figures_);
    holdings_ = std::move(other.holdings_);
    paired_ = std::exchange(other.paired_, 0);
    legs_ = std::exchange(other.legs_, 0);
    candles_ = std::move(other.candles_);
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
  records::TokenData record(const database::RecordMetadata& metadata, const indicators::IndicatorParams& params,
                   double sol_usd_price, std::int64_t now_ms, ScamDetectionResult& scam) const;

 private:
  // What the record takes of one wallet's trades, each summed in time order
  // as the calculation sums them.
  struct WalletFigures {
    double held = 0.0;
    double traded_sol = 0.0;
    double bought = 0.0;  // SOL of the buys the scam detection counts
    cache::RoundTrips trips;
  };
  static void take_in(WalletFigures& figures, const RecordTrade& trade);

  // One wallet's trades in the rows' order; those before `first` have left,
  // as the rows' do.
  struct WalletRows {
    std::vector<RecordTrade> rows;
    std::size_t first = 0;

    std::span<const RecordTrade> held() const { return std::span(rows).subspan(first); }
    // Stored last, it goes first among the wallet's trades of its millisecond.
    void add(const RecordTrade& trade);
    // Of the wallet's oldest millisecond, the trade that leaves the rows.
    void drop_oldest();
  };

  // Puts `tx` in at row `at`.
  void add_row(const database::RawTransaction& tx, std::size_t at);
  // Counts `trade` in, or out.
  void count(const RecordTrade& trade, bool in);
  // The extremes from those kept, where they are the calculation's.
  bool fill_kept_extremes(TradeFigures& figures, double sol_usd_price) const;
  // Row `i`'s buyers of its burst become `buyers`.
  void set_buyers(std::size_t i, std::uint32_t buyers);
  void forget_buyers(std::uint32_t buyers);
  // Takes out the trade the read leaves out, and answers it.
  RecordTrade drop_oldest();
  void drop_left();

  // Each figure kept below again from the rows, or a wallet's from its own,
  // as far as a trade that came before others, or one that left, changed it.
  void recount_wallet(std::uint32_t wallet);
  // Puts a wallet's figures counted again in place of those kept.
  void replace_wallet_figures(std::uint32_t wallet, const WalletFigures& figures);
  void recount_wallets();
  void recount_buyers(std::size_t from, std::size_t to);
  void recount_first_candle();
  // Of the newest period, that of a trade at `timestamp`.
  void recount_last_candle(std::int64_t timestamp);

  // The trades from `first_` on, each with its signature's hash beside it
  // (a clash only costs a read) and, for a buy, the distinct buyers of the
  // burst window that ends at it; those before `first_` have left and go at
  // once only now and then, so that a trade leaving costs no move of the rest.
  std::vector<RecordTrade> rows_;
  std::vector<std::uint64_t> row_signatures_;
  std::vector<std::uint32_t> row_buyers_;
  std::size_t first_ = 0;
  std::unordered_multiset<std::uint64_t> signatures_;
  TradeSums sums_;
  StoredOrderFigures stored_;
  // Trades with a price or capitalisation that is NaN or -0, for which the
  // kept extremes may not be the ones a walk in order finds.
  std::size_t irregular_ = 0;
  std::vector<std::size_t> rows_of_buyers_{0};  // by the buyers of their burst
  std::uint32_t most_buyers_ = 0;
  // The wallets' numbers; those of wallets whose trades all left are let go
  // of once they are many.
  utils::KeptTextIds wallets_;
  std::vector<WalletRows> wallet_rows_;  // by wallet number
  std::vector<WalletFigures> wallet_figures_;  // by wallet number
  std::vector<double> holdings_;               // the positive ones, largest first
  std::size_t paired_ = 0;  // legs in round trips, of all wallets
  std::size_t legs_ = 0;    // the buys and sells the scam detection counts
  std::vector<indicators::Candle> candles_;  // the record's
};

}  // namespace quorvel::cache
