#include "modules/commands/manual_trade_store.hpp"

#include <string>

#include "app/log.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::modules::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<Status> store_manual_trade(const database::DatabasePool& pool, TradeRecord& trade, bool bought,
                                         std::uint64_t max_trades_per_token) {
  if (!trade.token_image_url && trade.image) {
    trade.token_image_url = trade.image;
    kLog.info("🖼️ [MANUAL-TRADE] Copied image to token_image_url: {}", *trade.image);
  }
  kLog.info("🔍 [MANUAL-TRADE-DEBUG] Before DB insert - autoSellForbidden: {}", trade.autoSellForbidden);
  const Result<std::string> inserted = co_await pool.insert_trade_with_limit_check(trade, max_trades_per_token);
  if (inserted.ok()) co_return Status{};
  if (!bought) co_return Status::failure(inserted.error());
  // A concurrent open took the place meanwhile; the swap cannot be undone.
  kLog.warn("⚠️ [MANUAL-TRADE-REAL] Bought trade {} stored past the limit: {}", trade.id, inserted.error());
  const Status stored = co_await pool.finalize_pending_trade(trade);
  if (!stored.ok()) {
    kLog.error("❌ [MANUAL-TRADE-REAL] Bought with signature {} but the trade could not be saved: {}",
               trade.signature.value_or(""), stored.error());
  }
  co_return stored;
}

}  // namespace quorvel::modules::commands
