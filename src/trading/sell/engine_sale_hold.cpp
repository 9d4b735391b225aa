/*
 * Guards an engine's real sale against a second sale of the same tokens. Taking the hold claims
 * the trade, reads it again and registers the sale; after the swap, record attaches the signature
 * and returns the mark of a sale still to be written. A later tick that only has to write such a
 * sale uses claim_to_settle instead.
 */
#include "trading/sell/engine_sale_hold.hpp"

#include <utility>

#include "database/pool/database_pool.hpp"
#include "database/trade_status.hpp"
#include "log/log.hpp"
#include "trading/orders/real_sale.hpp"
#include "trading/sell/stored_sale.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

}  // namespace

runtime::Task<runtime::Result<std::optional<EngineSaleHold>>> EngineSaleHold::take(const SaleContext& sale, std::string mint,
                                                                           std::string_view tag) {
  using Taken = std::optional<EngineSaleHold>;
  // The claim comes before the read. In the other order a manual close could finish between the
  // two, and the engine would sell from a record that still looks open.
  runtime::Result<swap::CloseClaim> claim = swap::CloseClaim::acquire({sale.trade_id});
  if (!claim.ok()) {
    kLog.warn("⚠️ [{}] {} - trade {} is left to it", tag, claim.error(), sale.trade_id);
    co_return Taken();
  }
  // A close that ended since the tick's read has sold the tokens already.
  const runtime::Result<std::optional<records::TradeRecord>> fresh = co_await sale.pool->get_trade_by_id(sale.trade_id);
  if (!fresh.ok()) co_return runtime::Error{"Failed to get trade details: " + fresh.error()};
  if (!fresh->has_value() || !database::is_open_status((*fresh)->status)) {
    kLog.info("⏭️ [{}] Trade {} was closed meanwhile - nothing sold", tag, sale.trade_id);
    co_return Taken();
  }
  // Looks both at the stored record and at the marks kept by trade id, so a sale that reached just
  // one of them still blocks a second one.
  if (has_unrecorded_step(**fresh) || has_unrecorded_sale(sale.trade_id)) {
    kLog.info("⏭️ [{}] Trade {} was sold and waits for its record - nothing sold", tag, sale.trade_id);
    co_return Taken();
  }
  auto registered = std::make_unique<trading::own_tx_detector::CloseSale>(std::move(mint), sale.trade_id);
  co_return Taken(EngineSaleHold(std::move(claim).value(), std::move(registered), sale.trade_id));
}

std::optional<UnrecordedSale> EngineSaleHold::record(const nlohmann::json& sold) const {
  // Without a signature there is nothing to remember and no mark is made.
  const std::optional<std::string> signature = sale_signature(sold);
  if (!signature) return std::nullopt;
  registered_->record_signature(*signature);
  return UnrecordedSale(trade_id_);
}

std::optional<swap::CloseClaim> claim_to_settle(const std::string& trade_id, std::string_view tag) {
  runtime::Result<swap::CloseClaim> claim = swap::CloseClaim::acquire({trade_id});
  if (!claim.ok()) {
    kLog.warn("⚠️ [{}] {} - the earlier sale of trade {} is recorded on a later tick", tag, claim.error(), trade_id);
    return std::nullopt;
  }
  return std::move(claim).value();
}

}  // namespace quorvel::trading
