/*
 * Carries the two HTTP exchanges of a Jupiter Ultra swap and the signing between them. An order
 * request brings back an unsigned transaction, the signing step turns it into Base64 plus its
 * signature, and the execute call posts that with the order's request id. The calls keep no state:
 * the caller passes the client and hands each step's result to the next. The execute call also
 * sorts its result into an outcome, so the caller can tell a swap that was refused from one whose
 * fate is not known.
 */
#include "swap/jupiter_ultra/ultra_client.hpp"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/http_status.hpp"
#include "net/url.hpp"
#include "solana/base64.hpp"
#include "solana/pubkey.hpp"
#include "solana/signing.hpp"
#include "solana/transaction.hpp"
#include "swap/swap_api.hpp"
#include "swap/swap_api_gate.hpp"
#include "utils/console_line.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"
#include "wallet/key_input.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

namespace json = utils::json;

const auto& execute_request_form() {
  using E = JupiterExecuteRequest;
  // Built at the first use and kept for the life of the program; C++ makes that first
  // initialization thread-safe. The two strings are the JSON keys, so they must match what the API
  // expects.
  static const auto form = json::record<E>("JupiterExecuteRequest",
                                           json::required("signedTransaction", &E::signedTransaction),
                                           json::required("requestId", &E::requestId));
  return form;
}

// The `code` of a refused call's body ({"code": -1, "error": ...}), when it
// has one.
std::optional<std::int64_t> refusal_code(const std::string& body) {
  // A body that is not JSON becomes a discarded value, which is not an object, so an HTML error
  // page or an empty body gives no code and does not throw.
  const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto code = value.find("code");
  if (code == value.end() || !code->is_number_integer()) return std::nullopt;
  return code->get<std::int64_t>();
}

}  // namespace

void write_json(json::Writer& w, const JupiterExecuteRequest& in) { execute_request_form().write(w, in); }

std::string JupiterExecuteRequest::to_json() const { return json::to_text(*this); }

UltraHttpClient create_ultra_http_client() {
  net::HttpClientOptions options;
  options.timeout = kUltraTimeout;
  // Connecting gets the same limit as the request as a whole, so a slow connection is not cut off
  // earlier.
  options.connect_timeout = kUltraTimeout;
  return {net::HttpClient(std::move(options)), ultra_base_url()};
}

runtime::Task<runtime::Result<net::HttpResponse>> send_order_request(const UltraHttpClient& client, OrderQuery query) {
  // The addresses are checked before they are moved into the parameters, and before anything
  // reaches the network.
  if (!is_account_address(query.input_mint) || !is_account_address(query.output_mint)) {
    co_return runtime::make_error("Invalid mint address");
  }
  if (!is_account_address(query.taker)) co_return runtime::make_error("Invalid taker address");
  std::vector<std::pair<std::string, std::string>> params{{"inputMint", std::move(query.input_mint)},
                                                          {"outputMint", std::move(query.output_mint)},
                                                          {"amount", std::to_string(query.amount)},
                                                          {"taker", std::move(query.taker)}};
  // Appended after the named keys, without looking for duplicates: an extra key equal to a named
  // one would appear twice in the query.
  for (auto& pair : query.extra) params.push_back(std::move(pair));
  co_return co_await send_to_swap_api(client.http,
                                     net::HttpRequest::get(net::append_query(client.base_url + "/order", params)));
}

