/*
 * Works down the possible price sources and returns at the first that decides, so a price given by
 * the caller costs no look-up. Nothing is written here.
 */
#include "trades/close_price.hpp"

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<runtime::Result<double>> settle_close_price(const database::DatabasePool& pool, std::string mint,
                                                 std::optional<double> sell_price,
                                                 std::optional<double> sell_price_legacy, std::string subject) {
  // Presence decides, not size: 0.0 here with a legacy price of 0.002 settles at 0.0.
  if (sell_price) co_return *sell_price;
  if (sell_price_legacy) co_return *sell_price_legacy;
  const std::optional<records::TokenData> cached = co_await cache::get_cached_token(mint);
  if (cached) {
    // Also refuses NaN.
    if (!(cached->current_price > 0.0)) co_return runtime::Result<double>::failure("Current price not available in cache");
    kLog.info("🔄 [MANUAL-CLOSE] Using current price from cache: {:.9f} for {}", cached->current_price, subject);
    co_return cached->current_price;
  }
  const runtime::Result<std::optional<records::TokenData>> stored =
      co_await pool.get_live_token_data_by_mint(std::move(mint), std::nullopt);
  // A failed read, an unknown mint and a price of 0 or NaN all end in the same text, without the
  // database's own error. The order matters, as each test relies on the one before it.
  if (!stored.ok() || !stored->has_value() || !((*stored)->current_price > 0.0)) {
    co_return runtime::Result<double>::failure("Current price not available - trade cannot be closed automatically");
  }
  kLog.info("🔄 [MANUAL-CLOSE] Using current price from database: {:.9f} for {}", (*stored)->current_price, subject);
  co_return (*stored)->current_price;
}

}  // namespace quorvel::trades
