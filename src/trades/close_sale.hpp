#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

// The sale a close of a real trade makes first, so that no trade whose tokens
// are still in the wallet is recorded as closed. Log lines carry `tag`
// ("CLOSE-TRADE").
namespace quorvel::trades {

// The trade as a close finds it, read afresh under the close's claim; none
// when it is gone. A take-profit step that its sell engine sold but could
// not record still counts its tokens as held, so it is recorded first, as
// the engine's next tick would, and the trade read again. While it cannot be
// recorded the close is refused: what is left to sell is not known. So is a
// close of a trade whose engine sold it (or a step of it) and keeps the sale
// only in its memory, as storing it on the trade failed.
runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> read_trade_to_close(std::shared_ptr<database::DatabasePool> pool,
                                                                      std::string id, std::string_view tag);

// Exactly "real" mode, tokens left to sell (records::held_token_amount), and
// no sale of its sell engine kept on the trade.
bool needs_real_sale(const records::TradeRecord& trade);
// Whether the trade's sell engine sold it and kept the sale on the trade
// without closing it (warned, with the sale's signature): its tokens are gone,
// so the close records it without selling again.
bool sold_by_its_engine(const records::TradeRecord& trade, std::string_view tag);

// What must hold before a real sale, checked before anything is sold or
// written: a stored trading configuration ("Failed to get trading config:
// {}", "No trading config found") and an unlocked wallet ("Wallet must be
// unlocked for real trades").
runtime::Task<runtime::Status> check_real_sale_possible(const database::DatabasePool& pool, std::string_view tag);

// The sale's answer judged: its error, or an answer without a textual
// `signature` (an empty one counts), refuses the close with the "Real sell
// failed: ..." text.
runtime::Status judge_sale(std::string_view tag, const runtime::Result<nlohmann::json>& sold);

// After our own sale, a write refused because the trade is no longer open
// means another writer recorded it closed meanwhile: the tokens are sold and
// the trade is closed, so the close counts (a warning says so).
bool sold_then_closed_elsewhere(const runtime::Result<std::uint64_t>& written, const std::string& trade_id,
                                std::string_view tag);

// Sells the trade's tokens at `price` through the swap API with the wallet's
// keys, then reads the wallet's balance again (a failure there is only
// warned). An error means nothing was sold as far as we know: the trade must
// stay open.
runtime::Task<runtime::Status> sell_before_close(std::shared_ptr<database::DatabasePool> pool, records::TradeRecord trade, double price,
                                        std::string_view tag);

}  // namespace quorvel::trades
