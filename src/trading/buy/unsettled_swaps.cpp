/*
 * Finds out what became of real buys whose swap was sent without a known result, and moves each
 * trade on accordingly. settle_pass loads the unsettled rows, judge turns the chain's answers into
 * Landed, Failed or Unknown, and that verdict picks between opening the trade, releasing it and
 * leaving it for a later pass. A request that fails or cannot be read gives Unknown, because
 * releasing a trade whose swap did land would leave bought tokens without a trade.
 * settle_at_start_up has to come before any buy, since it treats every pending row as left over;
 * run then repeats the pass.
 */
#include "trading/buy/unsettled_swaps.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "solana/json_rpc.hpp"
#include "swap/explorer_link.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/jupiter_ultra/signature_status.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "swap/jupiter_ultra/wallet_token_balance.hpp"
#include "swap/real_tx_monitor/transaction_fetch.hpp"
#include "trading/buy/trade_opening.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {

using swap::jupiter_ultra::SignatureStatus;
using swap::jupiter_ultra::TokenHolding;

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::unsettled_swaps"};

using namespace std::chrono_literals;

constexpr auto kStatusRequestTimeout = 10s;

// An unreadable setting, a missing one and an empty one all come back as nullopt, so callers have
// a single case to handle.
std::optional<std::string> configured_rpc_url() {
  const runtime::Result<std::optional<std::string>> setting = swap::jupiter_ultra::load_helius_rpc_url();
  if (!setting.ok() || !setting->has_value() || (*setting)->empty()) return std::nullopt;
  return **setting;
}

std::string signature_of(const records::TradeRecord& trade) { return trade.signature.value_or(""); }

}  // namespace

// The verdict on one trade, handed from judge to settle_pass. A Failed detail is worded to follow
// the signature in the log line, as in "swap ... never landed before its blockhash expired".
struct SwapSettler::Judgement {
  enum class Outcome { Landed, Failed, Unknown };
  // Unknown by default, so a pass without an RPC address or wallet key neither opens nor releases
  // the trade.
  Outcome outcome = Outcome::Unknown;
  std::string detail;
  TokenHolding holding;  // Landed: what the wallet received
};

SwapSettler::SwapSettler(BuyInputs context) : context_(std::move(context)) {}

runtime::Task<void> SwapSettler::settle_at_start_up() {
  const runtime::Result<std::uint64_t> unsettled = co_await context_.db_pool->unsettle_pending_trades();
  if (!unsettled.ok()) {
    kLog.error("❌ [SETTLE] Pending trades could not be marked unsettled: {}", unsettled.error());
  } else if (*unsettled > 0) {
    kLog.warn("⏳ [SETTLE] {} trade(s) left pending by the last run - settling them from the chain", *unsettled);
  }
  const runtime::Result<database::TradeList> trades = co_await context_.db_pool->get_unsettled_trades();
  if (trades.ok() && !trades->empty() && !configured_rpc_url()) {
    kLog.error("❌ [SETTLE] {} real trade(s) unsettled and {}: they stay unsettled, holding their tokens, until it is "
               "set",
               trades->size(), swap::jupiter_ultra::kHeliusRpcUrlMissing);
  }
  co_await settle_pass();
}

runtime::Task<void> SwapSettler::run() {
  while (true) {
    // The pause comes first because settle_at_start_up has already made a pass. It is counted from
    // the end of a pass, so passes do not overlap within this loop.
    co_await runtime::sleep_for(kSettlePause);
    co_await settle_pass();
  }
}

