/*
 * Keeps the open-trade cache in step with the database. A pass lists the stored trades, applies
 * each cached token price, then prunes the cache by the ids gathered on the way, and the loop
 * repeats this as long as its task runs.
 */
#include "trading/buy/open_trade_bridge.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cache/token_cache.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/follow_up_services.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::trading_system"};

constexpr auto kBridgePeriod = std::chrono::seconds(300);

}  // namespace

runtime::Task<runtime::Status> follow_open_trades(const database::DatabasePool& pool) {
  const std::shared_ptr<database::OpenTradeCache> cache = database::get_open_trade_cache();
  if (!cache) co_return runtime::Status{};
  const runtime::Result<database::TradeList> open = co_await pool.get_open_trades();
  // Leaving here also skips the retain below, since an unreadable list gives no ids to keep
  // entries by.
  if (!open.ok()) co_return runtime::Status::failure(open.error());
  std::vector<std::string> ids;
  ids.reserve(open->size());
  for (const records::TradeRecord& trade : *open) {
    // The id is noted before the price lookup, so a trade whose token is not cached still survives
    // the retain.
    ids.push_back(trade.id);
    const std::optional<records::TokenData> token = co_await cache::get_cached_token(trade.mint);
    if (token) cache->apply_price(trade, token->current_price);
  }
  cache->retain(ids);
  co_return runtime::Status{};
}

runtime::Task<void> open_trade_bridge_loop(std::shared_ptr<const database::DatabasePool> pool) {
  runtime::Interval every(kBridgePeriod, runtime::MissedTicks::Skip);
  for (;;) {
    co_await every.tick();
    const runtime::Status followed = co_await follow_open_trades(*pool);
    if (!followed.ok()) kLog.warn("⚠️ [TRADING-SYSTEM] Open trade cache refresh failed: {}", followed.error());
  }
}

}  // namespace quorvel::trading
