/*
 * Carries out one real buy, from the check for an existing trade to the start of following the new
 * one. run_real_buy stores a pending row under the limits and sends the swap; after that the row
 * is released, kept as unsettled or finalized as open, depending on the answer. The helpers fill
 * the working record with price and token amount: apply_execution from the swap's figures,
 * validate_execution from the cache price where figures are missing. Once a swap has landed,
 * missing figures no longer stop the buy, because the SOL is already spent.
 */
#include "trading/orders/real_buy.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "swap/exact_pnl.hpp"
#include "swap/explorer_link.hpp"
#include "swap/jupiter_ultra/buy_execution.hpp"
#include "swap/jupiter_ultra/landed_buy_amount.hpp"
#include "swap/jupiter_ultra/token_decimals.hpp"
#include "swap/jupiter_ultra/ultra_swap.hpp"
#include "swap/jupiter_ultra/wallet_token_balance.hpp"
#include "trading/buy/buy_cooldown.hpp"
#include "trading/buy/buy_trade_commands.hpp"
#include "trading/buy/trade_opening.hpp"
#include "utils/console_line.hpp"
#include "utils/plain_number.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::global_buy_engine"};

using nlohmann::json;

// Bounds the decimals request made after the swap, so a token that is not indexed yet cannot hold
// up the opening of its trade for longer in that request.
constexpr auto kDecimalsLimit = std::chrono::seconds(10);
constexpr std::uint8_t kDefaultDecimals = 6;
constexpr double kLamportsPerSol = 1e9;
constexpr double kPriceDeviationLimitPct = 1000.0;

// Tells run_real_buy which swap errors mean the wallet is short of SOL; these end the buy with an
// OK status instead of a failure.
bool reports_insufficient_sol(const std::string& error) {
  return error.find("JUPITER_ERROR_1") != std::string::npos || error.find("JUPITER_ERROR_2") != std::string::npos;
}

// The decimals that came with the amount, else as the swap API knows them,
// else as the wallet's token account of the mint carries them, stored for
// the token; else the usual 6 for this buy's figures only: a guess is never
// stored for a sale to use.
runtime::Task<std::uint8_t> real_token_decimals(const database::DatabasePool& pool, const std::string& mint,
                                                std::optional<std::uint8_t> known) {
  if (!known) {
    utils::print_console_line("     [POST-BUY] Fetching REAL token decimals from Jupiter...");
    known = co_await swap::jupiter_ultra::fetch_token_decimals_within(kDecimalsLimit, mint);
    if (known) {
      utils::print_console("   ✅ [POST-BUY] Jupiter returned decimals: {}", static_cast<unsigned>(*known));
    } else if (const std::optional<std::string> wallet = wallet::get_cached_public_key()) {
      const std::optional<swap::jupiter_ultra::TokenHolding> held =
          co_await swap::jupiter_ultra::read_wallet_token_balance_configured(*wallet, mint, "POST-BUY");
      if (held && held->decimals) {
        known = held->decimals;
        utils::print_console("   ✅ [POST-BUY] Token account on chain gives decimals: {}",
                             static_cast<unsigned>(*known));
      }
    }
  }
  if (!known) {
    kLog.warn("   ⏰ [POST-BUY] Jupiter timeout (token not indexed yet) - using default 6");
    co_return kDefaultDecimals;
  }
  const runtime::Status stored = co_await pool.update_token_decimals(mint, *known);
  if (!stored.ok()) kLog.warn("Failed to update token decimals in DB: {}", stored.error());
  co_return *known;
}

void set_buy_price(records::TradeRecord& trade, double price) {
  trade.buyPrice = price;
  trade.currentPrice = price;
  trade.effective_buy_price = price;
}

void set_token_amount(records::TradeRecord& trade, double tokens) {
  trade.original_token_amount = tokens;
  trade.remaining_token_amount = tokens;
}

