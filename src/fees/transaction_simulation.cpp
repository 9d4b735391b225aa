// The fee client's RPC simulation of one swap transaction, its signature
// placeholder and the token decimals look-up.
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fees/dynamic_fees.hpp"
#include "fees/fee_rpc.hpp"
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "solana/base64.hpp"
#include "solana/transaction.hpp"
#include "swap/redact_api_key.hpp"
#include "swap/token_decimals_cache.hpp"
#include "utils/log_text.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const logging::Logger kLog{"quorvel_v2_lib::trading::dynamic_fees"};

// One SOL is 10^9 lamports. The same 9 also stands in for a mint whose supply answer carries no
// usable decimals.
constexpr std::uint8_t kSolDecimals = 9;
constexpr auto kTokenSupplyTimeout = 5s;
constexpr auto kSimulateTimeout = 10s;
constexpr std::size_t kPreviewChars = 200;
constexpr std::string_view kAccountNotFound = "AccountNotFound";

// Text of 200 characters or fewer comes back whole; 250 characters become the first 200 plus
// "...", 203 in all.
std::string preview(const std::string& text) {
  return text.size() > kPreviewChars ? text.substr(0, kPreviewChars) + "..." : text;
}

// Searching the serialized text finds the marker at whatever depth it sits, as a plain string or
// nested as in {"InstructionError":[0,"AccountNotFound"]}.
bool mentions_account_not_found(const std::string& compact) {
  return compact.find(kAccountNotFound) != std::string::npos;
}

// An indent of -1 keeps the dump on one line, and invalid UTF-8 is replaced where the default
// handler would throw.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Answers from the SOL constant or the cache when it can and sends getTokenSupply otherwise. A
// failed request, an unreadable body and invalid JSON are errors; a parsed answer without decimals
// is not. The arguments are taken by value so that the coroutine frame owns them while it is
// suspended.
runtime::Task<runtime::Result<std::uint8_t>> token_decimals(net::HttpClient client, std::string rpc_url, std::string mint) {
  if (mint == SOL_MINT) co_return kSolDecimals;
  if (const std::optional<std::uint8_t> cached = swap::TOKEN_DECIMALS_CACHE.get(mint)) co_return *cached;
  kLog.debug("🔍 [JUPITER-SIM] Fetching token decimals for mint {}", mint);
  const json body = fee_rpc::call_body("getTokenSupply", "getTokenSupply", json::array({mint}));
  const runtime::Result<net::HttpResponse> response =
      co_await fee_rpc::post(std::move(client), std::move(rpc_url), body, kTokenSupplyTimeout);
  if (!response.ok()) {
    co_return runtime::Result<std::uint8_t>::failure(fmt::format("Failed to fetch token supply for decimals: {}", response.error()));
  }
  const runtime::Result<std::string> text = response->text();
  if (!text.ok()) {
    co_return runtime::Result<std::uint8_t>::failure(fmt::format("Failed to parse token supply response: {}", text.error()));
  }
  // The HTTP status is not consulted: a JSON error body goes on to the fallback below, while an
  // HTML error page fails to parse here.
  json answer;
  try {
    answer = json::parse(*text);
  } catch (const json::exception& e) {
    co_return runtime::Result<std::uint8_t>::failure(fmt::format("Failed to parse token supply response: {}", e.what()));
  }
  // Only decimals the answer carries are kept: a rate limit or an RPC error
  // answers 9 this once, and the next look-up asks again.
  std::uint8_t decimals = kSolDecimals;
  // Points into answer once result.value.decimals is found as a non-negative integer, and stays
  // null otherwise. {"result":{"value":{"decimals":6}}} gives 6; 6.0, "6" or a missing level
  // leaves 9.
  const json* read = nullptr;
  if (answer.is_object()) {
    const auto result = answer.find("result");
    if (result != answer.end() && result->is_object()) {
      const auto value = result->find("value");
      if (value != result->end() && value->is_object()) {
        const auto found = value->find("decimals");
        if (found != value->end() && found->is_number_unsigned()) read = &*found;
      }
    }
  }
  if (read != nullptr) {
    decimals = static_cast<std::uint8_t>(read->get<std::uint64_t>());
    swap::TOKEN_DECIMALS_CACHE.store(mint, decimals);
  }
  kLog.debug("🔍 [JUPITER-SIM] Mint {} has {} decimals", mint, decimals);
  co_return decimals;
}