runtime::Result<SignedTransaction> sign_order_transaction(const JupiterOrderResponse& order, std::string_view private_key) {
  if (!order.transaction) return runtime::make_error("No transaction returned from order");
  // An empty transaction is told apart from a missing one, so the error shows which of the two the
  // API sent.
  if (order.transaction->empty()) {
    utils::print_console_line("❌ [JUPITER-ULTRA] Empty transaction returned");
    return runtime::make_error("Empty transaction returned");
  }
  utils::print_console_line("✍️  [JUPITER-ULTRA] Signing transaction...");
  runtime::Result<solana::Bytes> bytes = solana::base64_decode(*order.transaction);
  if (!bytes.ok()) return runtime::make_error(bytes.error());
  runtime::Result<solana::VersionedTransaction> unsigned_transaction = solana::deserialize_transaction(*bytes);
  if (!unsigned_transaction.ok()) return runtime::make_error(unsigned_transaction.error());
  runtime::Result<solana::Keypair> keypair = wallet::keypair_from_base58(private_key);
  if (!keypair.ok()) return runtime::make_error(keypair.error());
  // Only the message is taken from the decoded transaction; its signature slots are dropped and
  // filled anew by the signer. The message is moved, so the unsigned transaction must not be used
  // afterwards.
  runtime::Result<solana::VersionedTransaction> signed_transaction =
      solana::sign_as_only_signer(std::move(unsigned_transaction->message), *keypair);
  if (!signed_transaction.ok()) return runtime::make_error(signed_transaction.error());
  runtime::Result<solana::Bytes> wire = solana::serialize_transaction(*signed_transaction);
  if (!wire.ok()) return runtime::make_error(wire.error());
  // The signature is taken from the signed transaction, not from any answer, so the caller can
  // look the swap up on chain even if the execute answer is lost.
  SignedTransaction signed_out{solana::base64_encode(*wire), solana::to_base58(signed_transaction->signatures.front())};
  utils::print_console_line("✅ [JUPITER-ULTRA] Transaction signed successfully");
  return signed_out;
}

runtime::Task<ExecuteReply> execute_order(const UltraHttpClient& client, JupiterExecuteRequest request,
                                          std::string_view tag) {
  utils::print_console_line("📡 [JUPITER-ULTRA] Executing transaction...");
  const runtime::Result<net::HttpResponse> sent = co_await send_to_swap_api(
      client.http, net::HttpRequest::post_json(client.base_url + "/execute", request.to_json()));
  // No answer does not mean no swap: the request may have arrived before the connection broke.
  // Hence the outcome is Unknown and not a failure.
  if (!sent.ok()) co_return ExecuteReply{runtime::make_error(sent.error()), ExecuteOutcome::Unknown};
  const runtime::Result<std::string> body = sent->text();
  if (!sent->success()) {
    // A body that cannot be read as text becomes empty here, so the status alone is reported and
    // the refusal is judged without a code.
    const std::string text = body.value_or(std::string());
    const std::string status = net::status_text(sent->status);
    utils::print_console_line(fmt::format("❌ [JUPITER-ULTRA] Execute request failed: HTTP {} - {}", status, text));
    co_return ExecuteReply{runtime::make_error(fmt::format("Execute failed: HTTP {} - {}", status, text)),
                           outcome_of_refusal(sent->status, refusal_code(text))};
  }
  // A success status with an unreadable body leaves the swap's fate open, just like the failed
  // parse below.
  if (!body.ok()) co_return ExecuteReply{runtime::make_error(body.error()), ExecuteOutcome::Unknown};
  utils::print_console_line(fmt::format("📦 {} RAW EXECUTE RESPONSE FROM JUPITER:", tag));
  utils::print_console_line(*body);
  runtime::Result<JupiterExecuteResponse> answer = JupiterExecuteResponse::deserialize(*body);
  if (!answer.ok()) co_return ExecuteReply{std::move(answer), ExecuteOutcome::Unknown};
  if (answer->landed()) utils::print_console_line("✅ [JUPITER-ULTRA] Transaction executed successfully!");
  // Worked out before the answer is moved: the members of a braced list are initialized from left
  // to right, so a call inside it would read an answer already moved away.
  const ExecuteOutcome outcome = outcome_of(*answer);
  co_return ExecuteReply{std::move(answer), outcome};
}

}  // namespace quorvel::swap::jupiter_ultra