// Reports a cache price that the execution shows to be far off; the
// execution's price is kept whatever it says.
void check_price_against_cache(double cache_price, double real_price) {
  // Written as a negated comparison so that zero, negative and NaN prices all leave before the
  // division.
  if (!(cache_price > 0.0)) return;
  // Example: a cache price of 0.001 and a real price of 0.012 differ by 1100%, above the limit,
  // and are reported; a real price of 0.005 differs by 400% and passes silently.
  const double deviation_pct = std::abs(real_price - cache_price) / cache_price * 100.0;
  if (!(deviation_pct > kPriceDeviationLimitPct)) return;
  kLog.warn("🚨 [JUPITER-BUY] CORRUPTED PRICE DATA DETECTED!");
  kLog.warn("   Estimated price ({:.12f}) differs by {:.0f}% from real execution price ({:.12f})", cache_price,
            deviation_pct, real_price);
  kLog.warn("   This indicates websocket/cache price data is WRONG (wrong decimals or corrupted feed)");
  kLog.warn("   ✅ REAL MODE PROTECTION: Using only Jupiter execution price for trade decisions");
}

runtime::Task<void> apply_execution(const BuyInputs& inputs, const swap::jupiter_ultra::BuyExecutionFigures& amounts,
                                    std::optional<std::uint8_t> known_decimals, records::TradeRecord& working) {
  const double cache_price = inputs.token.current_price;
  const std::uint8_t decimals = co_await real_token_decimals(*inputs.db_pool, inputs.token.mint, known_decimals);
  const double sol_spent = static_cast<double>(amounts.lamports_spent) / kLamportsPerSol;
  const double tokens_received = static_cast<double>(amounts.units_received) / std::pow(10.0, decimals);
  double real_price = cache_price;
  // No price can be derived from zero tokens, so the cache price stands in; the amount stays 0 and
  // validate_execution estimates it afterwards.
  if (tokens_received > 0.0) {
    real_price = sol_spent / tokens_received;
  } else {
    kLog.warn("⚠️ [EXECUTE-BUY-REAL] Jupiter execution data incomplete!");
    kLog.warn("   actual_tokens_received = 0");
    kLog.warn("   🔧 EMERGENCY FALLBACK: Using cache price (trade already executed)");
  }
  utils::print_console_line("   📊 REAL EXECUTION DATA:");
  utils::print_console("      Token decimals: {}", static_cast<unsigned>(decimals));
  utils::print_console("      SOL spent: {} SOL", utils::plain_number(sol_spent));
  utils::print_console("      Raw output: {} units", amounts.units_received);
  utils::print_console("      Tokens received: {:.4f} tokens (normalized)", tokens_received);
  utils::print_console("      ✅ Real buy price: {:.15f} SOL/token", real_price);
  utils::print_console_line("      (Jupiter outputAmountResult in raw units - converted to token count)");
  check_price_against_cache(cache_price, real_price);
  utils::print_console("   💰 REAL EXECUTION PRICE: {:.15f} SOL/token", real_price);
  set_buy_price(working, real_price);
  set_token_amount(working, tokens_received);
}

