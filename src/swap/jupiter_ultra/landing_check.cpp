/*
 * Polls the chain for the fate of a transaction and sums it up as landed, failed or unknown. Setup
 * problems and lost requests do not surface as errors: they become Unknown with a reason in
 * `detail`. Within the loop, a definite status returns at once, while the other replies only
 * update or keep `last_seen` until the window is used up.
 */
#include "swap/jupiter_ultra/landing_check.hpp"

#include <optional>

#include <fmt/format.h>

#include "runtime/clock.hpp"
#include "runtime/time.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/jupiter_ultra/signature_status.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using namespace std::chrono_literals;
using Verdict = LandingCheck::Verdict;

constexpr auto kStatusRequestTimeout = 10s;

}  // namespace

runtime::Task<LandingCheck> check_transaction_landing(const UltraHttpClient& client, std::string signature,
                                                      std::chrono::seconds window) {
  utils::print_console_line("🔍 [JUPITER-ULTRA] Checking on chain whether transaction " + signature + " landed...");
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok()) co_return LandingCheck{Verdict::Unknown, "Failed to load config: " + setting.error()};
  if (!setting->has_value() || (*setting)->empty()) co_return LandingCheck{Verdict::Unknown, kHeliusRpcUrlMissing};
  const std::string rpc_url = **setting;
  const auto params = signature_status_params(signature);
  const runtime::Clock::time_point deadline = runtime::Clock::now() + window;
  std::string last_seen = "not seen on chain";
  while (true) {
    const solana::RpcReply reply =
        co_await solana::json_rpc_call(client.http, rpc_url, "getSignatureStatuses", params, kStatusRequestTimeout);
    const SignatureStatus status = read_signature_status(reply);
    if (status.kind == SignatureStatus::Kind::Found) {
      // Failure is tested before the confirmation level, because a transaction that failed can be
      // confirmed or finalized as well.
      if (status.failed()) co_return LandingCheck{Verdict::FailedOnChain, status.err->dump()};
      if (status.confirmation == "confirmed" || status.confirmation == "finalized") {
        co_return LandingCheck{Verdict::Landed, status.confirmation};
      }
      // Overwritten by later replies of this kind or by a lost request; an unreadable or
      // not-visible reply leaves the older text in place.
      last_seen = "seen as " + utils::printable(status.confirmation) + " only";
    } else if (status.kind == SignatureStatus::Kind::NoAnswer) {
      last_seen = "status request failed: " + status.error;
    }
    // Stops when the next request would start after the deadline, rather than sleeping for
    // nothing. With a 90 s window and 3 s pause, a reply at 87 s still allows a request at 90 s,
    // but one at 88 s ends the loop. A window of 0 ends it after the first request.
    if (runtime::Clock::now() + kLandingCheckPause > deadline) break;
    co_await runtime::sleep_for(kLandingCheckPause);
  }
  co_return LandingCheck{Verdict::Unknown,
                         fmt::format("{} within {} s", last_seen, window.count())};
}

}  // namespace quorvel::swap::jupiter_ultra
