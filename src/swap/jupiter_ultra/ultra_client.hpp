#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/execute_outcome.hpp"
#include "swap/jupiter_ultra/execute_response.hpp"
#include "swap/jupiter_ultra/order_response.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::swap::jupiter_ultra {

inline constexpr std::chrono::seconds kUltraTimeout{45};

// The client of the Ultra calls: an HTTP client and the Ultra base. Built
// afresh by each operation that needs one and lent to the calls below.
struct UltraHttpClient {
  net::HttpClient http;
  std::string base_url;  // ends in /ultra/v1, no trailing "/"
};

// 45 s per request, connecting included; the configured base
// (config::kUltraUrlSetting).
UltraHttpClient create_ultra_http_client();

// One order request. `extra` keys follow the four named ones.
struct OrderQuery {
  std::string input_mint;
  std::string output_mint;
  std::uint64_t amount = 0;  // base units of the input token
  std::string taker;
  std::vector<std::pair<std::string, std::string>> extra;
};

// GET {base}/order?inputMint=..&outputMint=..&amount=..&taker=..; fails with
// "Invalid mint address" or "Invalid taker address", sending nothing, unless
// both mints and the taker are account addresses. The answer as it came,
// any status; a failed Result only when no answer came.
runtime::Task<runtime::Result<net::HttpResponse>> send_order_request(const UltraHttpClient& client, OrderQuery query);

// A signed order transaction, and its first signature in Base58: the
// transaction's id on chain, known before anything is sent.
struct SignedTransaction {
  std::string base64;
  std::string signature;
};

// The order's transaction signed by the wallet key as its only signer, as
// Base64 of the wire form: "No transaction returned from order", "Empty
// transaction returned", the decoder's, the transaction reader's, the key's
// or the signer's error otherwise.
runtime::Result<SignedTransaction> sign_order_transaction(const JupiterOrderResponse& order, std::string_view private_key);

// The body of the execute call.
struct JupiterExecuteRequest {
  std::string signedTransaction;
  std::string requestId;

  // Compact: {"signedTransaction":"..","requestId":".."}.
  std::string to_json() const;
};

void write_json(utils::json::Writer& w, const JupiterExecuteRequest& in);

// What an execute call gave: the answer read, or the HTTP client's error,
// "Execute failed: HTTP <status> - <body>" or the reading error; and what
// that tells of the swap (execute_outcome.hpp). No answer, or one that
// cannot be read, tells nothing.
struct ExecuteReply {
  runtime::Result<JupiterExecuteResponse> answer;
  ExecuteOutcome outcome = ExecuteOutcome::Unknown;
};

// POST {base}/execute and read the answer. `tag` names the exchange in the
// raw-answer line.
runtime::Task<ExecuteReply> execute_order(const UltraHttpClient& client, JupiterExecuteRequest request,
                                          std::string_view tag = "[JUPITER-ULTRA]");

}  // namespace quorvel::swap::jupiter_ultra
