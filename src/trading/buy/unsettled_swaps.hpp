#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "records/trade_record.hpp"
#include "runtime/task.hpp"
#include "trading/buy/global_buy_engine.hpp"

namespace quorvel::trading {

// A sent swap can land until its blockhash expires (about 150 slots); one
// not seen on chain well after that never will.
inline constexpr std::chrono::milliseconds kSwapExpiry = std::chrono::minutes(3);
// An outcome still unknown this long after the buy is told to the user.
inline constexpr std::chrono::milliseconds kUnsettledReportAfter = std::chrono::minutes(10);
inline constexpr std::chrono::seconds kSettlePause{30};
// The front end's event for a real trade that needs the user.
inline constexpr const char* kUnsettledEvent = "critical-error";

// Settles the real trades whose swap went out without a known outcome
// (status 'unsettled'), from the chain through HELIUS_RPC_URL: the status of
// the swap's signature and, when the chain does not know it, the wallet's
// balance of the mint. A landed swap opens its trade with what the wallet
// received (its transaction's change of the mint, else the wallet's
// balance when the transaction cannot be read), as a bought trade is opened (its "new-trade" announcement and
// its sell engine); a failed one, or one that never landed before its
// blockhash expired, releases the row; any other stays unsettled, holding
// its mint and its place under the limits. Times are on the synchronised
// clock.
class SwapSettler {
 public:
  // `context` gives the events, the pool, the price bus and the strategies
  // that a settled trade's sell engine runs on.
  explicit SwapSettler(BuyInputs context);

  // Before any buy: no swap is under way, so every pending trade is
  // unsettled; then one pass. Says so when unsettled trades cannot be
  // settled for want of HELIUS_RPC_URL.
  runtime::Task<void> settle_at_start_up();
  // One pass over the unsettled trades.
  runtime::Task<void> settle_pass();
  // A pass every kSettlePause, until aborted.
  runtime::Task<void> run();

 private:
  struct Judgement;

  runtime::Task<Judgement> judge(const records::TradeRecord& trade, const std::string& rpc_url,
                                 const std::string& wallet) const;
  runtime::Task<void> open_landed(records::TradeRecord trade, const Judgement& judgement);
  void report_unknown(const records::TradeRecord& trade, const std::string& detail);

  BuyInputs context_;
  std::set<std::string> reported_;  // trades the user was told of
};

}  // namespace quorvel::trading
