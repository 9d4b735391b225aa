/*
 * Sells tokens through the swap API, with the amount bounded by the balance read for the wallet. A
 * sale first passes the mint's pause, then runs sell_once, which gathers keys, reads the balance,
 * swaps and books the fee of a failed swap. Only a refusal for want of funds is tried again, once,
 * with everything gathered anew. A second such refusal pauses the mint for later calls, and a sale
 * that succeeds ends the pause.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "swap/jupiter_ultra/wallet_token_balance.hpp"
#include "trading/orders/real_trade_support.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/orders/sale_pause.hpp"
#include "utils/plain_number.hpp"
#include "utils/saturating.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

using swap::jupiter_ultra::TokenHolding;

struct RawSale {
  std::uint64_t raw = 0;
  std::uint8_t decimals = 0;
};

// A failed lookup and a missing record look the same to the caller: both give no decimals, and
// raw_sale then refuses to sell.
runtime::Task<std::optional<std::uint8_t>> stored_decimals(const database::DatabasePool& pool, std::string mint) {
  const auto metadata = co_await pool.get_token_metadata(std::move(mint));
  if (metadata.ok() && metadata->has_value()) co_return (*metadata)->decimals;
  co_return std::nullopt;
}

// The base units to sell: never more than the wallet holds, all of it for a
// whole sale (the integer the chain reports, never an amount rebuilt from a
// double), and never on guessed decimals.
runtime::Task<runtime::Result<RawSale>> raw_sale(const database::DatabasePool& pool, const std::string& owner,
                                        const std::string& mint, double amount_tokens, RealSaleSize size) {
  std::optional<TokenHolding> held =
      co_await swap::jupiter_ultra::read_wallet_token_balance_configured(owner, mint, "REAL-SELL-JUPITER");
  // No account in sight may be a provider behind a fresh buy: the chain
  // cannot tell then, and the swap API refuses a sale the wallet cannot pay.
  if (held && !held->decimals) held.reset();
  // The decimals read with the balance come first; the stored metadata is asked only when that
  // reading is missing or was dropped above.
  std::optional<std::uint8_t> decimals = held ? held->decimals : std::nullopt;
  if (!decimals) decimals = co_await stored_decimals(pool, mint);
  // Only a reading that shows zero refuses the sale. A missing reading goes on with the requested
  // amount, provided the decimals are known.
  if (held && held->raw == 0) co_return runtime::make_error(fmt::format("The wallet holds no {} tokens", mint));
  if (!decimals) co_return runtime::make_error(fmt::format("Token decimals of {} unknown - not selling on a guess", mint));
  // Rounded to the nearest unit: an amount read back from base units
  // divided by 10^decimals comes back to the same integer.
  std::uint64_t raw = utils::saturating_u64(std::round(amount_tokens * std::pow(10.0, *decimals)));
  // With 6 decimals, a request for 2.5 tokens is 2500000 units. If the wallet holds 2400000,
  // either size sells 2400000; if it holds 3000000, `All` sells 3000000 and a partial sale
  // 2500000. Without a reading the 2500000 stands, even for `All`.
  if (held) raw = size == RealSaleSize::All ? held->raw : std::min(raw, held->raw);
  co_return RawSale{raw, *decimals};
}

}  // namespace

namespace {

// One sale on the wallet's balance as read now.
runtime::Task<runtime::Result<nlohmann::json>> sell_once(const std::string& mint, double amount_tokens, RealSaleSize size,
                                                const std::string& trade_id) {
  // Each attempt needs its own start, because the private key is moved into the swap and cannot
  // serve a second one.
  runtime::Result<RealTradeStart> start = co_await begin_real_trade(mint, amount_tokens);
  if (!start.ok()) co_return runtime::Result<nlohmann::json>::failure(start.error());
  WalletKeys& keys = start->keys;

  const runtime::Result<RawSale> sale = co_await raw_sale(*start->pool, keys.public_key, mint, amount_tokens, size);
  if (!sale.ok()) {
    kLog.error("❌ [REAL-SELL-JUPITER] {}", sale.error());
    co_return runtime::Result<nlohmann::json>::failure(sale.error());
  }
  kLog.info("🔑 [REAL-SELL-JUPITER] Using wallet: {}", keys.public_key);
  kLog.info("📊 [REAL-SELL-JUPITER] Token decimals: {}", sale->decimals);
  kLog.info("💰 [REAL-SELL-JUPITER] Input: {:.4f} tokens (normalized)", amount_tokens);
  kLog.info("💰 [REAL-SELL-JUPITER] Output: {} raw units (for Jupiter)", sale->raw);
  kLog.info("📡 [REAL-SELL-JUPITER] Sending request to Jupiter Ultra API...");
  const auto client = swap::jupiter_ultra::create_ultra_http_client();
  auto exchanged = co_await swap::jupiter_ultra::execute_ultra_sell(client, mint, sale->raw, keys.public_key,
                                                                       std::move(keys.private_key),
                                                                       swap::jupiter_ultra::configured_referral());
  // The fee is booked under the trade being sold, and before swap_result takes `exchanged` by
  // move. A failed exchange can be passed in as it is, since the helper returns early on it.
  co_await book_failed_swap_fee("REAL-SELL-JUPITER", exchanged, trade_id);
  co_return swap_result("REAL-SELL-JUPITER", std::move(exchanged));
}

}  // namespace

// The unnamed string and double are ignored. `trade_id` has to survive both attempts, so it is
// moved only at the end, into the successful answer.
runtime::Task<runtime::Result<nlohmann::json>> execute_real_sell_trade(std::string mint, std::string symbol, std::string,
                                                              double amount_tokens, double, std::string trade_id,
                                                              RealSaleSize size) {
  kLog.info("🚀 [REAL-SELL-JUPITER] {} ({}) - Amount: {} tokens", symbol, mint, utils::plain_number(amount_tokens));
  // The pause is checked before keys or balance are read, so a paused mint costs no request. The
  // message gives the seconds left.
  if (const std::optional<std::int64_t> left = sale_paused_for(mint)) {
    co_return runtime::Result<nlohmann::json>::failure(
        fmt::format("Sales of {} paused for {}s: the wallet could not pay for the last one", mint, *left));
  }
  runtime::Result<nlohmann::json> result = co_await sell_once(mint, amount_tokens, size, trade_id);
  if (!result.ok() && refused_for_funds(result.error())) {
    kLog.warn("⚠️ [REAL-SELL-JUPITER] Refused for want of funds - selling once more on the balance read again");
    // The balance may have changed since the first reading, so the second attempt works out its
    // amount again instead of repeating the refused one.
    result = co_await sell_once(mint, amount_tokens, size, trade_id);
    // Only two refusals for funds in a row pause the mint. If the second attempt fails for another
    // reason, its error is returned and no pause is set.
    if (!result.ok() && refused_for_funds(result.error())) {
      pause_sales(mint);
      kLog.warn("⏸️ [REAL-SELL-JUPITER] Sales of {} paused for {}s", mint, kSalePauseMs / 1000);
    }
  }
  if (!result.ok()) co_return result;
  end_sale_pause(mint);
  kLog.info("📊 [REAL-SELL-JUPITER] Returning execution data for sell engine processing");
  (*result)["trade_id"] = std::move(trade_id);
  // The whole answer would be turned into text before the logger could drop the line, so the level
  // is tested first.
  if (logging::enabled(logging::Level::Info)) {
    kLog.info("📋 [REAL-SELL-JUPITER] Full response for DB storage: {}", result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  co_return result;
}

}  // namespace quorvel::trading
