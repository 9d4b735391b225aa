/*
 * Turns token records into the radar's JSON rows. Two constant tables pair each key with the
 * function that writes its value; they are merged and sorted once into the plain and the indicator
 * field list. write_row walks such a list for both outputs, JSON values and text written directly,
 * so a key added to a table reaches both. The single-token update walks the indicator list itself
 * to fit a timestamp in, and two further helpers open a whole-list payload and warn about unscored
 * records.
 */
#include "radar/radar_token_json.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "log/log.hpp"
#include "utils/log_text.hpp"

namespace quorvel::radar {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::radar"};

using records::TokenData;
using utils::json::Writer;

// One key of a row and how its value is written: a copy of one field, null
// for an absent or non-finite value.
struct Field {
  // Views a string literal in the tables below, so copies of a Field in the sorted lists stay
  // valid. A key built at run time would have to outlive those lists.
  std::string_view key;
  void (*write)(Writer&, const TokenData&);
};

// The field is a template argument, so each field gets a function of its own while all share one
// signature. That lets fields of different types stand in one table; the field's type selects the
// write_json overload.
template <auto Member>
void member(Writer& w, const TokenData& t) {
  utils::json::write_json(w, t.*Member);
}

// The order here is free, since sorted() rearranges the entries, but a key must not appear twice:
// write_row writes each entry it is given, and the text would then repeat the key. Some keys
// differ from their field's name, such as "holders", "top10" and "dev_pct", so renaming a field
// must not change its key.
const Field kRowFields[] = {
    {"mint", &member<&TokenData::mint>},
    {"symbol", &member<&TokenData::symbol>},
    {"name", &member<&TokenData::name>},
    {"image", &member<&TokenData::image>},
    {"twitter", &member<&TokenData::twitter>},
    {"telegram", &member<&TokenData::telegram>},
    {"website", &member<&TokenData::website>},
    {"transaction_count", &member<&TokenData::transaction_count>},
    {"last_transaction", &member<&TokenData::last_transaction>},
    {"first_transaction", &member<&TokenData::first_transaction>},
    {"buy_volume", &member<&TokenData::buy_volume>},
    {"sell_volume", &member<&TokenData::sell_volume>},
    {"total_volume", &member<&TokenData::total_volume>},
    {"current_price", &member<&TokenData::current_price>},
    {"avg_price", &member<&TokenData::avg_price>},
    {"max_price", &member<&TokenData::max_price>},
    {"min_price", &member<&TokenData::min_price>},
    {"price_change_total", &member<&TokenData::price_change_total>},
    {"current_market_cap", &member<&TokenData::current_market_cap>},
    {"max_market_cap", &member<&TokenData::max_market_cap>},
    {"min_market_cap", &member<&TokenData::min_market_cap>},
    {"price_formatted", &member<&TokenData::price_formatted>},
    {"change24h_formatted", &member<&TokenData::change24h_formatted>},
    {"volume_formatted", &member<&TokenData::volume_formatted>},
    {"market_cap_formatted", &member<&TokenData::market_cap_formatted>},
    {"liquidity_formatted", &member<&TokenData::liquidity_formatted>},
    {"transactions_formatted", &member<&TokenData::transactions_formatted>},
    {"age_formatted", &member<&TokenData::age_formatted>},
    {"last_activity_formatted", &member<&TokenData::last_activity_formatted>},
    {"buy_sell_ratio", &member<&TokenData::buy_sell_ratio>},
    {"behavior_score", &member<&TokenData::behavior_score>},
    {"risk_level", &member<&TokenData::risk_level>},
    {"bot_activity_ratio", &member<&TokenData::bot_activity_ratio>},
    {"top_wallet_ratio", &member<&TokenData::top_wallet_ratio>},
    {"comprehensive_score", &member<&TokenData::comprehensive_score>},
    {"explosion_score", &member<&TokenData::explosion_score>},
    {"zone_category", &member<&TokenData::zone_category>},
    {"frontend_score", &member<&TokenData::frontend_score>},
    {"tx_velocity_per_hour", &member<&TokenData::tx_velocity_per_hour>},
    {"tx_velocity_per_minute", &member<&TokenData::tx_velocity_per_minute>},
    {"volume_ratio", &member<&TokenData::volume_ratio>},
    {"momentum_score", &member<&TokenData::momentum_score>},
    {"freshness_score", &member<&TokenData::freshness_score>},
    {"activity_score", &member<&TokenData::activity_score>},
    {"should_animate", &member<&TokenData::should_animate>},
    {"priority_level", &member<&TokenData::priority_level>},
    {"liquidity_usd", &member<&TokenData::liquidity_usd>},
    {"sol_usd_price", &member<&TokenData::sol_usd_price>},
    {"holders", &member<&TokenData::holder_count>},
    {"top10", &member<&TokenData::top_10_holders_ratio>},
    {"dev_pct", &member<&TokenData::dev_percentage>},
    {"macd_dif", &member<&TokenData::macd_dif>},
    {"macd_dea", &member<&TokenData::macd_dea>},
    {"macd_histogram", &member<&TokenData::macd_histogram>},
    {"macd_signal", &member<&TokenData::macd_signal>},
    {"macd_score", &member<&TokenData::macd_score>},
    // The record keeps no MACD velocity; the front end reads the trade pace here.
    {"macd_velocity", &member<&TokenData::tx_velocity_per_minute>},
    {"rsi_value", &member<&TokenData::rsi_value>},
    {"buy_count_1m", &member<&TokenData::buy_count_1m>},
    {"sell_count_1m", &member<&TokenData::sell_count_1m>},
    {"buy_sell_ratio_1m", &member<&TokenData::buy_sell_ratio_1m>},
    {"total_buy_count", &member<&TokenData::total_buy_count>},
    {"total_sell_count", &member<&TokenData::total_sell_count>},
    {"liquidity_market_cap_ratio", &member<&TokenData::liquidity_market_cap_ratio>},
    {"total_buy_sell_ratio", &member<&TokenData::total_buy_sell_ratio>},
    {"buy_pressure_pct", &member<&TokenData::buy_pressure_pct>},
};

// Kept apart so that plain rows go without them. In the indicator list they are sorted in among
// the others: "boll_lower", "boll_middle" and "boll_upper" come between "behavior_score" and
// "bot_activity_ratio".
const Field kIndicatorFields[] = {
    {"boll_upper", &member<&TokenData::boll_upper>},
    {"boll_middle", &member<&TokenData::boll_middle>},
    {"boll_lower", &member<&TokenData::boll_lower>},
    {"obv_value", &member<&TokenData::obv_value>},
    {"ma_obv_value", &member<&TokenData::ma_obv_value>},
};

// Keys in ascending byte order, as a JSON value keeps them, so that the
// text written straight from the record is that value's text.
std::vector<Field> sorted(std::initializer_list<std::span<const Field>> parts) {
  std::vector<Field> fields;
  for (const auto part : parts) fields.insert(fields.end(), part.begin(), part.end());
  // string_view compares byte by byte, so a digit sorts before an underscore: "top10" comes before
  // "top_wallet_ratio". A key that is a prefix of another comes first, as "buy_sell_ratio" does
  // before "buy_sell_ratio_1m".
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.key < b.key; });
  return fields;
}