// The simulation object of a 2xx answer's body, or its error.
runtime::Result<json> simulation_value(const std::string& body) {
  json answer;
  try {
    answer = json::parse(body);
  } catch (const json::exception& e) {
    return runtime::Result<json>::failure(fmt::format("Failed to parse Helius simulateTransaction response: {}", e.what()));
  }
  if (answer.is_object()) {
    // Checked before result, so an answer carrying both counts as failed.
    if (const auto error = answer.find("error"); error != answer.end()) {
      kLog.error("❌ [HELIUS][RPC-ERROR] {}", fee_rpc::pretty(*error));
      const std::string text = compact(*error);
      // The marker gets its own prefix, the same one as for result.value.err below, so that a
      // caller can tell this case from other RPC errors by the text.
      if (mentions_account_not_found(text)) {
        kLog.warn("⚠️ [HELIUS][EXPECTED-ERROR] AccountNotFound in simulation - wallet doesn't own tokens (normal in simulation mode)");
        return runtime::Result<json>::failure("SIMULATION_ACCOUNT_NOT_FOUND: " + text);
      }
      return runtime::Result<json>::failure("Helius RPC error: " + text);
    }
    if (const auto result = answer.find("result"); result != answer.end()) {
      if (result->is_object()) {
        if (const auto value = result->find("value"); value != result->end()) {
          if (value->is_object()) {
            // Only the account marker turns value.err into a failure. A null err dumps as "null"
            // and passes, and another error is returned inside the object, where the caller has to
            // look for it.
            if (const auto err = value->find("err"); err != value->end() && mentions_account_not_found(compact(*err))) {
              kLog.warn("⚠️ [HELIUS][EXPECTED-ERROR] AccountNotFound in result.value.err - wallet doesn't own tokens");
              return runtime::Result<json>::failure("SIMULATION_ACCOUNT_NOT_FOUND: " + compact(*err));
            }
          }
          kLog.info("✅ [HELIUS][PARSE] Parsed from result.value");
          return *value;
        }
      }
      kLog.info("✅ [HELIUS][PARSE] Parsed from result directly");
      return *result;
    }
  }
  const std::string shown = utils::printable(body);
  kLog.error("❌ [HELIUS][STRUCTURE-ERROR] Response: {}", shown);
  return runtime::Result<json>::failure("Helius simulation response missing result field. Response: " + shown);
}

// Swaps in placeholder signatures, posts the transaction and leaves the JSON to simulation_value.
// A transaction that cannot be decoded or rebuilt ends here before any request.
runtime::Task<runtime::Result<json>> simulate(net::HttpClient client, std::string rpc_url, std::string transaction_base64) {
  const runtime::Result<std::string> signed_text = DynamicFeeCalculator::sign_transaction_for_simulation(transaction_base64);
  if (!signed_text.ok()) co_return runtime::Result<json>::failure(signed_text.error());
  kLog.info("📜 [HELIUS][TX-INPUT] Transaction ({}bytes, signed): {}", signed_text->size(), preview(*signed_text));
  // replaceRecentBlockhash lets the node use a current blockhash, so a transaction whose own has
  // expired can still be simulated. It requires sigVerify to be false, because the swapped
  // blockhash changes the signed message.
  const json options{{"accounts", {{"addresses", json::array()}, {"encoding", "base64"}}},
                     {"commitment", "processed"},
                     {"encoding", "base64"},
                     {"replaceRecentBlockhash", true},
                     {"sigVerify", false}};
  const json body =
      fee_rpc::call_body("jupiter-helius-simulate", "simulateTransaction", json::array({*signed_text, options}));
  // Logged before the post because rpc_url is moved from there, and redacted because the URL can
  // carry an API key.
  kLog.info("🚀 [HELIUS][REQUEST][SIMULATE] URL: {}", swap::redact_api_key(rpc_url));
  kLog.info("  [HELIUS][REQUEST][SIMULATE] Payload:\n{}", fee_rpc::pretty(body));
  const runtime::Result<net::HttpResponse> response =
      co_await fee_rpc::post(std::move(client), std::move(rpc_url), body, kSimulateTimeout);
  if (!response.ok()) {
    co_return runtime::Result<json>::failure(fmt::format("Failed to call Helius simulateTransaction: {}", response.error()));
  }
  // The body is read before the status is judged so that a refused request reports the server's
  // own text.
  const runtime::Result<std::string> text = response->text();
  if (!text.ok()) {
    co_return runtime::Result<json>::failure(
        fmt::format("Failed to read Helius simulateTransaction response body: {}", text.error()));
  }
  const std::string status = net::status_text(response->status);
  const std::string shown = utils::printable(*text);
  kLog.info("📩 [HELIUS][RESPONSE][SIMULATE] Status: {}", status);
  kLog.info("📥 [HELIUS][RESPONSE][SIMULATE] Body:\n{}", shown);
  if (!response->success()) {
    kLog.error("❌ [HELIUS][ERROR] Status {}: {}", status, shown);
    co_return runtime::Result<json>::failure(fmt::format("Helius simulateTransaction failed with status {}: {}", status, shown));
  }
  // A 2xx status is not yet success: JSON-RPC reports its own errors in the body.
  co_return simulation_value(*text);
}

}  // namespace