runtime::Task<void> SwapSettler::settle_pass() {
  const runtime::Result<database::TradeList> trades = co_await context_.db_pool->get_unsettled_trades();
  if (!trades.ok()) {
    kLog.warn("⚠️ [SETTLE] Unsettled trades unreadable: {}", trades.error());
    co_return;
  }
  if (trades->empty()) co_return;
  // A missing address or key does not end the pass: each trade still reaches report_unknown with
  // the reason, so the user hears of it once it is old enough.
  const std::optional<std::string> rpc_url = configured_rpc_url();
  const std::optional<std::string> wallet = wallet::get_cached_public_key();
  for (const records::TradeRecord& trade : *trades) {
    Judgement judgement;
    if (!rpc_url) {
      judgement.detail = swap::jupiter_ultra::kHeliusRpcUrlMissing;
    } else if (!wallet) {
      judgement.detail = "the wallet's public key is not known";
    } else {
      judgement = co_await judge(trade, *rpc_url, *wallet);
    }
    switch (judgement.outcome) {
      case Judgement::Outcome::Landed:
        co_await open_landed(trade, judgement);
        break;
      case Judgement::Outcome::Failed:
        kLog.warn("❌ [SETTLE] Trade {} released: swap {} {}", trade.id, signature_of(trade), judgement.detail);
        co_await release_pending_trade(*context_.db_pool, trade.id);
        break;
      case Judgement::Outcome::Unknown:
        report_unknown(trade, judgement.detail);
        break;
    }
  }
}

// Asks for the signature's status, then the transaction's token change, then the wallet's balance,
// and stops at the first that decides. It changes no row; settle_pass acts on the verdict.
runtime::Task<SwapSettler::Judgement> SwapSettler::judge(const records::TradeRecord& trade, const std::string& rpc_url,
                                                         const std::string& wallet) const {
  using Outcome = Judgement::Outcome;
  const net::HttpClient http = swap::jupiter_ultra::create_ultra_http_client().http;
  bool confirmed = false;
  if (trade.signature && !trade.signature->empty()) {
    const solana::RpcReply reply =
        co_await solana::json_rpc_call(http, rpc_url, "getSignatureStatuses",
                                       swap::jupiter_ultra::signature_status_params(*trade.signature),
                                       kStatusRequestTimeout);
    const SignatureStatus status = swap::jupiter_ultra::read_signature_status(reply);
    switch (status.kind) {
      case SignatureStatus::Kind::NoAnswer:
        // No answer says nothing about the swap, so the age test further down must not be reached:
        // it could release a trade that landed.
        co_return Judgement{Outcome::Unknown, "status request failed: " + status.error, {}};
      case SignatureStatus::Kind::Unreadable:
        co_return Judgement{Outcome::Unknown, "status unreadable", {}};
      case SignatureStatus::Kind::NotVisible:
        break;
      case SignatureStatus::Kind::Found:
        if (status.failed()) co_return Judgement{Outcome::Failed, "failed on chain: " + status.err->dump(), {}};
        // A block below the confirmed level can still be dropped by a fork, so the trade waits for
        // a later pass.
        if (status.confirmation != "confirmed" && status.confirmation != "finalized") {
          co_return Judgement{Outcome::Unknown, "seen as " + status.confirmation + " only", {}};
        }
        confirmed = true;
        break;
    }
  }
  // A landed swap's executed amount is its transaction's: the wallet may
  // have held some of the mint before.
  if (confirmed) {
    const runtime::Result<swap::real_tx_monitor::TokenChange> change =
        co_await swap::real_tx_monitor::read_swap_token_change(http, rpc_url, *trade.signature, trade.mint, wallet);
    if (change.ok() && change->raw > 0) {
      co_return Judgement{Outcome::Landed, "landed", TokenHolding{change->raw, change->decimals}};
    }
    kLog.warn("⚠️ [SETTLE] Swap {} landed but its transaction is unreadable ({}): the wallet's balance is taken",
              *trade.signature, change.ok() ? "no change of the token" : change.error());
  }
  // The chain does not know the signature, or the trade has none (the run
  // ended between order and execute), or its transaction cannot be read:
  // the wallet's balance tells.
  const runtime::Result<TokenHolding> holding = co_await swap::jupiter_ultra::read_wallet_token_balance(http, rpc_url, wallet,
                                                                                                  trade.mint);
  if (!holding.ok()) co_return Judgement{Outcome::Unknown, "token balance unreadable: " + holding.error(), {}};
  // Decimals are required as well as an amount, since open_landed dereferences them to scale the
  // raw units.
  if (holding->raw > 0 && holding->decimals) co_return Judgement{Outcome::Landed, "landed", *holding};
  // Has to stand before the age test: a confirmed swap whose tokens are not in the wallet must not
  // be released as one that never landed.
  if (confirmed) co_return Judgement{Outcome::Unknown, "landed but the wallet holds none of the token", {}};
  const std::int64_t age_ms = runtime::synced_now_ms() - trade.openDate;
  // With the three-minute expiry, an age of 180000 ms is still Unknown and 180001 ms is Failed.
  if (age_ms > kSwapExpiry.count()) {
    co_return Judgement{Outcome::Failed, "never landed before its blockhash expired", {}};
  }
  co_return Judgement{Outcome::Unknown, "not seen on chain yet", {}};
}