const std::vector<Field>& row_fields() {
  // Sorted on the first call and kept for the life of the process; the language makes this
  // initialisation safe when several threads arrive at once.
  static const std::vector<Field> fields = sorted({kRowFields});
  return fields;
}

const std::vector<Field>& indicator_row_fields() {
  static const std::vector<Field> fields = sorted({kRowFields, kIndicatorFields});
  return fields;
}

// Writes in the order of `fields`, without sorting or checking it, so callers pass one of the two
// sorted lists.
void write_row(Writer& w, const std::vector<Field>& fields, const TokenData& t) {
  w.begin_object();
  for (const Field& field : fields) {
    w.key(field.key);
    field.write(w, t);
  }
  w.end_object();
}

nlohmann::json row_value(const std::vector<Field>& fields, const TokenData& t) {
  // The same write_row fills a JSON value here and text elsewhere, which keeps the two forms of a
  // row alike.
  utils::json::ValueWriter w;
  write_row(w, fields, t);
  return w.take();
}

void write_rows(Writer& w, const std::vector<Field>& fields, const std::vector<TokenData>& tokens) {
  w.begin_array();
  // An empty list writes an empty array.
  for (const auto& token : tokens) write_row(w, fields, token);
  w.end_array();
}

}  // namespace

nlohmann::json radar_token_json(const TokenData& token) { return row_value(row_fields(), token); }

nlohmann::json radar_token_json_with_indicators(const TokenData& token) {
  return row_value(indicator_row_fields(), token);
}

void write_radar_token_rows(Writer& w, const std::vector<TokenData>& tokens) { write_rows(w, row_fields(), tokens); }

void write_radar_token_rows_with_indicators(Writer& w, const std::vector<TokenData>& tokens) {
  write_rows(w, indicator_row_fields(), tokens);
}

// Merges one extra key into the sorted indicator fields during the walk, so that no JSON value has
// to be built just to order the keys.
void write_radar_token_update(Writer& w, const TokenData& token, std::int64_t timestamp) {
  constexpr std::string_view kTimestamp = "timestamp";
  w.begin_object();
  bool stamped = false;
  // Setting `stamped` here makes both call sites below agree that the key is written once.
  const auto stamp = [&] {
    w.key(kTimestamp);
    w.integer(timestamp);
    stamped = true;
  };
  for (const Field& field : indicator_row_fields()) {
    // Writes the timestamp before the first key that sorts after it. With the present tables that
    // is "top10", so it lands between "telegram" and "top10".
    if (!stamped && kTimestamp < field.key) stamp();
    w.key(field.key);
    field.write(w, token);
  }
  // Covers a field list in which no key sorts after "timestamp"; with the present tables the loop
  // has already written it.
  if (!stamped) stamp();
  w.end_object();
}

// Leaves the object open: the caller adds the remaining members and must close it. Members added
// later should sort after "count" if the keys are to stay in ascending order.
void begin_token_list_payload(Writer& w, std::size_t count) {
  w.begin_object();
  w.key("action");
  w.string("tokens_updated");
  w.key("count");
  w.unsigned_integer(count);
}

// Takes and returns the list by value, so it can sit in the middle of a chain of calls; a list
// moved in is moved out again without copying the records. It only logs: no score is changed and
// no token dropped.
std::vector<records::TokenData> warn_zero_score_tokens(std::vector<records::TokenData> tokens) {
  for (const auto& token : tokens) {
    if (!(token.comprehensive_score > 0.0)) {
      kLog.warn("⚠️ [EMIT-ALL] Token {} has zero score, may need recalculation", utils::short_address(token.mint));
    }
  }
  return tokens;
}

}  // namespace quorvel::radar
