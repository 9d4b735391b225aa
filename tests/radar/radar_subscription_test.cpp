/*
 * Checks the two steps a radar request goes through: it is read from JSON, then applied to a list
 * of tokens. Reading takes an object or an array of three elements and refuses other shapes with
 * an exact text. apply_radar_filters then drops tokens, orders the rest and cuts the list to the
 * limit. The filter cases are written as JSON too, so they pass through both steps, and they use a
 * fixed time because the age limit depends on it.
 */
#include "radar/radar_subscription.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/json/convert.hpp"

namespace quorvel::radar {
namespace {

namespace ujson = utils::json;
using nlohmann::json_literals::operator""_json;

constexpr std::int64_t kSubscriptionNow = 1'700'000'000'000;
// Handed to apply_radar_filters as its clock. token() dates transactions from the same value, so
// ages are exact to the millisecond.
std::int64_t fixed_now() { return kSubscriptionNow; }

TEST(RadarSubscriptionRequestReader, ObjectAndArrayForms) {
  // The unknown key is skipped and does not make the reading fail.
  auto object = ujson::from_value<RadarSubscriptionRequest>(
      R"({"filters": {"min_score": 5}, "sort_by": "total_volume", "limit": 7, "other": [1, 2]})"_json);
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->filters, R"({"min_score": 5})"_json);
  EXPECT_EQ(object->sort_by, "total_volume");
  EXPECT_EQ(object->limit, 7u);

  // A null and an absent key both read as no value.
  auto empty = ujson::from_value<RadarSubscriptionRequest>(R"({"filters": null})"_json);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_FALSE(empty->filters);
  EXPECT_FALSE(empty->sort_by);
  EXPECT_FALSE(empty->limit);

  // In the array form the position decides the field: filters, sort_by, limit. The filters are
  // kept as they came, even when they are not an object.
  auto array = ujson::from_value<RadarSubscriptionRequest>(R"([[1], null, 3])"_json);
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->filters, R"([1])"_json);
  EXPECT_FALSE(array->sort_by);
  EXPECT_EQ(array->limit, 3u);
}

TEST(RadarSubscriptionRequestReader, RefusedFormsGiveTheReadersText) {
  // The limit must be an unsigned whole number, so a negative, a fractional and a quoted one are
  // refused, each with its own text. An array must have exactly three elements; too few and too
  // many give different messages.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {R"({"limit": -1})"_json, "invalid value: integer `-1`, expected u64"},
      {R"({"limit": 2.5})"_json, "invalid type: floating point `2.5`, expected u64"},
      {R"({"limit": "5"})"_json, "invalid type: string \"5\", expected u64"},
      {R"({"sort_by": 3})"_json, "invalid type: integer `3`, expected a string"},
      {R"("radar")"_json, "invalid type: string \"radar\", expected struct RadarSubscriptionRequest"},
      {R"(7)"_json, "invalid type: integer `7`, expected struct RadarSubscriptionRequest"},
      {R"([null, null])"_json, "invalid length 2, expected struct RadarSubscriptionRequest with 3 elements"},
      {R"([null, null, null, null])"_json, "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& [request, error] : cases) {
    const auto read = ujson::from_value<RadarSubscriptionRequest>(request);
    ASSERT_FALSE(read.ok()) << request.dump();
    EXPECT_EQ(read.error(), error) << request.dump();
  }
}

// The age counts back from the fixed time, so a negative one dates the last transaction in the
// future.
records::TokenData token(std::string mint, double score, double volume = 1.0, std::int64_t age_ms = 0) {
  records::TokenData t;
  t.mint = std::move(mint);
  t.comprehensive_score = score;
  t.total_volume = volume;
  t.last_transaction = kSubscriptionNow - age_ms;
  return t;
}

std::vector<std::string> mints_of(const std::vector<records::TokenData>& tokens) {
  std::vector<std::string> mints;
  for (const auto& t : tokens) mints.push_back(t.mint);
  return mints;
}

// Scores fall by 1 from n + 1 to 2: for n = 3 they are 4, 3 and 2. T0 is therefore the best, and
// no token is dropped for a score of 0.
std::vector<records::TokenData> many(std::size_t n) {
  std::vector<records::TokenData> tokens;
  for (std::size_t i = 0; i < n; ++i) tokens.push_back(token("T" + std::to_string(i), 1.0 + double(n - i)));
  return tokens;
}

// The kept mints are listed in output order, so a case checks selection and ordering at once.
struct FilterCase {
  const char* name;
  std::vector<records::TokenData> tokens;
  nlohmann::json request;
  std::vector<std::string> kept;
};

