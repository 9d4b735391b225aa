#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/real_tx_monitor/transaction_parse.hpp"

namespace quorvel::swap::real_tx_monitor {

// One getTransaction (confirmed, jsonParsed): the transaction, or why the
// provider gave none. All empty when it does not have it (yet).
struct TransactionAttempt {
  std::optional<nlohmann::json> result;
  std::optional<std::string> request_error;
  std::optional<std::string> parse_error;
};

runtime::Task<TransactionAttempt> request_transaction(net::HttpClient http, std::string url, std::string signature,
                                                      std::chrono::milliseconds timeout);

// `result` when it is `signature`'s own transaction.
runtime::Result<nlohmann::json> own_transaction(nlohmann::json result, const std::string& signature);

// The wallet's change of `mint` in the confirmed transaction `signature`,
// asked once at `url`. Fails when the provider does not have it, or as
// wallet_token_change.
runtime::Task<runtime::Result<TokenChange>> read_swap_token_change(net::HttpClient http, std::string url,
                                                          std::string signature, std::string mint,
                                                          std::string wallet);

// What the wallet paid for `signature`, a transaction that landed and
// failed, asked once at `url` (failed_transaction_fee). Fails when the
// provider does not have it, or as failed_transaction_fee.
runtime::Task<runtime::Result<std::uint64_t>> read_failed_transaction_fee(net::HttpClient http, std::string url,
                                                                 std::string signature, std::string wallet);

}  // namespace quorvel::swap::real_tx_monitor
