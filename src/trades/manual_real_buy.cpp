/*
 * Carries out the swap of a manual buy with real funds and writes what it brought into the trade
 * record. The wallet check comes first, then the swap, the signature and the executed amounts.
 * Those amounts are asked of read_landed_buy_amount first and taken from the swap's own answer
 * second; both ways end in apply_execution. Once a signature is present the swap counts as done,
 * so missing figures are only logged and the record keeps its input price.
 */
#include "trades/manual_real_buy.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "solana/lamports.hpp"
#include "swap/jupiter_ultra/buy_execution.hpp"
#include "swap/jupiter_ultra/landed_buy_amount.hpp"
#include "swap/jupiter_ultra/token_decimals.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using swap::jupiter_ultra::BuyExecutionFigures;
using swap::jupiter_ultra::MissingExecution;

// Bounds the lookup because it runs after the swap, while the trade's row is still waiting to be
// opened.
constexpr auto kDecimalsLimit = std::chrono::seconds(10);
constexpr std::uint8_t kDefaultDecimals = 6;

void warn_missing(MissingExecution missing) {
  switch (missing) {
    case MissingExecution::NoDetails:
      kLog.warn("⚠️ [MANUAL-BUY] No details in Jupiter response");
      return;
    case MissingExecution::NoExecution:
      kLog.warn("⚠️ [MANUAL-BUY] No execution details in Jupiter response");
      return;
    case MissingExecution::Unreadable:
      kLog.warn("⚠️ [MANUAL-BUY] Failed to parse Jupiter execution amounts");
      return;
  }
}

// The decimals that came with the amount, else the swap API's, stored for the
// token; else the usual 6 for this buy's figures only: a guess is never stored
// for a sale to use.
runtime::Task<std::uint8_t> token_decimals(const database::DatabasePool& pool, const std::string& mint,
                                           std::optional<std::uint8_t> known) {
  std::optional<std::uint8_t> fetched = known;
  if (!fetched) {
    kLog.info("     [MANUAL-BUY] Fetching REAL token decimals from Jupiter...");
    fetched = co_await swap::jupiter_ultra::fetch_token_decimals_within(kDecimalsLimit, mint);
    if (fetched) {
      kLog.info("   ✅ [MANUAL-BUY] Jupiter returned decimals: {}", static_cast<unsigned>(*fetched));
    } else {
      kLog.warn("   ⏰ [MANUAL-BUY] Jupiter timeout (token not indexed yet) - using default 6");
      co_return kDefaultDecimals;
    }
  }
  // A failed write is only logged: the decimals are known for this buy, and its figures can still
  // be worked out.
  const runtime::Status stored = co_await pool.update_token_decimals(mint, *fetched);
  if (!stored.ok()) kLog.warn("Failed to update token decimals in DB: {}", stored.error());
  co_return *fetched;
}

// Turns raw amounts into SOL, tokens and a price. 500,000,000 lamports for 2,000,000,000 units at
// 6 decimals are 0.5 SOL and 2000 tokens, so 0.00025 SOL per token; read with 9 decimals, the same
// units would be 2 tokens at 0.25.
runtime::Task<void> apply_execution(records::TradeRecord& trade, const database::DatabasePool& pool,
                                    const swap::jupiter_ultra::LandedBuyAmount& received) {
  const BuyExecutionFigures& figures = received.figures;
  const std::uint8_t decimals = co_await token_decimals(pool, trade.mint, received.decimals);
  const double sol_spent = static_cast<double>(figures.lamports_spent) / solana::kLamportsPerSol;
  const double tokens_received = static_cast<double>(figures.units_received) / std::pow(10.0, decimals);
  double price = trade.buyPrice;
  // Zero units would make the price infinite or NaN, so the record's input price stays; the token
  // amounts below are still set to 0.
  if (tokens_received > 0.0) {
    price = sol_spent / tokens_received;
  } else {
    kLog.warn("⚠️ [MANUAL-BUY] Jupiter execution data incomplete!");
    kLog.warn("   actual_tokens_received = 0");
    kLog.warn("   🔧 EMERGENCY FALLBACK: Using input price");
  }
  kLog.info("   📊 MANUAL-BUY REAL EXECUTION DATA:");
  kLog.info("      Token decimals: {}", static_cast<unsigned>(decimals));
  kLog.info("      SOL spent: {} SOL", utils::plain_number(sol_spent));
  kLog.info("      Raw output: {} units", figures.units_received);
  kLog.info("      Tokens received: {} tokens (normalized)", utils::plain_number(tokens_received));
  kLog.info("      ✅ Real buy price: {} SOL/token", utils::plain_number(price));
  trade.buyPrice = price;
  trade.currentPrice = price;
  // Replaces the fee-based estimate that prepare_manual_trade_record left here. Both token amounts
  // below start equal because nothing has been sold yet.
  trade.effective_buy_price = price;
  trade.original_token_amount = tokens_received;
  trade.remaining_token_amount = tokens_received;
  kLog.info("✅ [MANUAL-BUY] CORRECTED: original_token_amount = {} (from Jupiter, not estimate)",
            utils::plain_number(tokens_received));
}

}  // namespace

