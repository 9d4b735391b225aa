/*
 * Polls the chain for a sent transaction until it is finalized, fails or runs out of time.
 * read_status turns each RPC reply into a Check and prints the progress;
 * wait_for_finalized_transaction loops on it and maps the result to a Status. A reply that
 * read_status cannot interpret counts as Pending, so it costs one attempt and does not end the
 * wait.
 */
#include "trading/jupiter_ultra/finalization_wait.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/clock.hpp"
#include "runtime/time.hpp"
#include "solana/json_rpc.hpp"
#include "trading/jupiter_ultra/helius_rpc_setting.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::trading::jupiter_ultra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

enum class Outcome { Pending, Finalized, Failed };

struct Check {
  Outcome outcome = Outcome::Pending;
  std::string error;
};

void print(const std::string& line) { utils::print_console_line(line); }

// Walks from result to value to the first array entry, testing each type before going in, so a
// malformed answer yields the default Check, which is Pending.
Check read_status(const solana::RpcReply& reply, std::uint64_t attempt) {
  if (reply.failure == solana::RpcReply::Failure::Transport) {
    print("   ⚠️ Failed to check transaction status: " + reply.error);
    return {};
  }
  if (!reply.ok() || !reply.answer.is_object()) return {};
  const auto result = reply.answer.find("result");
  if (result == reply.answer.end() || !result->is_object()) return {};
  const auto value = result->find("value");
  if (value == result->end() || !value->is_array() || value->empty()) return {};
  const json& status = value->front();
  if (status.is_null()) {
    print(fmt::format("   ⏳ Attempt {} - Transaction not yet visible on blockchain", attempt));
    return {};
  }
  if (!status.is_object()) return {};
  const auto confirmation = status.find("confirmationStatus");
  if (confirmation == status.end() || !confirmation->is_string()) return {};
  const std::string& level = confirmation->get_ref<const std::string&>();
  print(fmt::format("   📊 Attempt {} - Status: {}", attempt, utils::printable(level)));
  // A failed transaction is final too, but a failed sell left nothing to close.
  const auto err = status.find("err");
  // The err field is null for a transaction that succeeded, so only a value that is present and
  // not null means failure.
  const bool failed = err != status.end() && !err->is_null();
  if (level == "finalized" && !failed) {
    print("   ✅ Transaction FINALIZED! Safe to close ATA now.");
    return {Outcome::Finalized, {}};
  }
  if (level == "confirmed") print("   ⏳ Transaction CONFIRMED (waiting for finalized...)");
  if (failed) return {Outcome::Failed, "Transaction failed: " + err->dump()};
  return {};
}

}  // namespace

// The signature is taken by value so that the coroutine owns it across suspensions; the client is
// a reference and must outlive the wait.
runtime::Task<Status> wait_for_finalized_transaction(const UltraHttpClient& client, std::string signature,
                                                     std::uint64_t max_wait_secs) {
  print("⏳ [TX-CONFIRMATION] Waiting for transaction to be finalized...");
  print("   Signature: " + utils::printable(signature));
  const Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok()) co_return Status::failure("Failed to load config: " + setting.error());
  if (!setting->has_value()) co_return Status::failure(kHeliusRpcUrlMissing);
  const std::string rpc_url = **setting;
  // The outer array holds the list of signatures and the options object; with
  // searchTransactionHistory the node looks beyond its cache of recent statuses.
  const json params = json::array({json::array({signature}), {{"searchTransactionHistory", true}}});
  const runtime::Clock::time_point start = runtime::Clock::now();
  for (std::uint64_t attempt = 1;; ++attempt) {
    const solana::RpcReply reply =
        co_await solana::json_rpc_call(client.http, rpc_url, "getSignatureStatuses", params, 10s);
    const Check check = read_status(reply, attempt);
    if (check.outcome == Outcome::Finalized) co_return Status{};
    if (check.outcome == Outcome::Failed) co_return Status::failure(check.error);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(runtime::Clock::now() - start).count();
    // Tested after the check, so even a limit of 0 makes one attempt. With instant replies, a
    // limit of 5 seconds checks at 0, 3 and 6 seconds and then times out; slow replies count
    // towards the limit too.
    if (static_cast<std::uint64_t>(elapsed) >= max_wait_secs) {
      co_return Status::failure(fmt::format("Timeout after {} seconds - transaction not finalized", max_wait_secs));
    }
    co_await runtime::sleep_for(3s);
  }
}

}  // namespace quorvel::trading::jupiter_ultra
