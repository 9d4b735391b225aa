/*
 * Turns cleanup rules and results into JSON and builds rules from optional overrides. Plain
 * records are written through static forms that pair each key with a member, while CleanupResult
 * is written by hand. The to_value and to_json members are thin entry points over the shared JSON
 * helpers.
 */
#include "upkeep/cleanup_records.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::upkeep {

namespace json = utils::json;

namespace {

// The count 2 is part of the type, so a new CleanupType needs both a pair here and a larger count.
const json::EnumForm<CleanupType, 2> kCleanupTypes(
    {{{"OnStartup", CleanupType::OnStartup}, {"Periodic", CleanupType::Periodic}}});

const auto& rules_form() {
  using R = CleanupRules;
  // A function-local static is built on the first call and reused, so the returned reference stays
  // valid. The quoted keys are the JSON contract: renaming a member leaves the output alone,
  // renaming a key changes it.
  static const auto form = json::record<R>(
      "CleanupRules",
      json::required("cleanup_type", &R::cleanup_type),
      json::required("min_score_threshold", &R::min_score_threshold),
      json::required("max_price_drop_percent", &R::max_price_drop_percent),
      json::required("max_inactive_minutes", &R::max_inactive_minutes),
      json::required("min_age_before_cleanup_minutes", &R::min_age_before_cleanup_minutes),
      json::required("app_startup_grace_period_minutes", &R::app_startup_grace_period_minutes));
  return form;
}

const auto& old_data_form() {
  using O = OldDataCleanupResult;
  static const auto form = json::record<O>("OldDataCleanupResult",
                                           json::required("removed_tokens", &O::removed_tokens),
                                           json::required("removed_transactions", &O::removed_transactions));
  return form;
}

}  // namespace

void write_json(json::Writer& w, CleanupType type) { kCleanupTypes.write(w, type); }
void write_json(json::Writer& w, const CleanupRules& rules) { rules_form().write(w, rules); }
void write_json(json::Writer& w, const OldDataCleanupResult& result) { old_data_form().write(w, result); }

// Written by hand because tokens_removed is computed by a method and so has no data member to
// point a form at.
void write_json(json::Writer& w, const CleanupResult& result) {
  w.begin_object();
  w.key("tokens_removed");
  w.unsigned_integer(result.tokens_removed());
  w.key("tokens_kept");
  w.unsigned_integer(result.tokens_kept);
  w.key("removal_reasons");
  w.begin_array();
  // Each removal becomes a two-element array, mint first: two removals give [["A","reason
  // 1"],["B","reason 2"]]. With none, the key still appears with an empty array.
  for (const auto& [mint, reason] : result.removal_reasons) {
    w.begin_array();
    w.string(mint);
    w.string(reason);
    w.end_array();
  }
  w.end_array();
  w.key("rules_used");
  write_json(w, result.rules_used);
  w.key("execution_time_ms");
  w.unsigned_integer(result.execution_time_ms);
  w.end_object();
}

// An absent argument keeps the default of CleanupRules, while a given zero counts as a value and
// replaces it. The cleanup type and the startup grace period cannot be set here and keep their
// defaults. No range is checked.
CleanupRules CleanupRules::for_unified_cleanup(std::optional<double> min_score, std::optional<double> max_price_drop,
                                               std::optional<std::int64_t> max_inactive_minutes,
                                               std::optional<std::int64_t> min_age_minutes) {
  CleanupRules rules;
  rules.min_score_threshold = min_score.value_or(rules.min_score_threshold);
  rules.max_price_drop_percent = max_price_drop.value_or(rules.max_price_drop_percent);
  rules.max_inactive_minutes = max_inactive_minutes.value_or(rules.max_inactive_minutes);
  rules.min_age_before_cleanup_minutes = min_age_minutes.value_or(rules.min_age_before_cleanup_minutes);
  return rules;
}

nlohmann::json CleanupRules::to_value() const { return json::to_value(*this); }
nlohmann::json CleanupResult::to_value() const { return json::to_value(*this); }
std::string OldDataCleanupResult::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::upkeep
