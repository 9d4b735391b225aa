/*
 * Asks an RPC server for the current priority fee and network fee and gives both in SOL.
 * DynamicFeeCalculator holds the client and the URLs; its methods hand copies to free coroutines,
 * which post a call with a timeout, read and parse the answer and update the shared records.
 * Priority fees are cached and clamped, network fees are not. An error status or an answer without
 * a usable number gives a fallback fee, while trouble in posting, reading or parsing gives a
 * failed Result. The combined look-up turns such a failure into a default fee.
 */
#include "fees/dynamic_fees.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/env_store.hpp"
#include "fees/dynamic_fee_records.hpp"
#include "fees/fee_rpc.hpp"
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "solana/base64.hpp"
#include "swap/helius_endpoints.hpp"
#include "swap/redact_api_key.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const logging::Logger kLog{"quorvel_v2_lib::trading::dynamic_fees"};

constexpr double kLamportsPerSol = 1'000'000'000.0;
constexpr std::uint64_t kFallbackNetworkFeeLamports = 5'000;
constexpr double kMinPriorityFeeSol = 0.00001;
constexpr double kMaxPriorityFeeSol = 0.001;
constexpr auto kNetworkFeeTimeout = 3s;
constexpr auto kPriorityFeeTimeout = 5s;
constexpr std::string_view kApiKeyMarker = "api-key=";

// A serialized transfer transaction of 221 bytes: one zero signature, then a
// message of three keys (payer, recipient, System Program) and one System
// Program instruction padded to length; header 1, 0, 1.
constexpr std::string_view kNetworkFeeSample =
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABAAEDAQIDBAUGBwgJCgsMDQ4P"
    "EBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4/QAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAq6ur"
    "q6urq6urq6urq6urq6urq6urq6urq6urq6urq6sBAgIAARICAAAAiBMAAAAAAAAAAAAAAAA=";

// The whole body of `response`, or the reading error under `what`'s name.
runtime::Result<std::string> read_body(const net::HttpResponse& response, std::string_view what) {
  runtime::Result<std::string> body = response.text();
  if (!body.ok()) return runtime::Result<std::string>::failure(fmt::format("Failed to read Helius {} response body: {}", what, body.error()));
  return body;
}

// json::parse throws on bad syntax. Catching it here turns that into a failed Result, so callers
// need to test ok() only.
runtime::Result<json> parse_body(const std::string& body, std::string_view what) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return runtime::Result<json>::failure(fmt::format("Failed to parse Helius {} JSON: {}", what, e.what()));
  }
}

// result.value when it is a whole number in the unsigned 64-bit range.
std::uint64_t network_fee_lamports(const json& answer) {
  // On a JSON value that is not an object, find returns end(), so an array or a bare number as the
  // answer takes the fallback too.
  const auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return kFallbackNetworkFeeLamports;
  const auto value = result->find("value");
  // The parser stores whole numbers without a minus sign as unsigned. So 5000 passes, while -1,
  // 5000.0 and null take the fallback.
  if (value == result->end() || !value->is_number_unsigned()) return kFallbackNetworkFeeLamports;
  return value->get<std::uint64_t>();
}

// result.priorityFeeEstimate, else result.priorityFeeLevels.medium, as the
// SOL a transaction of kPriorityFeeComputeUnits pays; the fallback where
// neither is a number.
double priority_fee_value(const json& answer) {
  const auto result = answer.find("result");
  if (answer.is_object() && result != answer.end() && result->is_object()) {
    // An estimate that is present settles the matter: if it is null or text, the fallback is
    // returned and the levels are not looked at.
    if (const auto estimate = result->find("priorityFeeEstimate"); estimate != result->end()) {
      return estimate->is_number() ? priority_fee_sol(estimate->get<double>(), kPriorityFeeComputeUnits)
                                   : kFallbackPriorityFeeSol;
    }
    if (const auto levels = result->find("priorityFeeLevels"); levels != result->end() && levels->is_object()) {
      const auto medium = levels->find("medium");
      if (medium != levels->end() && medium->is_number()) {
        return priority_fee_sol(medium->get<double>(), kPriorityFeeComputeUnits);
      }
    }
  }
  return kFallbackPriorityFeeSol;
}

