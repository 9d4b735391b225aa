/*
 * Records one sold take-profit step on its trade and works out what the trade's totals become.
 * execute_take_profit_step loads the stored steps and status, marks the step executed in memory,
 * lets settle total the executed steps, then writes the result with a single UPDATE, either the
 * partial or the closing one. The step must be marked before settle runs, since settle picks steps
 * by status. A trade no longer open or a step no longer pending returns success and changes
 * nothing. calculate_step_sell_amount is separate and only reads.
 */
#include <algorithm>
#include <cmath>

#include "database/closing_figures.hpp"
#include "database/database.hpp"
#include "database/sale_signature.hpp"
#include "database/sell_snapshot.hpp"
#include "database/sql.hpp"
#include "database/step_amounts.hpp"
#include "database/token_cache_reads.hpp"
#include "database/trade_rows.hpp"
#include "database/trade_status.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/plain_number.hpp"

// Recording the sale of one take-profit step: the step becomes "executed", the
// trade 'partial', or 'closed' once nothing is left to sell.
namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database"};

using records::TradeStep;

constexpr const char* kCompletedReason = "Take Profit Completed";
// A remainder of this many tokens or fewer counts as nothing left and closes the trade.
constexpr double kNoTokensLeft = 0.001;
// Subtracting doubles can leave a tiny remainder where 0 is meant; anything this close to 0 is set
// to 0.
constexpr double kDust = 1e-9;

// A trade with no stored steps reads as an empty list, so the later search ends in "Step not
// found" and not in a column error.
constexpr const char* kSelectSteps = "SELECT COALESCE(steps_json, '[]'), status FROM trades WHERE id = ?1";

// max_change_pct can only rise here: a stored 40 stays when ?7 is 25 and becomes 55 when ?7 is 55.
// A null fee leaves total_fees_sol as it was, and a starting amount already above 0 is kept.
constexpr const char* kPartialUpdate = R"(UPDATE trades SET status = 'partial', steps_json = ?1,
    remaining_token_amount = ?2, total_sold_sol = ?3, realized_pnl = ?4, pnl = ?5, change_pct = ?6,
    max_change_pct = CASE WHEN max_change_pct IS NULL OR max_change_pct < ?7 THEN ?7 ELSE max_change_pct END,
    sell_response_raw = ?8,
    total_fees_sol = CASE WHEN ?9 IS NULL THEN total_fees_sol ELSE total_fees_sol + ?9 END,
    original_token_amount = CASE WHEN original_token_amount <= 0.0 THEN ?10 ELSE original_token_amount END
  WHERE id = ?11)";

// The closed trade's net result is its profit less every fee it paid (the
// SET expressions read the row as it was, hence the step's fee added here).
constexpr const char* kClosingUpdate = R"(UPDATE trades SET status = 'closed', close_date = ?1,
    sell_price = ?2, current_price = ?2, pnl = ?3, change_pct = ?4, steps_json = ?5,
    remaining_token_amount = ?6, total_sold_sol = ?7, realized_pnl = ?3, final_change_pct = ?8, final_pnl = ?3,
    final_max_change_pct = ?9, max_change_pct = ?9, sell_snapshot = ?10, sell_response_raw = ?11,
    total_fees_sol = CASE WHEN ?12 IS NULL THEN total_fees_sol ELSE total_fees_sol + ?12 END,
    net_pnl = ?3 - COALESCE(total_fees_sol, 0.0) - COALESCE(?12, 0.0),
    close_reason = CASE WHEN close_reason IS NULL OR close_reason = '' THEN 'Take Profit Completed'
                   ELSE close_reason END,
    original_token_amount = CASE WHEN original_token_amount <= 0.0 THEN ?13 ELSE original_token_amount END
  WHERE id = ?14)";

struct StoredSteps {
  std::string text;
  std::string status;
};

double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

// The signature of a real step's sale result, none when it has no text one.
std::optional<std::string> step_signature(const std::optional<std::string>& sell_response_raw) {
  // Parsing with exceptions turned off gives a discarded value for text that is not JSON, so a
  // malformed response does not throw here, outside any sql::guard.
  if (!sell_response_raw) return std::nullopt;
  return database::sale_signature(nlohmann::json::parse(*sell_response_raw, nullptr, false));
}

