/*
 * Writes a manual trade to the database at two moments: the insert that takes its place and, for a
 * real trade, the opening of that row once the swap has landed.
 */
#include "trades/manual_trade_store.hpp"

#include <string>

#include <fmt/format.h>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "trading/buy/trade_opening.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Task<runtime::Status> hold_manual_trade(const database::DatabasePool& pool, records::TradeRecord& trade,
                                        std::uint64_t max_trades_per_token) {
  if (!trade.token_image_url && trade.image) {
    trade.token_image_url = trade.image;
    kLog.info("🖼️ [MANUAL-TRADE] Copied image to token_image_url: {}", *trade.image);
  }
  kLog.info("🔍 [MANUAL-TRADE-DEBUG] Before DB insert - autoSellForbidden: {}", trade.autoSellForbidden);
  const runtime::Result<std::string> inserted = co_await pool.insert_trade_with_limit_check(trade, max_trades_per_token);
  if (!inserted.ok()) co_return runtime::Status::failure(inserted.error());
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> keep_bought_trade(const database::DatabasePool& pool, records::TradeRecord& trade) {
  // Set before the write, so that finalize_landed_trade gets an open record and not the 'pending'
  // form held during the swap.
  trade.status = "open";
  const runtime::Status stored = co_await trading::finalize_landed_trade(pool, trade);
  if (stored.ok()) co_return stored;
  // The tokens are bought whatever happens to the row, so the error carries the signature by which
  // the swap can be found on the chain.
  const std::string error = fmt::format("Bought with signature {} but the trade could not be saved: {}",
                                        trade.signature.value_or(""), stored.error());
  kLog.error("❌ [MANUAL-TRADE-REAL] {}", error);
  co_return runtime::Status::failure(error);
}

}  // namespace quorvel::trades
