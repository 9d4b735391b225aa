/*
 * Reads a subscription request from JSON and applies it to a list of tokens. apply_radar_filters
 * works on its own copy of the list: it drops tokens without a positive score, applies the
 * optional filters, sorts, and cuts last, so that the limit keeps the first tokens of the
 * requested order. The arithmetic helpers keep extreme age limits and timestamps from overflowing.
 */
#include "radar/radar_subscription.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "records/token_orderings.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::radar {
namespace {

namespace json = utils::json;
using records::TokenData;

const auto& request_form() {
  using R = RadarSubscriptionRequest;
  // Built on the first call and shared by later ones.
  static const auto form = json::record<R>("RadarSubscriptionRequest",
                                           json::optional("filters", &R::filters),
                                           json::optional("sort_by", &R::sort_by),
                                           json::optional("limit", &R::limit));
  return form;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  // An overflowing product has the sign its operands imply. 200'000'000'000'000'000 minutes times
  // 60'000 is beyond the range and gives the maximum; the same count negated gives the minimum.
  return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Subtraction overflows upwards only when b is negative, and downwards otherwise: 1'000 minus
  // the smallest 64-bit value gives the maximum.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// An integer that fits a signed 64-bit one; a number with a fraction or an
// exponent is not one.
std::optional<std::int64_t> signed_integer(const nlohmann::json& value) {
  // Tested first because is_number_integer() is also true for unsigned numbers, and reading one
  // above the signed maximum as signed would wrap. 9223372036854775808 therefore gives no value.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

template <class Drop>
void drop_if(std::vector<TokenData>& tokens, Drop drop) {
  // remove_if keeps the survivors in their relative order, which the stable sort later preserves
  // among equal keys.
  tokens.erase(std::remove_if(tokens.begin(), tokens.end(), drop), tokens.end());
}

void apply_filters(std::vector<TokenData>& tokens, const nlohmann::json& filters, std::int64_t (*now_ms)()) {
  // Anything but an object filters nothing. The filters found are applied one after another, so a
  // token must pass them all.
  if (!filters.is_object()) return;
  if (const auto it = filters.find("min_score"); it != filters.end() && it->is_number()) {
    const double min = it->get<double>();
    drop_if(tokens, [min](const TokenData& t) { return t.comprehensive_score < min; });
  }
  if (const auto it = filters.find("min_volume"); it != filters.end() && it->is_number()) {
    const double min = it->get<double>();
    // Written as a negated >= so that a NaN volume is dropped. The score test above can use <
    // because apply_radar_filters has already removed NaN scores.
    drop_if(tokens, [min](const TokenData& t) { return !(t.total_volume >= min); });
  }
  if (const auto it = filters.find("max_age_minutes"); it != filters.end()) {
    if (const auto minutes = signed_integer(*it)) {
      // Saturated: an age limit beyond the 64-bit range keeps every token
      // (or, negative, none) instead of wrapping round.
      const std::int64_t max_age_ms = saturating_mul(*minutes, 60'000);
      const std::int64_t now = now_ms();
      // A limit of 30 gives 1'800'000 ms; a token exactly that old stays. A last_transaction ahead
      // of the clock gives a negative age, which passes any limit of 0 or more.
      drop_if(tokens, [&](const TokenData& t) { return saturating_sub(now, t.last_transaction) > max_age_ms; });
    }
  }
}

void order_by(std::vector<TokenData>& tokens, const std::optional<std::string>& sort_by) {
  std::stable_sort(tokens.begin(), tokens.end(), records::radar_ordering_for(sort_by));
}

}  // namespace

runtime::Status read_json(json::Reader& r, RadarSubscriptionRequest& out) { return request_form().read(r, out); }

runtime::Result<RadarSubscriptionRequest> RadarSubscriptionRequest::from_value(const nlohmann::json& value) {
  return json::from_value<RadarSubscriptionRequest>(value);
}

std::vector<TokenData> apply_radar_filters(std::vector<TokenData> tokens, const RadarSubscriptionRequest& request,
                                           std::int64_t (*now_ms)()) {
  // The negated comparison also drops NaN scores, which would break the strict ordering that
  // sorting by score needs.
  drop_if(tokens, [](const TokenData& t) { return !(t.comprehensive_score > 0.0); });
  if (request.filters) apply_filters(tokens, *request.filters, now_ms);
  order_by(tokens, request.sort_by);
  const std::uint64_t limit = request.limit.value_or(kDefaultRadarLimit);
  // The cast is reached only when the limit is below the list's size, so a huge limit is never
  // converted. A limit of 0 empties the list.
  if (tokens.size() > limit) tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(limit), tokens.end());
  return tokens;
}

}  // namespace quorvel::radar