TEST(ApplyRadarFilters, EdgeCases) {
  // NaN compares false with any number, so such a score is not above 0 and such a volume does not
  // reach min_volume. Ordering by total_volume puts it last, even for the token with the highest
  // score.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An age limit of 5 minutes is 300'000 ms, and an equal age is kept. With -1 the limit is
  // -60'000 ms: age 0 is too old, while B's age of -120'000 still passes. 153722867280913 minutes
  // times 60'000 goes just past the signed 64-bit maximum, so the product must stop there;
  // wrapping to a negative limit would drop the token. Limits with a fraction, as a text or above
  // the signed range are ignored, so even old tokens stay.
  const std::vector<FilterCase> cases = {
      {"scores not above 0 always dropped", {token("A", 0.0), token("B", -2.0), token("C", nan), token("D", 1.0)},
       R"({"filters": {"min_score": -10}})"_json, {"D"}},
      {"no request: best first", {token("A", 10.0), token("B", 30.0), token("C", 20.0)}, R"({})"_json,
       {"B", "C", "A"}},
      {"min_score keeps an equal score", {token("A", 50.0), token("B", 49.9)}, R"({"filters": {"min_score": 50}})"_json,
       {"A"}},
      {"min_score 50.5 drops 50.0", {token("A", 50.0), token("B", 51.0)}, R"({"filters": {"min_score": 50.5}})"_json,
       {"B"}},
      {"min_volume drops lower and NaN volumes", {token("A", 3.0, 10.0), token("B", 2.0, 9.0), token("C", 1.0, nan)},
       R"({"filters": {"min_volume": 10}})"_json, {"A"}},
      {"max_age 5 min keeps 300000 ms and drops 300001 ms",
       {token("A", 1.0, 1.0, 300'000), token("B", 2.0, 1.0, 300'001)}, R"({"filters": {"max_age_minutes": 5}})"_json,
       {"A"}},
      {"max_age written with a fraction is ignored", {token("A", 1.0, 1.0, 10'000'000)},
       R"({"filters": {"max_age_minutes": 5.0}})"_json, {"A"}},
      {"max_age as a text is ignored", {token("A", 1.0, 1.0, 10'000'000)},
       R"({"filters": {"max_age_minutes": "5"}})"_json, {"A"}},
      {"negative max_age drops even fresh tokens", {token("A", 1.0, 1.0, 0), token("B", 1.0, 1.0, -120'000)},
       R"({"filters": {"max_age_minutes": -1}})"_json, {"B"}},
      {"max_age past the 64-bit product saturates and keeps all",
       {token("A", 1.0, 1.0, std::numeric_limits<std::int64_t>::max() / 2)},
       R"({"filters": {"max_age_minutes": 153722867280913}})"_json, {"A"}},
      {"max_age above the signed range is ignored", {token("A", 1.0, 1.0, 10'000'000)},
       R"({"filters": {"max_age_minutes": 18446744073709551615}})"_json, {"A"}},
      {"filters as an array apply nothing", {token("A", 1.0)}, R"({"filters": [{"min_score": 90}]})"_json, {"A"}},
      {"filters as a number apply nothing", {token("A", 1.0)}, R"({"filters": 90})"_json, {"A"}},
      {"unknown sort_by orders by score", {token("A", 1.0, 9.0), token("B", 2.0, 1.0)}, R"({"sort_by": "volume"})"_json,
       {"B", "A"}},
      {"total_volume order, ties stable",
       {token("A", 1.0, 5.0), token("B", 3.0, 7.0), token("C", 2.0, 5.0), token("D", 4.0, nan)},
       R"({"sort_by": "total_volume"})"_json, {"B", "A", "C", "D"}},
      {"last_transaction order: newest first", {token("A", 3.0, 1.0, 500), token("B", 1.0, 1.0, 100)},
       R"({"sort_by": "last_transaction"})"_json, {"B", "A"}},
      {"score ties keep their order", {token("A", 5.0), token("B", 5.0), token("C", 6.0)}, R"({})"_json,
       {"C", "A", "B"}},
      {"limit 0 keeps none", many(3), R"({"limit": 0})"_json, {}},
  };
  for (const auto& c : cases) {
    const auto request = ujson::from_value<RadarSubscriptionRequest>(c.request);
    ASSERT_TRUE(request.ok()) << c.name << ": " << request.error();
    EXPECT_EQ(mints_of(apply_radar_filters(c.tokens, *request, fixed_now)), c.kept) << c.name;
  }
}

TEST(ApplyRadarFilters, LimitCutsTheOrderedList) {
  // Without a limit, 500 of the 700 tokens are kept. That is a default and not a ceiling: a limit
  // of 1000 returns all 700.
  const std::vector<std::pair<nlohmann::json, std::size_t>> cases = {
      {R"({"limit": 1000})"_json, 700}, {R"({})"_json, 500}, {R"({"limit": 1})"_json, 1}};
  for (const auto& [json_request, size] : cases) {
    const auto request = ujson::from_value<RadarSubscriptionRequest>(json_request);
    ASSERT_TRUE(request.ok());
    // No clock is passed, as these requests set no age limit and the time cannot change the
    // result.
    const auto kept = apply_radar_filters(many(700), *request);
    ASSERT_EQ(kept.size(), size) << json_request.dump();
    // T0 scores 701, the highest. Finding it in front even with limit 1 shows that the list is
    // ordered before it is cut.
    EXPECT_EQ(kept.front().mint, "T0") << "the best are kept";
  }
}

}  // namespace
}  // namespace quorvel::radar
