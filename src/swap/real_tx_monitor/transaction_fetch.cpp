/*
 * Fetches one transaction by its signature and hands it on only when it carries that signature.
 * request_transaction sorts the reply into a transport error, a parse error, a result or nothing,
 * and own_transaction compares the signatures. The two readers at the end run both steps once,
 * without a retry, and pass the JSON on to get either the wallet's token change or the fee of a
 * failed transaction.
 */
#include "swap/real_tx_monitor/transaction_fetch.hpp"

#include <utility>

#include <fmt/format.h>

#include "solana/json_rpc.hpp"
#include "utils/log_text.hpp"

namespace quorvel::swap::real_tx_monitor {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kChangeRequestTimeout = 10s;

// Yields the first signature, which on Solana identifies the transaction. A missing or mistyped
// level gives an empty string instead of an exception, so own_transaction reports a mismatch for
// any non-empty signature.
std::string fetched_signature(const json& result) {
  const json* signatures = nullptr;
  // contains() has to come first: operator[] on a const json must not be used with an absent key.
  if (result.is_object() && result.contains("transaction") && result["transaction"].is_object()) {
    const auto found = result["transaction"].find("signatures");
    if (found != result["transaction"].end()) signatures = &*found;
  }
  if (signatures == nullptr || !signatures->is_array() || signatures->empty() || !(*signatures)[0].is_string()) {
    return {};
  }
  return (*signatures)[0].get<std::string>();
}

}  // namespace

// At most one field of the attempt is set. None is set when the node answers without a result, as
// it does with null for a transaction it does not know yet.
runtime::Task<TransactionAttempt> request_transaction(net::HttpClient http, std::string url, std::string signature,
                                                      std::chrono::milliseconds timeout) {
  // Without maxSupportedTransactionVersion the node answers an error for versioned transactions; 0
  // admits version 0 besides the legacy form.
  const json params = json::array(
      {signature, {{"commitment", "confirmed"}, {"encoding", "jsonParsed"}, {"maxSupportedTransactionVersion", 0}}});
  const solana::RpcReply reply =
      co_await solana::json_rpc_call(std::move(http), std::move(url), "getTransaction", params, timeout);
  TransactionAttempt attempt;
  if (reply.failure == solana::RpcReply::Failure::Transport) {
    attempt.request_error = reply.error;
  } else if (reply.failure == solana::RpcReply::Failure::NotJson) {
    attempt.parse_error = reply.error;
  } else if (reply.answer.is_object()) {
    const auto result = reply.answer.find("result");
    // A null must not be stored: the optional would then count as filled and callers would take
    // the null for a transaction.
    if (result != reply.answer.end() && !result->is_null()) attempt.result = *result;
  }
  co_return attempt;
}

// Keeps the figures of some other transaction from being booked to this swap, should the provider
// answer with the wrong one.
runtime::Result<json> own_transaction(json result, const std::string& signature) {
  const std::string fetched = fetched_signature(result);
  if (fetched != signature) {
    return runtime::make_error(
        fmt::format("Fetched transaction {} is not {}", utils::printable(fetched), utils::printable(signature)));
  }
  return result;
}

namespace {

// One getTransaction, taken only when it is `signature`'s own.
runtime::Task<runtime::Result<json>> fetch_own_transaction(net::HttpClient http, std::string url, std::string signature) {
  // `signature` is copied, not moved, because the comparison below still needs it.
  const TransactionAttempt attempt =
      co_await request_transaction(std::move(http), std::move(url), signature, kChangeRequestTimeout);
  if (attempt.request_error) co_return runtime::make_error("Transaction request failed: " + *attempt.request_error);
  if (attempt.parse_error) co_return runtime::make_error("Transaction unreadable: " + *attempt.parse_error);
  if (!attempt.result) co_return runtime::make_error("Transaction not found");
  co_return own_transaction(*attempt.result, signature);
}

}  // namespace

// Fetch errors are passed on unchanged, so the caller can read whether the request, the answer or
// the signature was at fault.
runtime::Task<runtime::Result<TokenChange>> read_swap_token_change(net::HttpClient http, std::string url,
                                                          std::string signature, std::string mint,
                                                          std::string wallet) {
  const runtime::Result<json> transaction = co_await fetch_own_transaction(std::move(http), std::move(url), signature);
  if (!transaction.ok()) co_return runtime::make_error(transaction.error());
  co_return wallet_token_change(*transaction, mint, wallet);
}

// Takes the same checked fetch as read_swap_token_change; only the final evaluation differs.
runtime::Task<runtime::Result<std::uint64_t>> read_failed_transaction_fee(net::HttpClient http, std::string url,
                                                                 std::string signature, std::string wallet) {
  const runtime::Result<json> transaction = co_await fetch_own_transaction(std::move(http), std::move(url), signature);
  if (!transaction.ok()) co_return runtime::make_error(transaction.error());
  co_return failed_transaction_fee(*transaction, wallet);
}

}  // namespace quorvel::swap::real_tx_monitor
