#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "swap/real_tx_monitor/transaction_records.hpp"

// Reads one of the wallet's confirmed swaps (getTransaction, jsonParsed):
// the wallet's own SOL and token balance changes, the network fee, and the
// estimated other fees. Only the wallet's figures count: the account list
// names it, and token entries count only when the wallet owns them, since
// the first entries are often another party's (a pool's vault).
namespace quorvel::swap::real_tx_monitor {

inline constexpr double kPumpFeeRate = 0.0015;
inline constexpr double kPriorityFeeSol = 0.00005;
inline constexpr std::uint64_t kDefaultNetworkFeeLamports = 5000;
// Begins the error of a transaction whose `meta.err` is set.
inline constexpr std::string_view kFailedOnChain = "Transaction failed on chain: ";

// |post - pre| of the wallet's balance of `mint`; 0 for a side without one.
double calculate_token_difference(const nlohmann::json& pre_balances, const nlohmann::json& post_balances,
                                  const std::string& mint, const std::string& wallet);

// The wallet's change of one mint in a swap, in the mint's base units, with
// the decimals its token balance entries carry.
struct TokenChange {
  std::uint64_t raw = 0;
  std::uint8_t decimals = 0;
};

// |post - pre| of the wallet's balance of `mint`, from the entries' raw
// amounts. Fails as the parses below, and when neither side has an entry
// of the wallet's for the mint or an entry's amount is unreadable.
runtime::Result<TokenChange> wallet_token_change(const nlohmann::json& transaction, const std::string& mint,
                                        const std::string& wallet);

// What the wallet paid for a transaction that landed and failed, in
// lamports: `meta.fee` when the wallet is its fee payer (the first account),
// else 0, as for a gasless swap whose fee another account paid. Fails for a
// transaction that did not fail or carries no readable fee.
runtime::Result<std::uint64_t> failed_transaction_fee(const nlohmann::json& transaction, const std::string& wallet);

// Fails for a transaction that failed on chain or does not name the wallet.
runtime::Result<BuyTransactionData> parse_buy_transaction(const nlohmann::json& transaction, const std::string& mint,
                                                 const std::string& wallet);
runtime::Result<SellTransactionData> parse_sell_transaction(const nlohmann::json& transaction,
                                                   const MonitoredPosition& position, const std::string& wallet);

}  // namespace quorvel::swap::real_tx_monitor
