#include "cache/display_text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quorvel::cache {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;

std::int64_t whole_minutes(std::int64_t elapsed_ms) { return elapsed_ms < 0 ? 0 : elapsed_ms / kMinuteMs; }

}  // namespace

std::string format_price(double price) {
  if (price >= 1.0) return fmt::format("{:.4f} SOL", price);
  if (price >= 0.0001) return fmt::format("{:.6f} SOL", price);
  if (!(price > 0.0)) return fmt::format("{:.8f} SOL", price);
  // A new token trades far below 0.0001 SOL: four significant digits.
  const int decimals = std::min(20, 3 - static_cast<int>(std::floor(std::log10(price))));
  return fmt::format("{:.{}f} SOL", price, decimals);
}

namespace {

std::string compact(double value, std::string_view prefix, std::string_view suffix) {
  if (value >= 1'000'000.0) return fmt::format("{}{:.1f}M{}", prefix, value / 1'000'000.0, suffix);
  if (value >= 1'000.0) return fmt::format("{}{:.1f}K{}", prefix, value / 1'000.0, suffix);
  return fmt::format("{}{:.0f}{}", prefix, value, suffix);
}

}  // namespace

std::string format_money(double value) { return compact(value, "$", ""); }

std::string format_sol_amount(double value) { return compact(value, "", " SOL"); }

std::string format_transaction_count(std::int64_t count) {
  if (count <= 999) return std::to_string(count);
  return fmt::format("{:.1f}K", static_cast<double>(count) / 1'000.0);
}

std::string format_change(double percent) {
  if (percent > 0.0) return fmt::format("+{:.2f}%", percent);
  return fmt::format("{:.2f}%", percent);
}

std::string format_age(std::int64_t elapsed_ms) {
  const std::int64_t minutes = whole_minutes(elapsed_ms);
  if (minutes < 60) return fmt::format("{}m", minutes);
  if (minutes < 1'440) return fmt::format("{:.1f}h", static_cast<double>(minutes) / 60.0);
  return fmt::format("{:.1f}d", static_cast<double>(minutes) / 1'440.0);
}

std::string format_last_activity(std::int64_t elapsed_ms) {
  const std::int64_t minutes = whole_minutes(elapsed_ms);
  if (minutes < 1) return "< 1m";
  if (minutes < 60) return fmt::format("{}m", minutes);
  return fmt::format("{:.1f}h", static_cast<double>(minutes) / 60.0);
}

}  // namespace quorvel::cache
