#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the fee client's JSON-RPC calls share: the body, its log form and
// the POST.
namespace quorvel::fees::fee_rpc {

nlohmann::json call_body(const char* id, const char* method, nlohmann::json params);

// Pretty-printed for a log line; "{}" when it cannot be written as text.
std::string pretty(const nlohmann::json& body);

// Compact, with bytes that are not UTF-8 replaced: a body can always be sent.
runtime::Task<runtime::Result<net::HttpResponse>> post(net::HttpClient client, std::string url, nlohmann::json body,
                                              std::chrono::milliseconds timeout);

}  // namespace quorvel::fees::fee_rpc