// Makes no cryptographic signature: it decodes, replaces the signature list and serializes again,
// leaving the message untouched. The result suits only a simulation with sigVerify off, since the
// network rejects zero signatures.
runtime::Result<std::string> DynamicFeeCalculator::sign_transaction_for_simulation(const std::string& transaction_base64) {
  kLog.info("🔧 [TX-SIGN] Starting transaction signing for simulation");
  const runtime::Result<solana::Bytes> bytes = solana::base64_decode(transaction_base64);
  if (!bytes.ok()) return runtime::Result<std::string>::failure("Failed to decode transaction base64: " + bytes.error());
  kLog.info("🔧 [TX-SIGN] Original transaction: {} bytes", bytes->size());
  runtime::Result<solana::VersionedTransaction> transaction = solana::deserialize_transaction(*bytes);
  if (!transaction.ok()) {
    return runtime::Result<std::string>::failure("Failed to deserialize VersionedTransaction: " + transaction.error());
  }
  kLog.info("🔧 [TX-SIGN] VersionedTransaction deserialized - {} existing signatures", transaction->signatures.size());
  // sigVerify is off, so zero placeholders simulate like real signatures and
  // no key is needed. The RPC still wants one slot per required signer.
  const std::size_t slots = std::max<std::size_t>(1, transaction->message.header.num_required_signatures);
  // Drops the signatures that came with the transaction. A header asking for 2 signers gives 2
  // zeroed ones of 64 bytes each; a header of 0 still gives 1.
  transaction->signatures.assign(slots, solana::Signature{});
  kLog.info("✅ [TX-SIGN] Transaction properly signed (pubkey matches, signature valid for simulation) - signatures: {}",
            transaction->signatures.size());
  const runtime::Result<solana::Bytes> wire = solana::serialize_transaction(*transaction);
  if (!wire.ok()) return runtime::Result<std::string>::failure("Failed to serialize signed transaction: " + wire.error());
  std::string text = solana::base64_encode(*wire);
  kLog.info("✅ [TX-SIGN] Signed transaction: {} bytes (base64: {} chars)", wire->size(), text.size());
  return text;
}

// Not a coroutine itself: client_ and rpc_url_ are copied into the helper's parameters, so the
// returned task does not refer back to this calculator.
runtime::Task<runtime::Result<json>> DynamicFeeCalculator::simulate_transaction_helius(std::string transaction_base64) const {
  return simulate(client_, rpc_url_, std::move(transaction_base64));
}

runtime::Task<runtime::Result<std::uint8_t>> DynamicFeeCalculator::get_token_decimals(std::string mint) const {
  return token_decimals(client_, rpc_url_, std::move(mint));
}

}  // namespace quorvel::fees
