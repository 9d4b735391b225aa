/*
 * Writes the result of a real sale onto its trade row and later picks it out of a trade that was
 * read back. Both stores fill sell_response_raw and touch a row only while its status is open or
 * partial; store_real_step also puts the signature on the step but leaves it pending. That pair,
 * pending with a signature, is what has_unrecorded_step looks for. unsettled_real_sale relies on
 * it, and on the signatures of all steps, to tell a step's result from that of a closing sale.
 */
#include "trading/sell/stored_sale.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "database/custom_query.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "records/trade_step.hpp"
#include "trading/sell/sale_estimate.hpp"

namespace quorvel::trading {
namespace {

// A null steps_json reads as an empty list and so ends in the missing step failure; no row at all
// means that no open or partial trade has this id.
constexpr database::ConstantSql kSelectOpenSteps =
    "SELECT COALESCE(steps_json, '[]') FROM trades WHERE id = ?1 AND status IN ('open', 'partial')";
constexpr database::ConstantSql kStoreRealStep =
    "UPDATE trades SET steps_json = ?1, sell_response_raw = ?2 WHERE id = ?3 AND status IN ('open', 'partial')";
constexpr database::ConstantSql kStoreRealSale =
    "UPDATE trades SET sell_response_raw = ?1, close_reason = ?2, current_price = ?3 WHERE id = ?4 AND status IN "
    "('open', 'partial')";

}  // namespace

runtime::Task<runtime::Status> store_real_sale(const database::DatabasePool& pool, std::string trade_id,
                                      std::string sale_result, std::string reason, double price) {
  // The closure owns its texts, so the work does not depend on how long the parameters live.
  return pool.with_connection<void>(
      pool.write_tx(), database::kPlainTexts,
      [trade_id = std::move(trade_id), sale_result = std::move(sale_result), reason = std::move(reason),
       price](database::Database& db) -> runtime::Status {
        // Success tells that the statement ran; the number of rows it changed is not passed on.
        const runtime::Result<std::uint64_t> updated =
            db.execute_statement(kStoreRealSale, {sale_result, reason, price, trade_id});
        if (!updated.ok()) return runtime::Status::failure(updated.error());
        return {};
      });
}

runtime::Task<runtime::Status> store_real_step(const database::DatabasePool& pool, std::string trade_id, std::string step_id,
                                      std::string signature, double price, double sol_amount,
                                      std::string sale_result) {
  // The list is read and written on the write worker, so that steps recorded
  // since the engine's own read are kept.
  return pool.with_connection<void>(
      pool.write_tx(), database::kPlainTexts,
      [trade_id = std::move(trade_id), step_id = std::move(step_id), signature = std::move(signature), price,
       sol_amount, sale_result = std::move(sale_result)](database::Database& db) -> runtime::Status {
        // Stays empty when the visit finds no row, which tells a missing trade from one with an
        // empty list.
        std::optional<std::string> stored;
        const runtime::Status read = db.visit_custom_query(
            kSelectOpenSteps, {trade_id}, database::QueryAccess::ReadOnly,
            [&](const database::QueryRow& row) { stored = std::string(row.text(0)); });
        if (!read.ok()) return read;
        if (!stored) return runtime::Status::failure("Trade not found: " + trade_id);
        runtime::Result<std::vector<records::TradeStep>> steps = records::TradeStep::deserialize_list(*stored);
        if (!steps.ok()) return runtime::Status::failure(steps.error());
        // The status is tested along with the id so that a step recorded in the meantime is not
        // changed.
        const auto kept = std::find_if(steps->begin(), steps->end(), [&](const records::TradeStep& step) {
          return step.id == step_id && step.status == "pending";
        });
        if (kept == steps->end()) return runtime::Status::failure("No pending step " + step_id + " on trade " + trade_id);
        // The status stays pending: the signature alone marks the step as sold. Even an empty text
        // counts, because the optional then holds a value, and this keeps run_take_profit_steps
        // from selling the step again.
        kept->signature = signature;
        kept->sell_price = price;
        kept->sell_amount_sol = sol_amount;
        std::string steps_text;
        records::steps_to_json(*steps, steps_text);
        // Steps and raw response go into one statement, so that a signature is not stored without
        // the result it belongs to.
        const runtime::Result<std::uint64_t> updated = db.execute_statement(kStoreRealStep, {steps_text, sale_result, trade_id});
        if (!updated.ok()) return runtime::Status::failure(updated.error());
        return {};
      });
}

bool has_unrecorded_step(const records::TradeRecord& trade) {
  return std::any_of(trade.steps.begin(), trade.steps.end(), [](const records::TradeStep& step) {
    return step.status == "pending" && step.signature.has_value();
  });
}

std::optional<nlohmann::json> unsettled_real_sale(const records::TradeRecord& trade) {
  if (!is_real_trade(trade) || trade.status == "closed" || !trade.sell_response_raw) return std::nullopt;
  // While a step waits for its record, the stored response is left to settle_stored_step.
  if (has_unrecorded_step(trade)) return std::nullopt;
  // Exceptions are off here: unreadable text gives a discarded value, which the object test turns
  // away like any other non-object.
  nlohmann::json stored = nlohmann::json::parse(*trade.sell_response_raw, nullptr, false);
  if (!stored.is_object()) return std::nullopt;
  const auto signature = stored.find("signature");
  if (signature != stored.end() && signature->is_string()) {
    const std::string& text = signature->get_ref<const std::string&>();
    // Looks at the steps whatever their status, since a recorded step's result can still be the
    // one on the trade.
    const bool of_a_step = std::any_of(trade.steps.begin(), trade.steps.end(),
                                       [&](const records::TradeStep& step) { return step.signature == text; });
    if (of_a_step) return std::nullopt;
  }
  // Reached by a result without a text signature too, so such a sale still counts as unsettled.
  return stored;
}

}  // namespace quorvel::trading