runtime::Task<runtime::Result<nlohmann::json>> execute_manual_real_buy(records::TradeRecord& trade, const database::DatabasePool& pool,
                                                              const std::string& execution_mode,
                                                              bool skip_spread_check) {
  using Answer = runtime::Result<nlohmann::json>;
  kLog.info("🚀 [MANUAL-TRADE-REAL] Executing REAL BUY through PumpAPI...");
  // Refused before the swap is asked for, so a locked wallet leaves the record as it was.
  if (!wallet::get_cached_public_key() || !wallet::has_cached_private_key()) {
    kLog.error("❌ [MANUAL-TRADE-REAL] Wallet not unlocked - public or private key missing");
    co_return Answer::failure(wallet::kWalletLockedError);
  }
  kLog.info("🔑 [MANUAL-TRADE-REAL] Using {} execution mode", execution_mode);
  kLog.info("\n  [MANUAL-BUY] Executing via Jupiter Ultra API v3");
  kLog.info("   Token: {}", utils::first_characters(trade.mint, 12));
  kLog.info("   Amount: {} SOL", utils::plain_number(trade.amountSOL));

  Answer swapped = co_await quorvel::trading::execute_real_buy_trade(
      trade.mint, trade.symbol, trade.name, trade.amountSOL, trade.buyPrice, skip_spread_check);
  if (!swapped.ok()) {
    kLog.error("\n❌ [MANUAL-BUY] ERROR: {}", swapped.error());
    // The swap's error text has to stay whole in this message: buy_held_trade looks in it for the
    // signature of a swap that may still land, and decides from that whether the pending row is
    // kept or released.
    co_return Answer::failure("Jupiter Ultra error: " + swapped.error());
  }
  // This is a reference into `swapped`, which may therefore be moved from only at the returns,
  // after the last use of `answer`.
  const nlohmann::json& answer = *swapped;
  kLog.info("\n📦 [MANUAL-BUY] Raw Jupiter Response:");
  kLog.info("{}", answer.dump(2));
  const auto signature = answer.find("signature");
  if (signature == answer.end() || !signature->is_string()) {
    kLog.error("\n❌ [MANUAL-BUY] ERROR: No signature in response");
    co_return Answer::failure("No signature in Jupiter response");
  }
  kLog.info("\n✅ [MANUAL-BUY] Transaction successful!");
  kLog.info("   Signature: {}", signature->get_ref<const std::string&>());
  // Set before the amounts are read, so the record has the signature on each path that follows,
  // also when saving the trade fails and the error quotes it.
  trade.signature = signature->get<std::string>();

  const std::optional<swap::jupiter_ultra::LandedBuyAmount> received =
      co_await swap::jupiter_ultra::read_landed_buy_amount(answer, trade.mint, wallet::get_cached_public_key(),
                                                              solana::sol_to_lamports(trade.amountSOL), "MANUAL-BUY");
  if (received) {
    co_await apply_execution(trade, pool, *received);
    co_return std::move(swapped);
  }
  // An answer without readable figures still returns success, since the swap has its signature; an
  // error here would make the caller treat a bought trade as not bought.
  const auto read = swap::jupiter_ultra::read_buy_execution(answer);
  if (const auto* missing = std::get_if<MissingExecution>(&read)) {
    warn_missing(*missing);
    co_return std::move(swapped);
  }
  // These figures come without decimals, so the empty optional sends token_decimals to its lookup.
  co_await apply_execution(trade, pool, {std::get<BuyExecutionFigures>(read), std::nullopt});
  co_return std::move(swapped);
}

}  // namespace quorvel::trades
