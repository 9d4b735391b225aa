/*
 * Builds the analysis document as JSON text from stored trades and settings. One coroutine drives
 * the work: it obtains the shared database pool, loads the trades, keeps the closed ones in the
 * requested window, then loads the configurations of the strategies behind the automatic ones and
 * the global configuration. Each kept trade becomes an entry with derived figures and categories,
 * and the summary is counted from those entries, not from the records. Failing to get the pool,
 * the trades or the final text ends in a failure, whereas a configuration that can't be read is
 * simply left out.
 */
#include "stats/ai_analysis_data.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "app_access/published_app.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/text.hpp"

namespace quorvel::stats {

using records::TradeRecord;
using nlohmann::json;

namespace {

// The bound handed to published_pool for its wait; running out of it surfaces as the timeout
// failure in app_pool.
constexpr auto kAppLockWait = std::chrono::milliseconds(100);
constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::uint32_t kLongestWindowDays = 365;

// JSON has no form for NaN or infinity, so such a value becomes null in the tree itself.
// number_member then skips it and one bad figure can't spoil a sum.
json number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// One JSON document and nothing but white space after it; null otherwise.
json parsed_snapshot(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // which must not be stored in the document and is replaced by null.
  json parsed = json::parse(*text, nullptr, false);
  return parsed.is_discarded() ? json(nullptr) : parsed;
}

// Upper bounds are exclusive: exactly 5 minutes is "short" and exactly 480 is "very_long". A trade
// without a close date arrives as 0 and is "very_short".
const char* duration_category(double minutes) {
  if (minutes < 5) return "very_short";
  if (minutes < 30) return "short";
  if (minutes < 120) return "medium";
  if (minutes < 480) return "long";
  return "very_long";
}

// The tests run from the highest bound down and each is strict, so exactly 50 is "moderate_profit"
// and exactly -50 is "high_loss". Reordering them would change the result, since 60 also passes
// the test for 10.
const char* profit_category(double pct) {
  if (pct > 50) return "high_profit";
  if (pct > 10) return "moderate_profit";
  if (pct > 0) return "small_profit";
  if (pct > -10) return "small_loss";
  if (pct > -50) return "moderate_loss";
  return "high_loss";
}

// Takes the bought amount in SOL. Both bounds belong to the smaller class: 0.2 is "medium" and
// 0.05 is "small".
const char* size_category(double amount) {
  if (amount > 0.2) return "large";
  if (amount > 0.05) return "medium";
  return "small";
}

// The stored record names no exit trigger, so both are read from the close
// reason; a take-profit step that sold counts as a take profit too.
bool stop_loss_triggered(const TradeRecord& trade) {
  return trade.close_reason && utils::contains_ignoring_ascii_case(*trade.close_reason, "stop loss");
}

// Independent of stop_loss_triggered, so one trade can have both flags set; format_trade_line
// settles that by testing the stop loss first.
bool take_profit_triggered(const TradeRecord& trade) {
  if (trade.close_reason && utils::contains_ignoring_ascii_case(*trade.close_reason, "take profit")) return true;
  for (const auto& step : trade.steps) {
    if (step.status == "executed") return true;
  }
  return false;
}

// Takes the list by value because the kept records are moved out of it; the caller hands over its
// own list and must not use it afterwards.
std::vector<TradeRecord> analysed_trades(std::vector<TradeRecord> trades, std::uint32_t days_back) {
  // Outside 1 to 365 the window is off and the cutoff below goes unused. For 7 days the cutoff
  // lies 604,800,000 ms before now; a closing time equal to it still counts as inside.
  const bool windowed = days_back >= 1 && days_back <= kLongestWindowDays;
  const std::int64_t cutoff = runtime::synced_now_ms() - static_cast<std::int64_t>(days_back) * kMsPerDay;
  std::vector<TradeRecord> kept;
  for (TradeRecord& trade : trades) {
    // Open and partial trades pass the window but never the status test.
    const bool in_window = !windowed || trade.status == "open" || trade.status == "partial" ||
                           (trade.closeDate && *trade.closeDate >= cutoff);
    // With the window on, a closed trade that has no close date fails the date test and is
    // dropped; with the window off it is kept.
    if (in_window && trade.status == "closed") kept.push_back(std::move(trade));
  }
  return kept;
}

// Custom parameters appear twice: nested, where add_liquidity_thresholds and the prompt's listing
// look for them, and copied to the top level, where the prompt finds such members as
// take_profit_pct. If the stored parameters aren't an object, neither copy is written.
json strategy_object(const std::string& name, const config::StrategyParameters& parameters) {
  json object = json::object();
  object["name"] = name;
  object["entry_threshold"] = number(parameters.entry_threshold);
  object["description"] = "Strategy configuration for " + name;
  if (parameters.custom_params.is_object()) {
    object["custom_parameters"] = parameters.custom_params;
    // A parameter that shares a key with the four above replaces it.
    for (const auto& [key, value] : parameters.custom_params.items()) object[key] = value;
  }
  return object;
}

runtime::Task<json> strategy_objects(const database::DatabasePool& pool, const std::vector<TradeRecord>& trades) {
  // The set removes duplicates and sorts the names, which also fixes the order of the list and
  // therefore which strategy add_liquidity_thresholds meets first.
  std::set<std::string> names;
  for (const TradeRecord& trade : trades) {
    if (trade.auto_ && trade.strategy) names.insert(*trade.strategy);
  }
  json list = json::array();
  for (const std::string& name : names) {
    const runtime::Result<std::optional<config::StrategyParameters>> stored = co_await pool.get_strategy_config(name);
    // A failed read and a strategy without a stored configuration are treated alike: it is skipped
    // and the remaining ones still load.
    if (stored.ok() && stored.value()) list.push_back(strategy_object(name, *stored.value()));
  }
  co_return list;
}

// The key names are a contract with kGlobalParameters in the prompt builder, which looks values up
// by them; a renamed key would silently give its default there. The two liquidity thresholds
// aren't part of this configuration and are added later.
json global_config_object(const config::GlobalTradingConfig& c) {
  json steps = json::array();
  for (const auto& step : c.take_profit.steps) {
    steps.push_back({{"profit_pct", number(step.profit_pct)}, {"sell_percentage", number(step.sell_percentage)}});
  }
  return {
      {"buy_amount_sol", number(c.buy_amount_sol)},
      {"execution_mode", c.execution_mode},
      {"max_age_minutes", number(c.max_age_minutes)},
      {"max_concurrent_trades", c.max_concurrent_trades},
      {"max_total_sol_at_risk", number(c.max_total_sol_at_risk)},
      {"max_trades_per_token", c.max_trades_per_token},
      {"min_profit_for_trailing", number(c.min_profit_for_trailing)},
      {"min_trailing_protection", number(c.min_trailing_protection)},
      {"network_fee_sol", number(c.network_fee_sol)},
      {"priority_fee_sol", number(c.priority_fee_sol)},
      {"score_exit_enabled", c.score_exit_enabled},
      {"score_exit_threshold", number(c.score_exit_threshold)},
      {"slippage_percentage", number(c.slippage_percentage)},
      {"stop_loss_pct", number(c.stop_loss_pct)},
      {"take_profit",
       {{"mode", c.take_profit.mode}, {"sell_all_at_pct", number(c.take_profit.sell_all_at_pct)}, {"steps", steps}}},
      {"trading_enabled", c.trading_enabled},
      {"trading_mode", c.trading_mode},
      {"trailing_retrace_pct", number(c.trailing_retrace_pct)},
      {"trailing_stop_enabled", c.trailing_stop_enabled},
  };
}

// The first strategy whose custom parameters hold a number under the key supplies it.
void add_liquidity_thresholds(json& global, const json& strategies) {
  // Each key is searched for separately, so the two values may come from different strategies. A
  // key that no strategy holds as a number stays absent, and the prompt then uses its own default.
  for (const char* key : {"min_liquidity_usd", "min_buy_sell_ratio_1m"}) {
    for (const json& s : strategies) {
      const auto parameters = s.find("custom_parameters");
      if (parameters == s.end() || !parameters->is_object()) continue;
      const auto value = parameters->find(key);
      if (value == parameters->end() || !value->is_number()) continue;
      global[key] = value->get<double>();
      // Leaves only the inner loop, so the search goes on with the next key.
      break;
    }
  }
}

double number_member(const json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_number() ? it->get<double>() : 0.0;
}

// A missing or non-boolean member matches neither wanted value. Entries from
// classify_trade_for_analysis hold a boolean "auto", so automatic and manual trades add up to the
// total.
std::int64_t count_flag(const json& entries, const char* key, bool wanted) {
  std::int64_t n = 0;
  for (const json& e : entries) {
    const auto it = e.find(key);
    if (it != e.end() && it->is_boolean() && it->get<bool>() == wanted) ++n;
  }
  return n;
}

bool any_non_null(const json& entries, const std::function<const json*(const json&)>& member) {
  for (const json& e : entries) {
    const json* value = member(e);
    if (value && !value->is_null()) return true;
  }
  return false;
}

// Returns a pointer into the given object, usable only while that object lives and isn't changed;
// null stands for an absent member, which is different from a member holding JSON null.
const json* member_of(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Expects the finished entries, not the records, because it reads the members that
// classify_trade_for_analysis writes.
json analysis_metadata(std::uint32_t days_back, const json& trades, const json& strategies, const json& global) {
  const auto n = static_cast<std::int64_t>(trades.size());
  double duration = 0.0;
  double volume = 0.0;
  double pnl = 0.0;
  for (const json& e : trades) {
    duration += number_member(e, "duration_minutes");
    volume += number_member(e, "buy_amount_sol");
    pnl += number_member(e, "pnl");
  }
  // With no trades the divisor is 1, so both averages come out as 0 instead of NaN. Two trades of
  // 10 and 20 minutes average 15.
  const double count = n > 0 ? static_cast<double>(n) : 1.0;

  json names = json::array();
  for (const json& s : strategies) {
    const json* name = member_of(s, "name");
    // A custom parameter called "name" may have replaced the strategy's own name with a value that
    // isn't text, hence the kind test.
    names.push_back(name && name->is_string() ? *name : json("unknown"));
  }
  const auto fee_of = [](const json& e) -> const json* {
    const json* fees = member_of(e, "fees_breakdown");
    return fees ? member_of(*fees, "buy_fees") : nullptr;
  };
  // The snapshot flags test the raw text members, so a snapshot that didn't parse still counts as
  // present.
  return {
      {"data_completeness",
       {{"has_fee_breakdowns", any_non_null(trades, fee_of)},
        {"has_global_config", global.is_object() && !global.empty()},
        {"has_sell_snapshots", any_non_null(trades, [](const json& e) { return member_of(e, "sell_snapshot"); })},
        {"has_strategies", !strategies.empty()},
        {"has_trade_snapshots", any_non_null(trades, [](const json& e) { return member_of(e, "buy_snapshot"); })}}},
      {"generated_at", runtime::synced_now_ms()},
      {"strategy_distribution",
       {{"strategies_used", static_cast<std::int64_t>(strategies.size())}, {"strategy_names", names}}},
      {"timeframe_days", days_back},
      {"total_trades", n},
      {"trade_statistics",
       {{"auto_trades", count_flag(trades, "auto", true)},
        {"avg_duration_minutes", number(duration / count)},
        {"avg_trade_size_sol", number(volume / count)},
        {"losing_trades", count_flag(trades, "is_loser", true)},
        {"manual_trades", count_flag(trades, "auto", false)},
        {"total_pnl_sol", number(pnl)},
        {"total_trades", n},
        {"total_volume_traded_sol", number(volume)},
        {"winning_trades", count_flag(trades, "is_winner", true)}}},
  };
}

// A clone of the App's pool handle, taken without holding the App's lock
// beyond the copy.
runtime::Task<runtime::Result<std::shared_ptr<database::DatabasePool>>> app_pool() {
  using Answer = runtime::Result<std::shared_ptr<database::DatabasePool>>;
  app_access::PublishedPool published = co_await app_access::published_pool(kAppLockWait);
  if (published.reach == app_access::AppReach::NoApp) co_return Answer::failure("App not initialized");
  if (published.reach == app_access::AppReach::LockTimeout)
    co_return Answer::failure("Timeout getting app state - potential deadlock prevented");
  co_return std::move(published.pool);
}

}  // namespace

// A trade of 0.1 SOL with a pnl of 0.02, closed 90,000 ms after opening, gives 1.5 minutes
// ("very_short"), 20 percent ("moderate_profit"), a sell amount of 0.12 SOL and size "medium".
json classify_trade_for_analysis(const TradeRecord& trade) {
  const double amount = trade.amountSOL;
  const double minutes =
      trade.closeDate ? static_cast<double>(*trade.closeDate - trade.openDate) / 60'000.0 : 0.0;
  // Without a positive amount there is nothing to relate the pnl to, so the percentage is 0 and
  // the division is avoided.
  const double pct = amount > 0.0 ? trade.pnl / amount * 100.0 : 0.0;
  // Winner and loser follow the sign of pnl, not of net_pnl, and a pnl of exactly 0 sets neither
  // flag.
  return {
      {"auto", trade.auto_},
      {"buy_amount_sol", number(amount)},
      {"buy_snapshot", optional_text(trade.buy_snapshot)},
      {"buy_snapshot_parsed", parsed_snapshot(trade.buy_snapshot)},
      {"close_date", trade.closeDate ? json(*trade.closeDate) : json(nullptr)},
      {"duration_category", duration_category(minutes)},
      {"duration_hours", number(minutes / 60.0)},
      {"duration_minutes", number(minutes)},
      {"effective_prices",
       {{"buy_price", number(trade.effective_buy_price)}, {"sell_price", number(trade.effective_sell_price)}}},
      {"fees_breakdown",
       {{"buy_fees", optional_text(trade.buy_fees_breakdown)}, {"sell_fees", optional_text(trade.sell_fees_breakdown)}}},
      {"id", trade.id},
      {"is_loser", trade.pnl < 0.0},
      {"is_winner", trade.pnl > 0.0},
      {"manual_exit", !trade.auto_},
      {"name", trade.name},
      {"net_pnl", number(trade.net_pnl)},
      {"open_date", trade.openDate},
      {"pnl", number(trade.pnl)},
      {"pnl_percentage", number(pct)},
      {"profit_category", profit_category(pct)},
      {"sell_amount_sol", number(amount + trade.pnl)},
      {"sell_snapshot", optional_text(trade.sell_snapshot)},
      {"sell_snapshot_parsed", parsed_snapshot(trade.sell_snapshot)},
      {"stop_loss_triggered", stop_loss_triggered(trade)},
      {"strategy", trade.strategy.value_or("manual")},
      {"symbol", trade.symbol},
      {"take_profit_triggered", take_profit_triggered(trade)},
      {"token_address", trade.mint},
      {"total_fees_sol", number(trade.total_fees_sol)},
      {"trade_size_category", size_category(amount)},
  };
}

runtime::Task<runtime::Result<std::string>> collect_ai_analysis_data(std::uint32_t days_back) {
  using Answer = runtime::Result<std::string>;
  // This shared handle stays in the coroutine's frame, so the pool outlives each suspension below.
  const runtime::Result<std::shared_ptr<database::DatabasePool>> pool = co_await app_pool();
  if (!pool.ok()) co_return Answer::failure(pool.error());
  if (!pool.value()) co_return Answer::failure("App not initialized");

  runtime::Result<database::TradeList> all = co_await pool.value()->list_trades();
  if (!all.ok()) co_return Answer::failure("Failed to get all trades: " + all.error());
  const std::vector<TradeRecord> trades = analysed_trades(std::move(all).value(), days_back);

  const json strategies = co_await strategy_objects(*pool.value(), trades);
  const runtime::Result<std::optional<config::GlobalTradingConfig>> stored = co_await pool.value()->get_global_trading_config();
  // A failed read gives the same empty object as a configuration that was never stored.
  json global = stored.ok() && stored.value() ? global_config_object(*stored.value()) : json::object();
  add_liquidity_thresholds(global, strategies);

  json entries = json::array();
  for (const TradeRecord& trade : trades) entries.push_back(classify_trade_for_analysis(trade));

  json root = json::object();
  // The metadata reads the entries and the global configuration, so it has to be built before both
  // are moved into the root below.
  root["analysis_metadata"] = analysis_metadata(days_back, entries, strategies, global);
  root["global_config"] = std::move(global);
  root["strategies"] = strategies;
  root["trades"] = std::move(entries);
  try {
    // dump throws when a string isn't valid UTF-8, which stored names, symbols or raw snapshots
    // could cause; the handler turns that into a failure.
    co_return root.dump();
  } catch (const json::exception& e) {
    co_return Answer::failure(std::string("Failed to serialize AI data: ") + e.what());
  }
}

}  // namespace quorvel::stats