// Parameters are taken by value so that they live in the coroutine's frame; references to a
// calculator's members could dangle while the task is suspended.
runtime::Task<runtime::Result<double>> network_fee(net::HttpClient client, std::string rpc_url, solana::Bytes message) {
  // After a failed post, read or parse this coroutine counts neither a success nor a failure, so
  // requests may exceed the sum of the two.
  fee_records::count_network_request();
  const json body = fee_rpc::call_body("network-fee", "getFeeForMessage", json::array({solana::base64_encode(message)}));
  // The URL can contain the API key, so it passes through redact_api_key before it is logged.
  kLog.info("🚀 [HELIUS][REQUEST][NETWORK] url={} payload={}", swap::redact_api_key(rpc_url), fee_rpc::pretty(body));
  runtime::Result<net::HttpResponse> response = co_await fee_rpc::post(std::move(client), rpc_url, body, kNetworkFeeTimeout);
  if (!response.ok()) co_return runtime::Result<double>::failure(response.error());
  runtime::Result<std::string> text = read_body(*response, "network fee");
  if (!text.ok()) co_return runtime::Result<double>::failure(text.error());
  kLog.info("📩 [HELIUS][RESPONSE][NETWORK] status={} body={}", net::status_text(response->status),
            utils::printable(*text));
  // Tested only after the body has been read and logged, so the text of an error answer is in the
  // log as well.
  if (!response->success()) {
    fee_records::count_network_failure();
    co_return kFallbackNetworkFeeSol;
  }
  const runtime::Result<json> answer = parse_body(*text, "network fee");
  if (!answer.ok()) co_return runtime::Result<double>::failure(answer.error());
  // An answer without a usable value gives the fallback lamports here and is still counted as a
  // success.
  const std::uint64_t lamports = network_fee_lamports(*answer);
  const double fee = static_cast<double>(lamports) / kLamportsPerSol;
  fee_records::count_network_success(fee);
  kLog.info("✅ Dynamic network fee: {} SOL ({} lamports)", utils::plain_number(fee), lamports);
  co_return fee;
}

// What priority_fee needs from the calculator, owned by the coroutine. rpc_url is checked and
// supplies the key, mainnet_url is where the request goes, and domain is the text rpc_url must
// contain.
struct HeliusTarget {
  std::string rpc_url;
  std::string mainnet_url;
  std::string domain;
};

runtime::Task<runtime::Result<double>> priority_fee(net::HttpClient client, HeliusTarget target, AccountKeys account_keys) {
  // A hit returns before a request is counted. The cache holds a single fee, so account_keys plays
  // no part in a hit.
  if (const std::optional<double> cached = fee_records::fresh_priority_fee()) co_return *cached;
  const runtime::Clock::time_point started = runtime::Clock::now();
  // Counted ahead of the URL checks, so a call that ends at one of them raises the request count
  // although nothing is sent.
  fee_records::count_priority_request();
  // A URL outside the Helius domain is not an error: the caller gets the fallback, which is
  // neither cached nor counted as a failure. A URL inside the domain but without a key is a failed
  // Result.
  if (target.rpc_url.find(target.domain) == std::string::npos) co_return kFallbackPriorityFeeSol;
  const std::size_t marker = target.rpc_url.find(kApiKeyMarker);
  if (marker == std::string::npos) co_return runtime::Result<double>::failure("No API key found in Helius RPC URL");
  const std::size_t key_at = marker + kApiKeyMarker.size();
  // The key runs to the next marker or, without one, to the end of the URL: npos - key_at is then
  // a huge count, which substr cuts to the string's length. From "?api-key=abc&x=1" this takes
  // "abc&x=1", so later parameters travel along into the new URL.
  const std::string key = target.rpc_url.substr(key_at, target.rpc_url.find(kApiKeyMarker, key_at) - key_at);

  json keys = json::array();
  // An absent list is sent as an empty array. The temporary made by value_or lives until the loop
  // ends.
  for (const std::string& account : account_keys.value_or(std::vector<std::string>{})) keys.push_back(account);
  const json body = fee_rpc::call_body("helius-priority-fee", "getPriorityFeeEstimate",
                             json::array({{{"accountKeys", std::move(keys)},
                                           {"options", {{"includeAllPriorityFeeLevels", true}}}}}));
  // Only the key is taken over from rpc_url; its host and path have no part in the request.
  const std::string url = target.mainnet_url + "/?api-key=" + key;
  kLog.info("🚀 [HELIUS][REQUEST][PRIORITY] url={} payload={}", swap::redact_api_key(url), fee_rpc::pretty(body));
  runtime::Result<net::HttpResponse> response = co_await fee_rpc::post(std::move(client), url, body, kPriorityFeeTimeout);
  if (!response.ok()) co_return runtime::Result<double>::failure(response.error());
  runtime::Result<std::string> text = read_body(*response, "priority fee");
  if (!text.ok()) co_return runtime::Result<double>::failure(text.error());
  // Runs from before the request was built until the body was read, in whole milliseconds.
  const double latency_ms = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started).count());
  const std::string status = net::status_text(response->status);
  const std::string shown_body = utils::printable(*text);
  kLog.info("📩 [HELIUS][RESPONSE][PRIORITY] status={} latency_ms={} body={}", status,
            utils::plain_number(latency_ms), shown_body);
  if (!response->success()) {
    fee_records::count_priority_failure();
    kLog.error("❌ [HELIUS][HTTP][PRIORITY] Non-success status {} body={}", status, shown_body);
    co_return kFallbackPriorityFeeSol;
  }
  const runtime::Result<json> answer = parse_body(*text, "priority fee");
  if (!answer.ok()) co_return runtime::Result<double>::failure(answer.error());
  // The clamp works on SOL and also covers a fallback returned by priority_fee_value, but not the
  // earlier returns. A fee of 0.0000004 is raised to 0.00001 and one of 0.02 is cut to 0.001.
  const double fee = std::clamp(priority_fee_value(*answer), kMinPriorityFeeSol, kMaxPriorityFeeSol);
  // Stored after clamping, so cache hits keep to the same bounds. Fallbacks returned earlier are
  // not stored, so the next call tries again.
  fee_records::store_priority_fee(fee);
  fee_records::count_priority_success(fee, latency_ms);
  kLog.info("✅ Dynamic priority fee: {} SOL ({}ms)", utils::plain_number(fee), utils::plain_number(latency_ms));
  co_return fee;
}

}  // namespace