// Takes the trade by value because it rewrites status, amounts and prices before saving. Both
// Landed paths in judge require a raw amount above zero, so the price is not divided by zero.
// Example: 2500000 raw units with 6 decimals are 2.5 tokens, and 0.5 SOL spent on them gives a
// price of 0.2.
runtime::Task<void> SwapSettler::open_landed(records::TradeRecord trade, const Judgement& judgement) {
  const std::uint8_t decimals = *judgement.holding.decimals;
  const double tokens = static_cast<double>(judgement.holding.raw) / std::pow(10.0, decimals);
  const double price = trade.amountSOL / tokens;
  trade.status = "open";
  trade.original_token_amount = tokens;
  trade.remaining_token_amount = tokens;
  trade.buyPrice = price;
  trade.currentPrice = price;
  trade.effective_buy_price = price;
  const runtime::Status decimals_stored = co_await context_.db_pool->update_token_decimals(trade.mint, decimals);
  if (!decimals_stored.ok()) kLog.warn("Failed to update token decimals in DB: {}", decimals_stored.error());
  const runtime::Status stored = co_await finalize_landed_trade(*context_.db_pool, trade);
  if (!stored.ok()) {
    kLog.error("❌ [SETTLE] Swap {} landed but trade {} could not be saved: {}", signature_of(trade), trade.id,
               stored.error());
    co_return;
  }
  kLog.info("✅ [SETTLE] Swap {} landed: trade {} opened with {} base units ({} decimals)", signature_of(trade),
            trade.id, judgement.holding.raw, decimals);
  reported_.erase(trade.id);
  const runtime::Status followed = co_await follow_stored_trade(context_, trade, trade.mode, trade.id);
  if (!followed.ok()) kLog.error("❌ [SETTLE] Trade {} opened without its sell engine: {}", trade.id, followed.error());
}

void SwapSettler::report_unknown(const records::TradeRecord& trade, const std::string& detail) {
  const std::int64_t age_ms = runtime::synced_now_ms() - trade.openDate;
  // Reports a trade once per SwapSettler and only past the limit: 600000 ms stays quiet, 600001 ms
  // is reported as 10 minutes by the integer division below. The set lives in memory, so a restart
  // may report the trade again.
  if (age_ms <= kUnsettledReportAfter.count() || reported_.contains(trade.id)) return;
  reported_.insert(trade.id);
  const std::string signature = signature_of(trade);
  const std::string check = signature.empty() ? "the wallet's balance of " + trade.mint
                                              : swap::explorer_transaction_url(signature);
  kLog.error("🚨 [SETTLE] Trade {} ({}) still unsettled after {} min ({}): check {}", trade.id, trade.mint,
             age_ms / 60'000, detail, check);
  // Without an event sink the log line above is the only report, and the trade already counts as
  // reported.
  if (!context_.events) return;
  (void)context_.events->emit(
      kUnsettledEvent,
      nlohmann::json{{"action_required", "Check the transaction " + (signature.empty() ? trade.mint : signature) +
                                             " in the wallet; the token stays blocked until it is settled"},
                     {"error", detail},
                     {"message", "A real buy of " + trade.symbol + " is unsettled: its outcome is unknown"},
                     {"type", "unsettled_real_trade"}});
}

}  // namespace quorvel::trading