bool is_positive_finite(double value) { return std::isfinite(value) && value > 0; }

// What a trade's figures become once the step has sold.
struct Outcome {
  std::string steps_text;
  std::size_t executed_steps = 0;
  std::size_t all_steps = 0;
  // The trade's starting amount after all fallbacks; the UPDATE stores it only where the row has
  // none above 0.
  double starting_tokens = 0.0;
  double tokens_sold = 0.0;
  double sol_received = 0.0;
  double realized_pnl = 0.0;
  double remaining_tokens = 0.0;
  double change_at_sale = 0.0;
  double running_pnl = 0.0;
  double max_change = 0.0;
  // The profit of the step just sold, in percent of its cost; on closing it is written as
  // final_change_pct.
  double step_pnl_pct = 0.0;
  bool no_tokens_left = false;
  double sold_ratio = 0.0;
  // Only logged; the choice between partial and closed does not depend on it.
  bool sold_significant_amount = false;
};

// Totals over every executed step, the tokens left and the figures at the
// sale price.
Outcome settle(const std::vector<TradeStep>& steps, const TradeAmounts& a, double starting, double clean_remaining,
               double step_tokens, double sell_price, double step_pnl_pct) {
  Outcome o;
  o.step_pnl_pct = step_pnl_pct;
  // The text covers every step, the pending ones included, since it replaces the whole steps_json
  // column.
  records::steps_to_json(steps, o.steps_text);
  std::vector<TradeStep> executed;
  for (const auto& s : steps) {
    if (s.status == "executed") executed.push_back(s);
  }
  o.executed_steps = executed.size();
  o.all_steps = steps.size();
  o.tokens_sold = sum_step_amounts(executed);
  for (const auto& s : executed) {
    o.sol_received += s.sell_amount_sol.value_or(0.0);
    o.realized_pnl += s.step_pnl.value_or(0.0);
  }
  // One stored step with a non-finite figure would spoil the whole sum, so such a total becomes 0
  // before it reaches the row.
  o.tokens_sold = finite_or_zero(o.tokens_sold);
  o.sol_received = finite_or_zero(o.sol_received);
  o.realized_pnl = finite_or_zero(o.realized_pnl);
  // With no starting amount known, it is rebuilt from what is left and what was sold. A trade with
  // no tokens on record and a step selling 20 starts from 20, which leaves 0.
  if (o.tokens_sold > 0 && !(starting > 0)) starting = std::max(clean_remaining, 0.0) + o.tokens_sold;
  o.starting_tokens = starting;

  // Counting down from the start takes in every executed step: 100 at the start, with 25 sold
  // earlier and 25 now, leaves 50. Only without a start is this step alone taken from the stored
  // remainder.
  double remaining = starting > 0 ? starting - o.tokens_sold : clean_remaining - step_tokens;
  // Selling more than the trade held, or a result that is not finite, also counts as nothing left,
  // so the remainder is never negative.
  if (!std::isfinite(remaining) || remaining < 0 || std::abs(remaining) <= kDust) remaining = 0.0;
  o.remaining_tokens = remaining;

  // Bought at 0.002 and sold at 0.003, the change is 50 percent. Without a buy price above 0 it is
  // 0, which avoids the division.
  o.change_at_sale = a.buy_price > 0 ? (sell_price - a.buy_price) / a.buy_price * 100.0 : 0.0;
  o.running_pnl = partly_sold_pnl(o.realized_pnl, remaining, a.amount_sol, starting, sell_price);
  o.max_change = highest_change(a.max_change_pct, o.change_at_sale);

  o.no_tokens_left = remaining <= kNoTokensLeft;
  o.sold_ratio = starting > 0 ? o.tokens_sold / starting * 100.0 : 0.0;
  o.sold_significant_amount = starting > 0 ? o.tokens_sold / starting >= 0.8 : o.tokens_sold > 0;
  return o;
}

}  // namespace

