#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

// A real sale is kept on its still-open trade as soon as the swap API has
// answered, before anything that can fail, so that a tick (or an engine after
// a restart) settles the close from it instead of selling the tokens again.
namespace quorvel::trading {

// Stores the sale's result as the trade's raw sell response, the reason of
// the sale and the price it was sized at as the trade's current price (what
// a later engine closes it at when the result does not tell), while the
// trade is open. One statement on the write worker, in order with the other
// writes.
runtime::Task<runtime::Status> store_real_sale(const database::DatabasePool& pool, std::string trade_id,
                                      std::string sale_result, std::string reason, double price);

// Keeps a real take-profit step's sale: its signature (the empty text when
// the result has none), price and SOL amount on the still-pending step, the
// result as the trade's raw sell response.
runtime::Task<runtime::Status> store_real_step(const database::DatabasePool& pool, std::string trade_id, std::string step_id,
                                      std::string signature, double price, double sol_amount,
                                      std::string sale_result);

// Whether one of the trade's steps was sold and waits for its record.
bool has_unrecorded_step(const records::TradeRecord& trade);

// The stored result of a real sale that the trade was not closed with yet.
// A take-profit step's result, which stays on the trade after its record,
// carries the signature of its step and does not count.
std::optional<nlohmann::json> unsettled_real_sale(const records::TradeRecord& trade);

}  // namespace quorvel::trading