double priority_fee_sol(double micro_lamports_per_unit, std::uint32_t compute_unit_limit) {
  constexpr double kMicroLamportsPerLamport = 1'000'000.0;
  // A price of 50000 micro-lamports per unit with a limit of 200000 units makes 10000000000
  // micro-lamports, which is 10000 lamports or 0.00001 SOL. The product is formed in double, so it
  // cannot overflow an integer.
  return micro_lamports_per_unit * compute_unit_limit / kMicroLamportsPerLamport / kLamportsPerSol;
}

DynamicFeeCalculator::DynamicFeeCalculator()
    : mainnet_url_(swap::helius_mainnet_url()), helius_domain_(swap::helius_rpc_domain()) {
  const std::optional<std::string> configured = config::EnvStore::get("HELIUS_RPC_URL");
  // A variable that is unset or not valid UTF-8 gives way to the mainnet URL.
  rpc_url_ = configured && utils::is_valid_utf8(*configured) ? *configured : mainnet_url_;
}

// The argument replaces rpc_url_ only. get_priority_fee still checks it against the usual Helius
// domain and sends its request to the mainnet URL.
DynamicFeeCalculator::DynamicFeeCalculator(std::string rpc_url)
    : rpc_url_(std::move(rpc_url)), mainnet_url_(swap::helius_mainnet_url()), helius_domain_(swap::helius_rpc_domain()) {}

runtime::Task<runtime::Result<double>> DynamicFeeCalculator::get_network_fee(solana::Bytes message) const {
  return network_fee(client_, rpc_url_, std::move(message));
}

runtime::Task<runtime::Result<double>> DynamicFeeCalculator::get_priority_fee(AccountKeys account_keys) const {
  return priority_fee(client_, HeliusTarget{rpc_url_, mainnet_url_, helius_domain_}, std::move(account_keys));
}

namespace {

// Takes the calculator by value: the copy in the frame keeps the task valid even if the original
// object is gone before it ends.
runtime::Task<NetworkAndPriorityFees> network_and_priority_fees(DynamicFeeCalculator calculator,
                                                                AccountKeys account_keys) {
  // Starts from the struct's own defaults; a failed look-up leaves its field at that default, and
  // the error is not passed on.
  NetworkAndPriorityFees fees;
  const runtime::Result<double> priority = co_await calculator.get_priority_fee(std::move(account_keys));
  if (priority.ok()) fees.priority_fee_sol = *priority;
  // Starts only when the priority look-up has ended, so their waiting times add up. value() relies
  // on the constant being decodable, so an edit to kNetworkFeeSample must keep it valid base64.
  const runtime::Result<double> network = co_await calculator.get_network_fee(solana::base64_decode(kNetworkFeeSample).value());
  if (network.ok()) fees.network_fee_sol = *network;
  co_return fees;
}

}  // namespace

runtime::Task<NetworkAndPriorityFees> DynamicFeeCalculator::fetch_network_and_priority_fees(
    AccountKeys account_keys) const {
  return network_and_priority_fees(*this, std::move(account_keys));
}

}  // namespace quorvel::fees