runtime::Status Database::execute_take_profit_step(const std::string& trade_id, const std::string& step_id, double sell_price,
                                          double sol_received, const std::optional<std::string>& sell_response_raw,
                                          std::optional<double> fee_sol) {
  // A price or amount that is zero, negative or not finite records nothing, yet the call returns
  // success.
  if (!is_positive_finite(sell_price) || !is_positive_finite(sol_received)) return {};
  const std::int64_t now = runtime::synced_now_ms();

  auto stored = sql::guard([&]() -> runtime::Result<StoredSteps> {
    SQLite::Statement query(db_, kSelectSteps);
    query.bind(1, trade_id);
    if (!query.executeStep()) return runtime::Result<StoredSteps>::failure(sql::kNoRows);
    sql::RowReader row(query);
    StoredSteps s{row.text(0), row.text(1)};
    if (!row.ok()) return row.error();
    return s;
  });
  if (!stored) return runtime::make_error(stored.error());
  // A trade that is no longer open keeps its close; a late sale changes nothing.
  if (!is_open_status(stored->status)) return {};

  std::vector<TradeStep> steps = stored_steps_or_none(stored->text);
  const auto found = std::find_if(steps.begin(), steps.end(), [&](const TradeStep& s) { return s.id == step_id; });
  // Unlike a step that has already run, an unknown step id is reported as a failure.
  if (found == steps.end()) return runtime::Status::failure("Invalid path: Step not found");
  // A repeated call for the same step stops here, so its sale is not counted twice.
  if (found->status != "pending") return {};
  const auto position = static_cast<std::size_t>(found - steps.begin());
  // What the other steps sold; it serves only to rebuild a missing starting amount below.
  const double other_executed = sum_executed_step_token_amounts(steps, position);

  auto amounts = get_trade_amounts(trade_id);
  if (!amounts) return runtime::make_error(amounts.error());
  const TradeAmounts& a = *amounts;
  // A negative or non-finite stored remainder is taken as 0 so that it cannot distort the sums.
  const double clean_remaining =
      std::isfinite(a.remaining_token_amount) && a.remaining_token_amount >= 0 ? a.remaining_token_amount : 0.0;
  double starting = a.original_token_amount;
  // The negated test also catches NaN. The fallbacks run in order: tokens sold by other steps plus
  // those left, so 40 sold and 60 left give 100; failing that, the trade's SOL amount over its buy
  // price, so 1 SOL at 0.01 gives 100. If neither applies, settle rebuilds the start from the
  // sale.
  if (!(starting > 0)) {
    if (other_executed + clean_remaining > 0) {
      starting = other_executed + clean_remaining;
    } else if (a.buy_price > 0 && a.amount_sol > 0) {
      starting = a.amount_sol / a.buy_price;
    }
  }

  const double step_tokens = sol_received / sell_price;
  // Both inputs are finite and above 0, but their quotient can still underflow to 0 or overflow to
  // infinity; such a sale is not recorded.
  if (step_tokens == 0 || std::isinf(step_tokens)) return {};

  // A reference into `steps`, so the changes below are what settle totals and writes out as JSON.
  TradeStep& step = *found;
  step.sell_price = sell_price;
  step.sell_amount_sol = sol_received;
  step.sell_token_amount = step_tokens;
  step.executed_at = now;
  step.status = "executed";
  // Recorded with the step, the signature tells the step's result on the
  // trade from an unsettled sale of the whole position.
  if (std::optional<std::string> signature = step_signature(sell_response_raw)) step.signature = std::move(signature);
  // At a buy price of 0.008, 50 tokens cost 0.4 SOL; sold for 0.5 they make 0.1 SOL, or 25
  // percent. The fee is not part of this; it goes to the trade's fee total.
  const double step_cost = step_tokens * a.buy_price;
  step.step_pnl = sol_received - step_cost;
  step.step_pnl_pct = step_cost > 0 ? *step.step_pnl / step_cost * 100.0 : 0.0;

  const Outcome o = settle(steps, a, starting, clean_remaining, step_tokens, sell_price, *step.step_pnl_pct);
  const double remaining = o.remaining_tokens;
  kLog.info(
      "[TAKE-PROFIT] Trade closure analysis for {}: remaining_tokens={:.6f}, no_tokens_left={}, "
      "all_steps_executed={}/{}, sold_ratio={:.2f}%, sold_significant_amount={}",
      trade_id, remaining, o.no_tokens_left, o.executed_steps, o.all_steps, o.sold_ratio, o.sold_significant_amount);

  // The trade stays partial only while more than 0.001 tokens are left and some step has not
  // executed. Either condition ending is enough to close it.
  if (!o.no_tokens_left && o.executed_steps != o.all_steps) {
    kLog.info("[TAKE-PROFIT] Trade {} remains partial - {} tokens remaining, {}/{} steps executed", trade_id,
              utils::plain_number(remaining), o.executed_steps, o.all_steps);
    return sql::guard([&] {
      SQLite::Statement update(db_, kPartialUpdate);
      update.bind(1, o.steps_text);
      update.bind(2, o.remaining_tokens);
      update.bind(3, o.sol_received);
      update.bind(4, o.realized_pnl);
      update.bind(5, o.running_pnl);
      update.bind(6, o.change_at_sale);
      update.bind(7, o.max_change);
      sql::bind_optional(update, 8, sell_response_raw);
      sql::bind_optional(update, 9, fee_sol);
      update.bind(10, o.starting_tokens);
      update.bind(11, trade_id);
      update.exec();
    });
  }

  // The average weighs each step by its tokens: 1 SOL for 50 tokens and 2 SOL for another 50 give
  // 3 / 100 = 0.03. It becomes the closed trade's sell_price.
  const double average_price = o.tokens_sold > 0 ? o.sol_received / o.tokens_sold : 0.0;
  const double average_change = a.buy_price > 0 ? (average_price - a.buy_price) / a.buy_price * 100.0 : 0.0;
  const double final_max_change = highest_change(a.max_change_pct, o.step_pnl_pct);
  // A failed mint lookup does not stop the close; the cache is then asked for "unknown" instead.
  auto mint = get_trade_mint(trade_id);
  SellSnapshot snapshot;
  // This may wait for the token cache, so it is done before the closing UPDATE begins.
  snapshot.token = get_cached_token_blocking(mint ? *mint : std::string("unknown"));
  snapshot.price = average_price;
  snapshot.timestamp = now;
  snapshot.trade_summary = nlohmann::json{
      {"close_reason", kCompletedReason},
      {"final_change_pct", snapshot_number(average_change)},
      {"final_pnl", snapshot_number(o.realized_pnl)},
      {"total_sol_received", snapshot_number(o.sol_received)},
      {"total_steps_executed", o.executed_steps},
      {"total_tokens_sold", snapshot_number(o.tokens_sold)},
  };
  const std::string snapshot_text = sell_snapshot_text(snapshot);

  runtime::Status closed = sql::guard([&] {
    SQLite::Statement update(db_, kClosingUpdate);
    update.bind(1, static_cast<int64_t>(now));
    update.bind(2, average_price);
    update.bind(3, o.realized_pnl);
    update.bind(4, average_change);
    update.bind(5, o.steps_text);
    update.bind(6, o.remaining_tokens);
    update.bind(7, o.sol_received);
    update.bind(8, o.step_pnl_pct);
    update.bind(9, final_max_change);
    update.bind(10, snapshot_text);
    sql::bind_optional(update, 11, sell_response_raw);
    sql::bind_optional(update, 12, fee_sol);
    update.bind(13, o.starting_tokens);
    update.bind(14, trade_id);
    update.exec();
  });
  // The closing message is logged only once the UPDATE has succeeded.
  if (!closed) return closed;
  kLog.info("[TAKE-PROFIT] Trade {} closed after completing all steps", trade_id);
  return {};
}

runtime::Result<double> Database::calculate_step_sell_amount(const std::string& trade_id, double percentage, double factor) {
  return sql::guard([&]() -> runtime::Result<double> {
    SQLite::Statement query(db_, "SELECT COALESCE(original_token_amount, 0.0) FROM trades WHERE id = ?1");
    query.bind(1, trade_id);
    if (!query.executeStep()) return runtime::Result<double>::failure(sql::kNoRows);
    auto tokens = sql::real_column(query, 0);
    if (!tokens) return runtime::make_error(tokens.error());
    // The percentage is of the starting amount, not of what is left, so earlier sales do not
    // shrink later steps: 25 percent of 1000 tokens with a factor of 0.5 gives 125. A null
    // starting amount gives 0, while a missing trade is an error.
    return percentage / 100.0 * *tokens * factor;
  });
}

}  // namespace quorvel::database
