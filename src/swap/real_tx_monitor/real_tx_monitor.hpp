#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "swap/real_tx_monitor/transaction_records.hpp"

// Measures the wallet's own swaps from the chain: a buy's real price is put
// into the trading cache and its position kept until the sell, which closes
// the trade with the real sell figures.
namespace quorvel::swap::real_tx_monitor {

using Positions = std::map<std::string, MonitoredPosition>;  // by trade id

// The one map of the process, shared by every monitor.
runtime::AsyncRwLock<Positions>& monitored_positions();

inline constexpr const char* kNotConfirmed =
    "⚠️ Transaction not confirmed after 2 attempts over 10 seconds - possible network issue or failed transaction";
inline constexpr const char* kCloseReason = "Real transaction monitoring";

class RealTxMonitor {
 public:
  // `wallet`: the wallet's public key, whose balances are the ones measured.
  RealTxMonitor(database::DatabasePool pool, std::string helius_api_key, std::string wallet);

  runtime::Task<runtime::Result<BuyTransactionData>> process_buy_transaction(std::string trade_id, std::string mint,
                                                                    std::string symbol, std::string signature) const;
  runtime::Task<runtime::Result<SellTransactionData>> process_sell_transaction(std::string trade_id,
                                                                      std::string signature) const;

  // getTransaction at the mainnet endpoint: at once, then once more after
  // 10 s. The transaction's `result`; it must be the signature's own.
  runtime::Task<runtime::Result<nlohmann::json>> fetch_transaction_with_retry(std::string signature) const;

 private:
  database::DatabasePool pool_;
  std::string helius_api_key_;
  std::string wallet_;
};

}  // namespace quorvel::swap::real_tx_monitor
