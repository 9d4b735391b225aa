/*
 * Supplies the built-in trading configuration, picks the strategy parameters to use from a
 * configuration, and grades suspicion scores. The defaults are built afresh on each call and
 * returned by value, so a caller may change its result freely. The lookup returns a pointer into
 * the configuration it was given, and the grading functions keep no state.
 */
#include "config/trading_configuration.hpp"

namespace quorvel::config {

namespace {

// The callers' nested braces become a JSON object because each inner list is a pair that starts
// with a string. Number types are kept: 10 is stored as an integer and 45.0 as a floating-point
// value.
StrategyParameters parameters(double entry_threshold, nlohmann::json custom_params) {
  return StrategyParameters{entry_threshold, std::move(custom_params)};
}

}  // namespace

// The pointer refers into the map, so the configuration must outlive it and the entry must not be
// erased; never pass a temporary. The order of an unordered_map is unspecified, so with an unknown
// active name the fallback may be any one of the strategies.
const StrategyParameters* active_or_first_parameters(const TradingConfiguration& config) {
  auto entry = config.strategies.find(config.active_strategy);
  if (entry == config.strategies.end()) entry = config.strategies.begin();
  // Reached with end() only when the map is empty, since begin() then equals end().
  return entry == config.strategies.end() ? nullptr : &entry->second;
}

TradingConfiguration default_strategy_configs() {
  TradingConfiguration config;
  // Must match a key emplaced below, or active_or_first_parameters falls back to an arbitrary
  // entry. The global part is left as its member initialisers set it.
  config.active_strategy = "bollinger";
  config.strategies.emplace("scalping", parameters(35.0, {{"scalp_score_threshold", 45.0},
                                                          {"quick_profit_target", 8.0},
                                                          {"max_hold_minutes", 10},
                                                          {"min_activity_threshold", 80},
                                                          {"rapid_exit_loss_threshold", 5.0},
                                                          {"ignore_stop_loss", false},
                                                          {"ignore_take_profit", false},
                                                          {"ignore_trailing_stop", false}}));
  // emplace keeps an existing entry, so a second one under the same name would be dropped without
  // notice.
  config.strategies.emplace("momentum", parameters(45.0, {{"momentum_threshold", 50.0},
                                                          {"exit_momentum_threshold", 5.0},
                                                          {"ignore_stop_loss", false},
                                                          {"ignore_take_profit", false},
                                                          {"ignore_trailing_stop", false}}));
  config.strategies.emplace("bollinger", parameters(60.0, {{"min_market_cap", 8000.0},
                                                           {"ignore_stop_loss", false},
                                                           {"ignore_take_profit", true},
                                                           {"ignore_trailing_stop", false}}));
  config.strategies.emplace("rsi", parameters(60.0, {{"min_market_cap", 8000.0},
                                                     {"rsi_buy_threshold", 30.0},
                                                     {"rsi_sell_threshold", 70.0},
                                                     {"ignore_stop_loss", false},
                                                     {"ignore_take_profit", true},
                                                     {"ignore_trailing_stop", false}}));
  // The one default strategy with all three ignore flags set.
  config.strategies.emplace("degen", parameters(0.0, {{"ignore_stop_loss", true},
                                                      {"ignore_take_profit", true},
                                                      {"ignore_trailing_stop", true}}));
  // The general entry threshold is 0.0 here; the score of 60.0 is a custom parameter.
  config.strategies.emplace("score", parameters(0.0, {{"score_entry_threshold", 60.0},
                                                      {"mcap_min_usd", 10000.0},
                                                      {"exit_retrace_pct", 10.0},
                                                      {"ignore_stop_loss", false},
                                                      {"ignore_take_profit", true},
                                                      {"ignore_trailing_stop", true}}));
  return config;
}

std::string_view to_string(SuspicionLevel level) {
  switch (level) {
    case SuspicionLevel::Clean: return "Clean";
    case SuspicionLevel::Low: return "Low";
    case SuspicionLevel::Medium: return "Medium";
    case SuspicionLevel::High: return "High";
    case SuspicionLevel::Critical: return "Critical";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer. With no
  // default case above, compilers can warn when a new level lacks a name.
  return "Clean";
}

// The tests run from the highest bound down, and the first match wins, so their order matters:
// 60.0 fails the first test and gives High, while 59.9 gives Medium. Scores above 100 are
// Critical; negative scores and NaN fail every test and end as Clean.
SuspicionLevel suspicion_level_for_score(double score) {
  if (score >= 80.0) return SuspicionLevel::Critical;
  if (score >= 60.0) return SuspicionLevel::High;
  if (score >= 40.0) return SuspicionLevel::Medium;
  if (score >= 20.0) return SuspicionLevel::Low;
  return SuspicionLevel::Clean;
}

}  // namespace quorvel::config
