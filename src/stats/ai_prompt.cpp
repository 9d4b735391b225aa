/*
 * Turns a JSON document of trading data into the text sent to an AI service. The document's shape
 * selects one of two layouts: one built from individual trades, the other from ready-made overview
 * figures. Both read members through small helpers that replace missing or mistyped values with
 * defaults, so an incomplete document still gives a whole prompt. The text is put together by
 * appending fixed passages, formatted figures and an indented JSON answer template in a set order,
 * and some passages end where the next piece must continue.
 */
#include "stats/ai_prompt.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "stats/ai_prompt_templates.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::stats {

using nlohmann::json;

namespace {

// ---- Reading members; a missing member or one of another kind gives the default.

const json* member(const json& value, const char* key) {
  // Testing the kind first lets callers look into null or a scalar without an exception. The
  // pointer returned refers into the value passed in, so that value must outlive it.
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Null, which the analysis document uses for a non-finite figure, isn't a number and so gives the
// fallback too.
double number_or(const json* v, double fallback) { return v && v->is_number() ? v->get<double>() : fallback; }

// A non-negative integer written without fraction or exponent.
std::uint64_t whole_or(const json* v, std::uint64_t fallback) {
  // The integer test is true for signed and unsigned values alike but false for 5.0, which
  // therefore gives the fallback.
  if (!v || !v->is_number_integer()) return fallback;
  // The library keeps the two integer kinds apart, so the unsigned one is read as such; a large
  // value would not survive a detour through int64.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  const auto signed_value = v->get<std::int64_t>();
  return signed_value >= 0 ? static_cast<std::uint64_t>(signed_value) : fallback;
}

std::int64_t signed_whole_or(const json* v, std::int64_t fallback) {
  if (!v || !v->is_number_integer()) return fallback;
  if (v->is_number_unsigned()) {
    const auto value = v->get<std::uint64_t>();
    // An unsigned value above the int64 maximum would turn negative in the cast, so it gives the
    // fallback instead.
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : fallback;
  }
  return v->get<std::int64_t>();
}

// Only a JSON true counts; a missing member, null, the number 1 or the text "true" gives false.
bool flag(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

std::string text_or(const json* v, const char* fallback) { return v && v->is_string() ? v->get<std::string>() : fallback; }

// Copies the elements, so pointers taken into the result depend on the returned vector and not on
// the source document.
std::vector<json> list_of(const json* v) {
  if (!v || !v->is_array()) return {};
  return v->get<std::vector<json>>();
}

// ---- Writing values.

std::string plain(double value) { return utils::plain_number(value); }
// Rounds to the given number of decimals and keeps trailing zeros: 0.02 with 4 decimals is written
// as 0.0200.
std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

// The JSON writer's indented form; `fallback` should the value not be writable.
std::string pretty(const json& value, const char* fallback) {
  // dump throws on a string that isn't valid UTF-8; catching it here costs one section of the
  // prompt rather than the whole of it.
  try {
    return value.dump(2);
  } catch (const json::exception&) {
    return fallback;
  }
}

// The separator goes between parts only. An empty list gives empty text, which is why
// memecoin_prompt puts in its own sentence before joining nothing.
std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// ---- The memecoin analysis prompt.

enum class Rule { Number, SignedWhole, Flag };

// One row tells how a setting is found, read and named. The two names differ where the value is
// nested: the checklist shows "take_profit.sell_all_at_pct", the answer template gets
// "take_profit_sell_all_at_pct". The fallback is a double for each rule: SignedWhole casts it to
// an integer and Flag ignores it, as a missing flag reads false.
struct GlobalParameter {
  const char* prompt_name;
  const char* template_name;
  const char* key;  // member of "global_config", or of its "take_profit"
  bool in_take_profit;
  Rule rule;
  double fallback;
};

// Row order is the order of the checklist and of the values passed to the answer template. The
// size must be kept equal to the number of rows: with too few rows the code still compiles, but
// the rest would have null names. The last two keys come from add_liquidity_thresholds, not from
// the stored global configuration.
constexpr std::array<GlobalParameter, 15> kGlobalParameters = {{
    {"priority_fee_sol", "priority_fee_sol", "priority_fee_sol", false, Rule::Number, 0},
    {"network_fee_sol", "network_fee_sol", "network_fee_sol", false, Rule::Number, 0},
    {"slippage_percentage", "slippage_percentage", "slippage_percentage", false, Rule::Number, 5},
    {"max_concurrent_trades", "max_concurrent_trades", "max_concurrent_trades", false, Rule::SignedWhole, 5},
    {"buy_amount_sol", "buy_amount_sol", "buy_amount_sol", false, Rule::Number, 0.1},
    {"stop_loss_pct", "stop_loss_pct", "stop_loss_pct", false, Rule::Number, 50},
    {"trailing_stop_enabled", "trailing_stop_enabled", "trailing_stop_enabled", false, Rule::Flag, 0},
    {"trailing_retrace_pct", "trailing_retrace_pct", "trailing_retrace_pct", false, Rule::Number, 20},
    {"min_profit_for_trailing", "min_profit_for_trailing", "min_profit_for_trailing", false, Rule::Number, 5},
    {"score_exit_enabled", "score_exit_enabled", "score_exit_enabled", false, Rule::Flag, 0},
    {"score_exit_threshold", "score_exit_threshold", "score_exit_threshold", false, Rule::Number, 50},
    {"max_age_minutes", "max_age_minutes", "max_age_minutes", false, Rule::SignedWhole, 120},
    {"take_profit.sell_all_at_pct", "take_profit_sell_all_at_pct", "sell_all_at_pct", true, Rule::Number, 0},
    {"min_liquidity_usd", "min_liquidity_usd", "min_liquidity_usd", false, Rule::Number, 10000},
    {"min_buy_sell_ratio_1m", "min_buy_sell_ratio_1m", "min_buy_sell_ratio_1m", false, Rule::Number, 1},
}};

std::string global_value(const json& global, const GlobalParameter& p) {
  // If "take_profit" is absent the scope is null, and the value takes its fallback like any other
  // missing member.
  const json* scope = p.in_take_profit ? member(global, "take_profit") : &global;
  const json* v = scope ? member(*scope, p.key) : nullptr;
  switch (p.rule) {
    case Rule::Number: return plain(number_or(v, p.fallback));
    case Rule::SignedWhole: return std::to_string(signed_whole_or(v, static_cast<std::int64_t>(p.fallback)));
    case Rule::Flag: return flag(v) ? "true" : "false";
  }
  // Reached by none of the three rules; it gives the function a result on the path after the
  // switch.
  return "";
}

// Ends inside an open parenthesis that the first formatted piece in memecoin_prompt closes with
// the number of days, so nothing may be put between the two.
constexpr const char* kMemecoinOpening =
    "You are an expert Solana memecoin trading system analyzer specializing in PumpFun, Bonk, and Raydium tokens. "
    "These are highly volatile, short-lived memecoins requiring aggressive entry/exit strategies, tight risk "
    "management, and rapid position sizing. Memecoins often pump 100-1000%+ in minutes then dump 80-95%. Your "
    "analysis must optimize for this extreme volatility and short-term nature.\n\n"
    "🚀 **SOLANA MEMECOIN TRADING CONTEXT:**\n"
    "- Trading PumpFun launches, Bonk ecosystem tokens, Raydium pairs\n"
    "- Extreme volatility: 100-1000%+ pumps, 80-95%+ dumps within hours\n"
    "- Rug pull risk: Many tokens go to zero\n"
    "- Liquidity can disappear instantly\n"
    "- Speed is critical: minutes matter\n"
    "- Risk management is paramount\n\n"
    "## TRADING PERFORMANCE SUMMARY (";

// Ends with the heading and line break under which the generated checklist lines follow directly.
constexpr const char* kMemecoinRequest =
    "\n\n## ANALYSIS REQUEST\n"
    "Based on this comprehensive data, provide a detailed analysis with SPECIFIC RECOMMENDATIONS FOR EVERY "
    "PARAMETER:\n\n"
    "🚨 **CRITICAL: YOU MUST ANALYZE EVERY SINGLE PARAMETER BELOW - NO EXCEPTIONS** 🚨\n\n"
    "⚠️ **IMPORTANT INSTRUCTIONS:**\n"
    "1. YOU MUST RESPOND ONLY WITH VALID JSON - NO OTHER TEXT OR EXPLANATIONS OUTSIDE JSON\n"
    "2. THE JSON MUST INCLUDE ALL SECTIONS LISTED BELOW - DO NOT SKIP ANY\n"
    "3. ANALYZE EVERY ✅ PARAMETER - MISSING PARAMETERS = FAILED RESPONSE\n"
    "4. IF YOU PROVIDE ANYTHING OTHER THAN THE REQUESTED JSON STRUCTURE, YOU HAVE FAILED\n\n"
    "**MANDATORY CHECKLIST - Analyze and provide recommendations for ALL of these parameters:**\n\n"
    "### 💰 GLOBAL CONFIGURATION PARAMETERS (ANALYZE EACH ONE):\n";

// Starts with a single line break because the last checklist line already ends with one. The
// closing words announce the JSON structure, so the answer template has to come right after it.
constexpr const char* kStrategyChecklist =
    "\n### 🎯 STRATEGY-SPECIFIC PARAMETERS (analyze EVERY parameter for EVERY strategy):\n\n"
    "**CONSERVATIVE STRATEGY - ENTRY FILTERS** (analyze all):\n"
    "✅ min_behavior_score (how high did the winners score at entry?)\n"
    "✅ min_buy_sell_ratio (buying pressure needed to enter)\n"
    "✅ max_buy_sell_ratio (ratios too high to be organic)\n"
    "✅ max_explosion_score (pumps too fast to chase)\n"
    "✅ max_bot_activity_ratio (share of bot trades tolerated)\n"
    "✅ min_freshness_score (how new a token must be)\n"
    "✅ require_healthy_risk (skip tokens with risk flags)\n"
    "✅ min_liquidity_conservative (pool depth needed to enter)\n\n"
    "**CONSERVATIVE STRATEGY - EXIT CRITERIA** (analyze all):\n"
    "✅ trailing_stop_start_profit_pct (when to activate trailing)\n"
    "✅ trailing_retrace_distance_pct (how far below the peak to sell)\n"
    "✅ score_reduction_pct (score fall that ends a trade)\n"
    "✅ score_absolute_floor (score below which to sell)\n"
    "✅ stop_loss_pct (the largest loss accepted)\n\n"
    "**CONSERVATIVE STRATEGY - RED FLAG EXITS** (analyze all):\n"
    "✅ exit_if_buy_sell_ratio_below (sellers taking over)\n"
    "✅ exit_if_score_drop_pct_5min (sudden score collapse)\n"
    "✅ exit_if_top_wallet_ratio_above (one wallet holding too much)\n"
    "✅ exit_if_explosion_score_above (a blow-off top)\n\n"
    "**OTHER STRATEGY PARAMETERS** (if applicable):\n"
    "✅ ignore_stop_loss, ignore_take_profit, ignore_trailing_stop\n"
    "✅ pure_macd_exit_only, require_macd_crossover\n"
    "✅ min_score_threshold, sell_score_threshold\n"
    "✅ exit_momentum_threshold, min_momentum_score\n"
    "✅ min_liquidity_usd, min_volume_24h, max_market_cap\n"
    "✅ ALL custom parameters shown in strategy configurations\n\n"
    "⚠️ **IMPORTANT**: Use sell_snapshot data (available in trade records) to analyze:\n"
    "- Exit reasons and timing (why trades closed)\n"
    "- Score progression from entry to exit\n"
    "- Market conditions at exit vs entry\n"
    "- Red flag detection accuracy\n"
    "- Stop loss vs trailing stop vs score exits\n\n"
    "### 🚨 ABSOLUTE REQUIREMENT:\n"
    "- YOU MUST PROVIDE RECOMMENDATIONS FOR EVERY ✅ PARAMETER ABOVE\n"
    "- IF A PARAMETER IS OPTIMAL, EXPLAIN WHY IT'S OPTIMAL\n"
    "- IF DATA IS INSUFFICIENT, RECOMMEND GATHERING MORE DATA\n"
    "- NEVER SKIP A PARAMETER - THIS IS MANDATORY\n\n"
    "### 📊 REQUIRED OUTPUT STRUCTURE:\n"
    "⚠️ **YOU MUST RESPOND ONLY WITH THIS EXACT JSON STRUCTURE - NO OTHER TEXT**\n"
    "⚠️ **ALL SECTIONS BELOW ARE MANDATORY - INCLUDE EVERY SECTION**\n"
    "⚠️ **ALL ✅ PARAMETERS ABOVE MUST APPEAR IN YOUR RESPONSE**\n\n"
    "Respond ONLY with a valid JSON object using this exact structure:\n\n";

constexpr const char* kMemecoinClosing =
    "\n\nFocus on actionable, data-driven recommendations with detailed impact analysis and implementation "
    "guidance. Ensure JSON is valid and parseable.";

// Makes one pass over the trades for the totals and the results per strategy, prepares the text of
// each section, and then appends them in reading order.
std::string memecoin_prompt(const json& data) {
  const std::vector<json> trades = list_of(member(data, "trades"));
  const std::vector<json> strategies = list_of(member(data, "strategies"));
  const json* global_member = member(data, "global_config");
  const json global = global_member ? *global_member : json();
  const json* metadata = member(data, "analysis_metadata");

  const std::size_t n = trades.size();
  std::size_t winners = 0;
  double total_pnl = 0.0;
  double total_minutes = 0.0;
  // Trades are grouped by the strategy name in their entry. The analysis document writes "manual"
  // for a trade without a strategy, so "unknown" stands for entries in which that text is missing.
  StrategyResultsMap results;
  for (const json& t : trades) {
    const bool won = flag(member(t, "is_winner"));
    const double pnl = number_or(member(t, "pnl"), 0.0);
    if (won) ++winners;
    total_pnl += pnl;
    total_minutes += number_or(member(t, "duration_minutes"), 0.0);
    StrategyResults& r = results[text_or(member(t, "strategy"), "unknown")];
    ++r.trades;
    if (won) ++r.wins;
    r.profit += pnl;
  }
  // A percentage, 0 when there are no trades: 3 winners out of 8 give 37.5.
  const double win_rate = n ? static_cast<double>(winners) / static_cast<double>(n) * 100.0 : 0.0;
  // The divisor of 1 for an empty list gives an average of 0 instead of NaN.
  const double avg_minutes = total_minutes / static_cast<double>(n ? n : 1);
  // The default of 30 is for a missing or unsuitable member; a stored 0 is a valid whole number
  // and is shown as 0.
  const std::uint64_t days = whole_or(metadata ? member(*metadata, "timeframe_days") : nullptr, 30);

  const std::string configs =
      strategies.empty() ? "No strategy configurations available" : join(format_strategy_configs_text(strategies), "\n\n");
  std::vector<json> latest;
  // Walks backwards to limit the prompt to ten trade lines: of 12 trades it takes the twelfth down
  // to the third, so the end of the list comes first. The totals above still cover the whole list.
  for (auto it = trades.rbegin(); it != trades.rend() && latest.size() < 10; ++it) latest.push_back(*it);
  const std::string trade_text = trades.empty() ? "No trades available" : join(format_trade_line(latest), "\n");
  const std::string performance =
      results.empty() ? "No strategy performance data available" : join(format_strategy_stats_lines(results), "\n");

  CurrentValues current;
  std::string checklist;
  // Each value is worked out once and used twice, in the checklist and in the answer template, so
  // the two can't disagree about a current setting.
  for (const GlobalParameter& p : kGlobalParameters) {
    const std::string value = global_value(global, p);
    checklist += fmt::format("✅ {} (current value: {})\n", p.prompt_name, value);
    current.emplace_back(p.template_name, value);
  }

  std::string prompt = kMemecoinOpening;
  // The rounded figures are for this summary; the answer template further down gets the win rate
  // and duration through plain, without the rounding to one decimal.
  prompt += fmt::format(
      "{} days)\n- Total Trades: {}\n- Win Rate: {}%\n- Total P&L: {} SOL\n- Average Trade Duration: {} minutes\n"
      "- Strategies Used: {}",
      days, n, fixed(win_rate, 1), fixed(total_pnl, 4), fixed(avg_minutes, 1), strategies.size());
  prompt += "\n\n## CURRENT GLOBAL CONFIGURATION\n" + pretty(global, "No global config available");
  prompt += "\n\n## STRATEGY CONFIGURATIONS\n" + configs;
  prompt += "\n\n## INDIVIDUAL TRADE ANALYSIS\n" + trade_text;
  prompt += "\n\n## PERFORMANCE BY STRATEGY\n" + performance;
  prompt += kMemecoinRequest;
  prompt += checklist;
  prompt += kStrategyChecklist;
  prompt += memecoin_answer_template(current, plain(win_rate), plain(avg_minutes)).dump(2);
  prompt += kMemecoinClosing;
  return prompt;
}

// ---- The summary advisor prompt.

constexpr const char* kSummaryRequest =
    "\n\n## Request - ANALYZE ALL PARAMETERS\n"
    "**MANDATORY**: Provide specific recommendations for EVERY parameter in the current settings. Do not skip any "
    "parameter.\n\n"
    "For each parameter shown in the strategy settings above, analyze:\n"
    "- Is the current value optimal based on performance data?\n"
    "- What specific adjustment would improve results?\n"
    "- Why this change would help based on the trading data?\n"
    "- Expected quantified improvement\n\n"
    "Please respond ONLY with a valid JSON object using this exact structure:\n\n";

constexpr const char* kSummaryClosing =
    "\n\nEnsure your response is valid JSON that can be parsed. Focus on actionable, specific recommendations based "
    "on the provided data.";

// Works from figures computed beforehand in "overview" and doesn't look at single trades.
std::string summary_prompt(const json& data) {
  const json* overview = member(data, "overview");
  const std::vector<json> strategies = list_of(member(data, "strategies"));
  // Only the first strategy's settings are shown. The pointer refers into the local strategies
  // vector, which is why that list is held in a variable.
  const json* settings = strategies.empty() ? nullptr : member(strategies.front(), "current_settings");
  const json current_settings = settings ? *settings : json::object();
  // Lets each figure be read without a further test: with no "overview" it returns null and the
  // default applies.
  const auto read = [&](const char* key) { return overview ? member(*overview, key) : nullptr; };

  std::string prompt =
      "You are an expert cryptocurrency trading advisor. Analyze the trading performance data and provide "
      "structured recommendations.\n\n";
  // The win rate is taken as a fraction and multiplied by 100, so 0.625 is shown as 62.5%. The
  // drawdown gets no such factor and is written as it stands.
  prompt += fmt::format(
      "## Current Trading Performance ({} days)\n- Total Trades: {}\n- Win Rate: {}%\n- Total P&L: {} SOL\n"
      "- Max Drawdown: {}%\n- Profit Factor: {}\n\n## Current Strategy Settings\n",
      whole_or(member(data, "timeframe_days"), 30), whole_or(read("total_trades"), 0),
      fixed(number_or(read("overall_win_rate"), 0.0) * 100.0, 1), fixed(number_or(read("total_realized_pnl"), 0.0), 4),
      fixed(number_or(read("max_drawdown"), 0.0), 1), fixed(number_or(read("profit_factor"), 0.0), 2));
  prompt += pretty(current_settings, "No current parameters available");
  prompt += kSummaryRequest;
  prompt += summary_answer_template().dump(2);
  prompt += kSummaryClosing;
  return prompt;
}

}  // namespace

// The mere presence of "trades" decides, even if it is an empty list. The document from
// collect_ai_analysis_data has that member, so it leads to the memecoin layout.
std::string build_ai_advice_prompt(const json& data) {
  return member(data, "trades") ? memecoin_prompt(data) : summary_prompt(data);
}

std::vector<std::string> format_strategy_configs_text(const std::vector<json>& strategies) {
  std::vector<std::string> blocks;
  for (const json& s : strategies) {
    // The take_profit_pct is read from the strategy's top level, where strategy_object copies a
    // custom parameter of that name; without one it shows 0.0.
    std::string block = fmt::format("- {}: entry_threshold={}\n  take_profit_pct={}%", text_or(member(s, "name"), "Unknown"),
                                    plain(number_or(member(s, "entry_threshold"), 0.0)),
                                    fixed(number_or(member(s, "take_profit_pct"), 0.0), 1));
    const json* custom = member(s, "custom_parameters");
    if (custom && custom->is_object()) {
      // Text and number parameters get a line each, in key order, while other kinds such as
      // booleans, lists and nested objects are passed over. A parameter named take_profit_pct
      // appears here as well as in the first lines.
      for (const auto& [key, value] : custom->items()) {
        if (value.is_string()) block += fmt::format("\n  {}={}", key, value.get<std::string>());
        if (value.is_number()) block += fmt::format("\n  {}={}", key, plain(value.get<double>()));
      }
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Returns one line per entry, in the order given; choosing and limiting the trades is up to the
// caller.
std::vector<std::string> format_trade_line(const std::vector<json>& trades) {
  std::vector<std::string> lines;
  for (const json& t : trades) {
    // The first flag that is set wins, so a trade marked with both triggers is shown as a stop
    // loss. "Manual Exit" is reached only when neither trigger is set, and "Auto Exit" is what
    // remains.
    const char* exit = flag(member(t, "stop_loss_triggered"))     ? "Stop Loss"
                       : flag(member(t, "take_profit_triggered")) ? "Take Profit"
                       : flag(member(t, "manual_exit"))           ? "Manual Exit"
                                                                  : "Auto Exit";
    // With 12.4 minutes, a pnl of 0.02 and 20 percent the line reads "Duration: 12min | P&L:
    // 0.0200 SOL (20.0%)".
    lines.push_back(fmt::format("- {} | Strategy: {} | Duration: {}min | P&L: {} SOL ({}%) | {}",
                                flag(member(t, "is_winner")) ? "WIN" : "LOSS", text_or(member(t, "strategy"), "manual"),
                                fixed(number_or(member(t, "duration_minutes"), 0.0), 0),
                                fixed(number_or(member(t, "pnl"), 0.0), 4),
                                fixed(number_or(member(t, "pnl_percentage"), 0.0), 1), exit));
  }
  return lines;
}

std::vector<std::string> format_strategy_stats_lines(const StrategyResultsMap& results) {
  std::vector<std::string> lines;
  for (const auto& [name, r] : results) {
    // The guard covers results passed in with a count of zero; memecoin_prompt counts at least one
    // trade for each name. Two wins in three trades are written as 66.7%.
    const double rate = r.trades ? static_cast<double>(r.wins) / static_cast<double>(r.trades) * 100.0 : 0.0;
    lines.push_back(fmt::format("- {}: {} trades, {}% win rate, {} SOL P&L", name, r.trades, fixed(rate, 1),
                                fixed(r.profit, 4)));
  }
  return lines;
}

}  // namespace quorvel::stats
