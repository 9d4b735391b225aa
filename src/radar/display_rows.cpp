/*
 * Converts full token records into the compact rows that the radar shows. Records are taken by
 * value and their strings moved into the rows, so a caller that needs its records afterwards must
 * pass a copy. Blank texts and prices or market caps that are not positive become empty optionals,
 * so a row can tell "unknown" from a value.
 */
#include "radar/display_rows.hpp"

#include <utility>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace quorvel::radar {
namespace {

std::optional<std::string> unless_blank(std::string text) {
  // Trimming serves the test only; a text that is kept retains its outer spaces.
  if (utils::trim(text).empty()) return std::nullopt;
  return text;
}

std::optional<std::string> unless_blank(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return unless_blank(std::move(*text));
}

std::optional<double> if_positive(double value) {
  // NaN fails this comparison too and ends up as no value.
  if (value > 0.0) return value;
  return std::nullopt;
}

RadarTokenSummary display_row(records::TokenData t) {
  RadarTokenSummary row;
  row.mint = std::move(t.mint);
  row.symbol = unless_blank(std::move(t.symbol));
  row.price_formatted = unless_blank(std::move(t.price_formatted));
  row.price_change_total = t.price_change_total;
  row.comprehensive_score = t.comprehensive_score;
  row.image = unless_blank(std::move(t.image));
  row.market_cap_formatted = unless_blank(std::move(t.market_cap_formatted));
  row.tx_per_min = t.tx_velocity_per_minute;
  row.age_formatted = unless_blank(std::move(t.age_formatted));
  row.price_value = if_positive(t.current_price);
  row.market_cap_value = if_positive(t.current_market_cap);
  row.liquidity_usd = t.liquidity_usd;
  // A known liquidity of 0 gives "$0.00"; only an absent one leaves the text unset.
  if (t.liquidity_usd) row.liquidity_formatted = liquidity_text(*t.liquidity_usd);
  row.score_color = score_color(t.comprehensive_score);
  row.holder_count = t.holder_count;
  row.top_10_holders_ratio = t.top_10_holders_ratio;
  row.dev_percentage = t.dev_percentage;
  row.website = unless_blank(std::move(t.website));
  row.twitter = unless_blank(std::move(t.twitter));
  row.telegram = unless_blank(std::move(t.telegram));
  return row;
}

}  // namespace

// The largest unit reached is used: 1,234,567 gives "$1.23M", 1,500 gives "$1.50K" and 950 gives
// "$950.00".
std::string liquidity_text(double usd) {
  if (usd >= 1'000'000.0) return fmt::format("${:.2f}M", usd / 1'000'000.0);
  if (usd >= 1'000.0) return fmt::format("${:.2f}K", usd / 1'000.0);
  return fmt::format("${:.2f}", usd);
}

// The bounds are inclusive and tested from the top down, so their order matters: 65.0 gives
// "#84cc16" and 64.9 gives "#eab308".
std::string score_color(double score) {
  if (score >= 80.0) return "#22c55e";
  if (score >= 65.0) return "#84cc16";
  if (score >= 50.0) return "#eab308";
  if (score >= 35.0) return "#f97316";
  return "#ef4444";
}

std::vector<RadarTokenSummary> build_display_rows(std::vector<records::TokenData> tokens) {
  std::vector<RadarTokenSummary> rows;
  rows.reserve(tokens.size());
  for (auto& token : tokens) rows.push_back(display_row(std::move(token)));
  return rows;
}

// Consumes the rows to move their mints out, keeping the order and any duplicates.
std::vector<std::string> display_row_mints(std::vector<RadarTokenSummary> rows) {
  std::vector<std::string> mints;
  mints.reserve(rows.size());
  for (RadarTokenSummary& row : rows) mints.push_back(std::move(row.mint));
  return mints;
}

}  // namespace quorvel::radar
