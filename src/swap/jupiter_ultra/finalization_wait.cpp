/*
 * Holds a coroutine back until a transaction is finalized, and reports an error when it failed or
 * time ran out. The RPC address is read once, then each round sends one status request, lets
 * read_status print the progress and reduce the reply to an Outcome, and either returns or sleeps.
 * Pending is the only outcome that reaches the time check, so a final result in the last round
 * still counts.
 */
#include "swap/jupiter_ultra/finalization_wait.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "runtime/clock.hpp"
#include "runtime/time.hpp"
#include "solana/json_rpc.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/jupiter_ultra/signature_status.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

enum class Outcome { Pending, Finalized, Failed };

struct Check {
  Outcome outcome = Outcome::Pending;
  std::string error;
};

void print(const std::string& line) { utils::print_console_line(line); }

// Maps a reply to a Check and prints what it saw. The default Check is Pending, so each `return
// {}` means "ask again"; lost requests and unreadable answers thus use up waiting time but do not
// end the wait.
Check read_status(const solana::RpcReply& reply, std::uint64_t attempt) {
  const SignatureStatus status = read_signature_status(reply);
  switch (status.kind) {
    case SignatureStatus::Kind::NoAnswer:
      print("   ⚠️ Failed to check transaction status: " + status.error);
      return {};
    case SignatureStatus::Kind::Unreadable:
      return {};
    case SignatureStatus::Kind::NotVisible:
      print(fmt::format("   ⏳ Attempt {} - Transaction not yet visible on blockchain", attempt));
      return {};
    case SignatureStatus::Kind::Found:
      break;
  }
  print(fmt::format("   📊 Attempt {} - Status: {}", attempt, utils::printable(status.confirmation)));
  // A failed transaction is final too, but a failed sell left nothing to close.
  if (status.confirmation == "finalized" && !status.failed()) {
    print("   ✅ Transaction FINALIZED! Safe to close ATA now.");
    return {Outcome::Finalized, {}};
  }
  if (status.confirmation == "confirmed") print("   ⏳ Transaction CONFIRMED (waiting for finalized...)");
  // Tested at whatever confirmation level was reported, so an error on a transaction that is only
  // "processed" already ends the wait.
  if (status.failed()) return {Outcome::Failed, "Transaction failed: " + status.err->dump()};
  return {};
}

}  // namespace

runtime::Task<runtime::Status> wait_for_finalized_transaction(const UltraHttpClient& client, std::string signature,
                                                     std::uint64_t max_wait_secs) {
  print("⏳ [TX-CONFIRMATION] Waiting for transaction to be finalized...");
  print("   Signature: " + utils::printable(signature));
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok()) co_return runtime::Status::failure("Failed to load config: " + setting.error());
  if (!setting->has_value()) co_return runtime::Status::failure(kHeliusRpcUrlMissing);
  const std::string rpc_url = **setting;
  // The same signature is asked for in each round, so the params are built once.
  const json params = signature_status_params(signature);
  const runtime::Clock::time_point start = runtime::Clock::now();
  for (std::uint64_t attempt = 1;; ++attempt) {
    const solana::RpcReply reply =
        co_await solana::json_rpc_call(client.http, rpc_url, "getSignatureStatuses", params, 10s);
    const Check check = read_status(reply, attempt);
    if (check.outcome == Outcome::Finalized) co_return runtime::Status{};
    if (check.outcome == Outcome::Failed) co_return runtime::Status::failure(check.error);
    // The cast drops fractions of a second, and the limit is tested only after a request. With
    // max_wait_secs 10 and instant replies, requests go out at about 0, 3, 6, 9 and 12 s, and the
    // one at 12 s is the last; slow replies push the end further out.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(runtime::Clock::now() - start).count();
    if (static_cast<std::uint64_t>(elapsed) >= max_wait_secs) {
      co_return runtime::Status::failure(fmt::format("Timeout after {} seconds - transaction not finalized", max_wait_secs));
    }
    co_await runtime::sleep_for(3s);
  }
}

}  // namespace quorvel::swap::jupiter_ultra
