/*
 * Settles which price a sell tick works with: the cached one, unless it lies implausibly far from
 * the buy price, which then takes its place. settle_cache_price reads the mint's cached record and
 * hands its price to one of two guards, chosen by the trade's mode. Both guards apply the same
 * test through change_from_buy and differ only in what they report. The returned token keeps its
 * own cached price, so a replacement shows only in SettledPrice::price.
 */
#include "trading/sell/sell_price_guard.hpp"

#include <cmath>

#include <fmt/format.h>

#include "cache/token_cache.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"

namespace quorvel::trading {

namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

// With a buy price of 0.001, a price of 0.0105 is +950 % and passes, while 0.012 is +1100 % and is
// replaced. A fall between two positive prices stays above -100 %, so only a rise can pass the
// limit.
constexpr double kMaxPlausibleChangePct = 1000.0;

// The cache price's distance from the buy price in percent; none unless both
// prices are above 0.
std::optional<double> change_from_buy(double buy_price, double price) {
  // Written as a negation so that a NaN price gives none as well.
  if (!(buy_price > 0.0 && price > 0.0)) return std::nullopt;
  return (price - buy_price) / buy_price * 100.0;
}

double guard_real(const records::TradeRecord& trade, double price) {
  const auto change = change_from_buy(trade.buyPrice, price);
  // Without a comparable pair the cached price goes back as it is, even when it is 0 or negative.
  if (!change) return price;
  if (std::fabs(*change) > kMaxPlausibleChangePct) {
    kLog.warn("🚨 [SELL-ENGINE-REAL] CORRUPTED CACHE PRICE DETECTED!");
    kLog.warn("   Cache price: {:.12f} SOL/token", price);
    kLog.warn("   Buy price (Jupiter): {:.12f} SOL/token", trade.buyPrice);
    kLog.warn("   Difference: {:.0f}% (indicates wrong decimals or corrupted feed)", std::fabs(*change));
    kLog.warn("   🔧 FALLBACK: Using buy_price as starting point for monitoring");
    return trade.buyPrice;
  }
  if (*change != 0.0) {
    utils::print_console_line(
        fmt::format("✅ [SELL-ENGINE-REAL] Cache price valid: {:.12f} SOL/token ({:+.2f}% from buy)", price, *change));
  }
  return price;
}

double guard_simulation(const records::TradeRecord& trade, double price) {
  const auto change = change_from_buy(trade.buyPrice, price);
  if (!change || !(std::fabs(*change) > kMaxPlausibleChangePct)) return price;
  kLog.warn("🚨 [SELL-ENGINE-SIM] CORRUPTED PRICE DATA DETECTED for {}!", trade.mint);
  kLog.warn("   Cache price: {:.12f} SOL/token", price);
  kLog.warn("   Buy price: {:.12f} SOL/token", trade.buyPrice);
  kLog.warn("   Difference: {:.0f}%", std::fabs(*change));
  kLog.warn("   ✅ PROTECTION: Using buy_price as fallback in simulation");
  return trade.buyPrice;
}

}  // namespace

runtime::Task<std::optional<SettledPrice>> settle_cache_price(const records::TradeRecord& trade) {
  // Only the four bytes "real" make a real trade; "REAL" is simulated.
  const bool real = trade.mode == "real";
  if (real) utils::print_console_line("🔴 [SELL-ENGINE-REAL] Using cache price for monitoring (Jupiter used only for execution)");
  std::optional<records::TokenData> token = co_await cache::get_cached_token(trade.mint);
  if (!token) {
    if (real) kLog.warn("⚠️ [SELL-ENGINE-REAL] Token not in cache, skipping this cycle");
    co_return std::nullopt;
  }
  // Read before the token is moved into the result.
  const double cached = token->current_price;
  const double price = real ? guard_real(trade, cached) : guard_simulation(trade, cached);
  co_return SettledPrice{std::move(*token), price};
}

}  // namespace quorvel::trading
