#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "runtime/task.hpp"

// Solana JSON-RPC 2.0 over HTTP POST, shared by every caller of the RPC
// providers. The HTTP status is not examined: providers answer errors as
// JSON-RPC error objects, and the caller reads `result` or `error` itself.
namespace quorvel::solana {

// {"id":1,"jsonrpc":"2.0","method":...,"params":...}, keys in that order.
nlohmann::json json_rpc_body(std::string_view method, nlohmann::json params);

struct RpcReply {
  enum class Failure { None, Transport, NotJson };

  Failure failure = Failure::None;
  // Why there is no answer: the HTTP client's error (no answer, a time-out,
  // a body cut off) or the JSON reader's. Names the provider's scheme and
  // host at most, never its path or query, which may hold its API key.
  std::string error;
  // The whole answer object as the provider sent it.
  nlohmann::json answer;
  // The answer's HTTP status; 0 when none came.
  int status = 0;

  bool ok() const { return failure == Failure::None; }
};

// POSTs one call to `url` with the per-request time-out.
runtime::Task<RpcReply> json_rpc_call(net::HttpClient client, std::string url, std::string method,
                                      nlohmann::json params, std::chrono::milliseconds timeout);

}  // namespace quorvel::solana