// A landed swap with figures missing still opens its trade, on the cache
// price and the amount that buys.
void validate_execution(const records::TokenData& token, records::TradeRecord& working) {
  if (working.buyPrice != 0.0 && working.original_token_amount != 0.0) {
    utils::print_console_line("✅ [EXECUTE-BUY-REAL] Validation passed:");
    utils::print_console_line("   Signature: ✓");
    utils::print_console("   Buy price: {:.12f} SOL/token ✓", working.buyPrice);
    utils::print_console("   Tokens received: {:.6f} ✓", working.original_token_amount);
    utils::print_console_line("   ✅ Trade ready to be saved with REAL Jupiter data");
    return;
  }
  kLog.warn("⚠️ [EXECUTE-BUY-REAL] Jupiter succeeded but execution data incomplete!");
  kLog.warn("   Signature: {}", working.signature.value_or(""));
  kLog.warn("   Buy price: {:.12f}", working.buyPrice);
  kLog.warn("   Tokens: {:.6f}", working.original_token_amount);
  kLog.warn("   🔧 FALLBACK: Using cache price as emergency backup");
  // The price is filled in before the amount, because the estimate divides by it. Example: 0.5 SOL
  // at a cache price of 0.25 gives 2 tokens; if the cache price is 0 as well, the amount stays 0.
  if (working.buyPrice == 0.0) {
    set_buy_price(working, token.current_price);
    kLog.warn("   📝 Set buy_price to cache fallback: {:.12f}", working.buyPrice);
  }
  if (working.original_token_amount == 0.0) {
    const double estimate = working.buyPrice > 0.0 ? working.amountSOL / working.buyPrice : 0.0;
    set_token_amount(working, estimate);
    kLog.warn("   📝 Estimated token amount: {:.6f}", estimate);
  }
}

// A list that cannot be read is passed on as a failure and not as "no trade", so the buy stops
// instead of risking a second position in the mint.
runtime::Task<runtime::Result<bool>> has_active_trade(const database::DatabasePool& pool, const std::string& mint) {
  const runtime::Result<database::TradeList> open = co_await pool.get_all_open_trades();
  if (!open.ok()) co_return runtime::Result<bool>::failure(open.error());
  for (const records::TradeRecord& trade : *open) {
    if (trade.mint == mint) co_return true;
  }
  co_return false;
}

}  // namespace

