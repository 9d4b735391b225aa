#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/sale_signature.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sale_context.hpp"
#include "trading/sell/sale_estimate.hpp"

namespace quorvel::trading {

// Sells every token through the swap API with the unlocked wallet's keys
// (read from the wallet cache by the sale itself), keeps the answer on the
// trade and in `kept` (until the close is written), then settles the close
// from it. The sale holds the trade's close claim, and registers with the
// own-sell detector; while a manual close holds the claim, the tick ends
// without a sale.
runtime::Task<runtime::Status> sell_all_real(const SaleContext& sale, const SaleOrder& order, const SaleEstimate& estimate,
                                    std::optional<KeptSale>& kept);

// Closes `trade` (as read at the start of the tick) with the amounts that
// the sale's `result` reports as executed (when it does not, every token at
// `estimate_price`), its fee, and the closure of the emptied token account.
runtime::Task<runtime::Status> settle_real_sale(const SaleContext& sale, const records::TradeRecord& trade,
                                       const nlohmann::json& result, const std::string& reason,
                                       double estimate_price);

// The result as compact text; a byte that is not UTF-8 (the answer is remote
// text) is replaced rather than fatal.
std::string compact_json(const nlohmann::json& value);

// The result's signature, as the close reads it.
using database::sale_signature;

// The sell fee breakdown of a real close: {"mode":"real","signature":...}.
std::string real_sale_breakdown(const std::string& signature);

}  // namespace quorvel::trading