// An OK status does not prove a purchase: a mint with an active trade and a wallet short of SOL
// also end with one. The assembled record is left as it came, while the working one collects the
// swap's results and is what gets stored.
runtime::Task<runtime::Status> run_real_buy(const BuyInputs& inputs, const records::TradeRecord& assembled,
                                   records::TradeRecord& working) {
  const records::TokenData& token = inputs.token;
  const database::DatabasePool& pool = *inputs.db_pool;
  const runtime::Result<bool> active = co_await has_active_trade(pool, token.mint);
  if (!active.ok()) co_return runtime::Status::failure(active.error());
  if (*active) {
    kLog.warn("⚠️ [BUY-ENGINE] Already have an active trade for {} - SKIPPING", token.mint);
    co_return runtime::Status{};
  }
  // The swap takes the key from the wallet cache itself.
  if (!wallet::get_cached_public_key() || !wallet::get_cached_private_key()) {
    // Tested before any row is stored, so a locked wallet leaves nothing to release.
    co_return runtime::Status::failure(wallet::kWalletLockedError);
  }

  // The row is stored before the swap is sent, so a run that ends midway leaves a pending row for
  // SwapSettler to pick up at the next start. Only this copy is marked pending; the working record
  // keeps its own status until the swap has landed.
  records::TradeRecord pending = working;
  pending.status = "pending";
  const runtime::Result<std::string> held = co_await store_trade_within_limits(inputs, pending);
  if (!held.ok()) co_return runtime::Status::failure(held.error());

  const std::string symbol = token.symbol.value_or("");
  utils::print_console_line("\n [JUPITER-BUY] Executing REAL buy via Jupiter Ultra API v3");
  utils::print_console("   Token: {} ({})", symbol, token.mint);
  utils::print_console("   Amount: {} SOL", utils::plain_number(working.amountSOL));
  const runtime::Result<json> swapped =
      co_await buy_real(token.mint, symbol, token.name.value_or(""), working.amountSOL, token.current_price, false);
  if (!swapped.ok()) {
    utils::print_console("\n❌ [JUPITER-BUY] ERROR: {}", swapped.error());
    // Has to be asked before the release below: an error that carries a signature means the swap
    // was sent and may still land, so the row is kept with that signature for later settling.
    if (const auto sent = swap::jupiter_ultra::unsettled_swap_signature(swapped.error())) {
      co_await keep_unsettled_trade(pool, working.id, *sent);
      co_return runtime::Status::failure("Jupiter Ultra error: " + swapped.error());
    }
    co_await release_pending_trade(pool, working.id);
    if (!reports_insufficient_sol(swapped.error())) {
      co_return runtime::Status::failure("Jupiter Ultra error: " + swapped.error());
    }
    utils::print_console_line("🚨 [JUPITER-BUY] CRITICAL BALANCE ERROR DETECTED!");
    utils::print_console_line("   The wallet does not have sufficient SOL for trading.");
    utils::print_console_line("   AUTO-BUY ENGINE WILL SKIP THIS TOKEN.");
    utils::print_console_line("   Action required: Add more SOL to wallet or reduce trade amounts.");
    co_return runtime::Status{};
  }

  const json& answer = *swapped;
  utils::print_console_line("\n📦 [JUPITER-BUY] Raw Jupiter Response:");
  utils::print_console_line(answer.dump(2));
  working.buy_response_raw = answer.dump();
  // Without a readable fee, total_fees_sol keeps the value it came with.
  if (const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(*working.buy_response_raw)) {
    working.total_fees_sol = *fee;
    utils::print_console("💰 [BUY-FEE-EXTRACTED] {:.9f} SOL (from Jupiter response)", *fee);
  }
  const auto signature = answer.find("signature");
  if (signature == answer.end() || !signature->is_string()) {
    utils::print_console_line("\n❌ [JUPITER-BUY] ERROR: No signature in response");
    co_await release_pending_trade(pool, working.id);
    co_return runtime::Status::failure("No signature in Jupiter response");
  }
  const std::string& signature_text = signature->get_ref<const std::string&>();
  utils::print_console_line("\n✅ [JUPITER-BUY] Transaction successful!");
  utils::print_console("   Signature: {}", signature_text);
  co_await BUY_COOLDOWN_MANAGER.record_result(token.mint, buy_attempt::Success{});

  const auto read = swap::jupiter_ultra::read_buy_execution(answer);
  // Rounded because the product may fall just under a whole lamport; 0.5 SOL becomes 500000000.
  const auto lamports = static_cast<std::uint64_t>(std::llround(working.amountSOL * kLamportsPerSol));
  // The amount read for the landed swap is preferred and may bring its own decimals. The figures
  // in the answer itself come second, with nullopt so that the decimals are looked up. With
  // neither, the working record keeps what it held and validate_execution fills in what is zero.
  if (const auto received = co_await swap::jupiter_ultra::read_landed_buy_amount(
          answer, token.mint, wallet::get_cached_public_key(), lamports, "JUPITER-BUY")) {
    co_await apply_execution(inputs, received->figures, received->decimals, working);
  } else if (const auto* answered = std::get_if<swap::jupiter_ultra::BuyExecutionFigures>(&read)) {
    co_await apply_execution(inputs, *answered, std::nullopt, working);
  }
  utils::print_console("   View: {}", swap::explorer_transaction_url(signature_text));
  working.signature = signature_text;
  validate_execution(token, working);

  // The swap has landed: the trade is stored whatever the limits say now.
  working.status = "open";
  const runtime::Status opened = co_await finalize_landed_trade(pool, working);
  // Returns before follow_stored_trade, so nothing follows a trade that has no saved row; the log
  // keeps the signature by which the purchase can be found.
  if (!opened.ok()) {
    kLog.error("❌ [BUY-ENGINE-REAL] Bought with signature {} but the trade could not be saved: {}", signature_text,
               opened.error());
    co_return opened;
  }
  // The status of follow_stored_trade becomes the buy's own, so a failure from here belongs to a
  // trade that is already bought and stored as open.
  co_return co_await follow_stored_trade(inputs, assembled, working.mode, working.id);
}

}  // namespace quorvel::trading
