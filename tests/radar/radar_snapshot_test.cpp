/*
 * Runs subscribe_radar against a fixture database, the token cache and a recording emitter, and
 * compares the event sent, the answer returned and what the cache holds afterwards. A test seeds
 * metadata and a trade for a mint, may put a ready record in the cache, then subscribes. Seeded
 * records are named "Cached" and calculated ones "SYM token", so the name in the payload tells
 * which way a token came. The later tests cover requests that shape the list, a failed emission, a
 * broken database and requests that cannot be read.
 */
#include "radar/radar_snapshot.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/token_panel_fixture.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;
using RadarSnapshot = testing::TokenPanelTest;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// A cached record that lacks nothing, marked so that a recalculation shows.
records::TokenData complete_record(const std::string& mint, double score) {
  records::TokenData t;
  t.mint = mint;
  t.name = "Cached";
  t.comprehensive_score = score;
  // These four fields are the ones kIncomplete spoils one at a time. Each must hold a usable value
  // here, or the record meant as complete would be recalculated and lose its name.
  t.tx_velocity_per_minute = 2.0;
  t.age_formatted = "5m";
  t.holder_count = 12;
  t.top_10_holders_ratio = 0.3;
  return t;
}

// Pairs the mint a record is cached under with the change that makes the record incomplete.
struct Incomplete {
  const char* mint;
  std::function<void(records::TokenData&)> spoil;
};

// Each entry damages exactly one field, so a check that stops working fails under its own mint.
// Velocity and age have two entries because both forms count as missing: 0 and NaN, an empty text
// and "0s". NaN needs its own entry since it compares false with 0 in every ordering test.
const std::vector<Incomplete> kIncomplete = {
    {"NoVelo11", [](records::TokenData& t) { t.tx_velocity_per_minute = 0.0; }},
    {"NanVelo1", [](records::TokenData& t) { t.tx_velocity_per_minute = std::numeric_limits<double>::quiet_NaN(); }},
    {"NoAge111", [](records::TokenData& t) { t.age_formatted = ""; }},
    {"ZeroAge1", [](records::TokenData& t) { t.age_formatted = "0s"; }},
    {"NoHolder", [](records::TokenData& t) { t.holder_count = 0; }},
    {"NoTopTen", [](records::TokenData& t) { t.top_10_holders_ratio.reset(); }},
};

// Expects a single cache-data event sent as ready-made text and returns it parsed. ASSERT macros
// cannot be used in a function that returns a value, hence the explicit return before sent[0] when
// nothing was sent.
json sent_payload(const ::quorvel::testing::RecordingEmitter& events) {
  const auto sent = events.sent();
  EXPECT_EQ(::quorvel::testing::event_names(sent), (std::vector<std::string>{"cache-data"}));
  if (sent.empty()) return json();
  EXPECT_TRUE(sent[0].is_text);
  return json::parse(sent[0].text);
}

// A name that is null or not a text becomes an empty string, where get would throw. The token
// itself must be an object with that key, as a const lookup inserts nothing.
std::string name_of(const json& token) { return token["name"].is_string() ? token["name"].get<std::string>() : ""; }

TEST_F(RadarSnapshot, IncompleteRecordsAreRecalculatedAndStoredCompleteOnesKept) {
  // One mint for each outcome: cached and complete, cached with score 0, new and calculable, new
  // and failing, cached but incomplete and failing.
  const std::vector<std::string> live = {"Complete", "ZeroScor", "NewToken", "NewBad11", "FixBad11"};
  for (const auto& mint : live) add_metadata(mint, now_ - 1'000);
  for (const auto& c : kIncomplete) add_metadata(c.mint, now_ - 1'000);
  for (const auto& mint : live) add_trade(mint, 60'000);
  for (const auto& c : kIncomplete) add_trade(c.mint, 60'000);
  runtime::block_on(cache::insert_cached_token("Complete", complete_record("Complete", 90.0)));
  runtime::block_on(cache::insert_cached_token("ZeroScor", complete_record("ZeroScor", 0.0)));
  for (const auto& c : kIncomplete) {
    records::TokenData t = complete_record(c.mint, 95.0);
    // Only this field differs from a complete record, so nothing else can set off the
    // recalculation.
    c.spoil(t);
    runtime::block_on(cache::insert_cached_token(c.mint, t));
  }
  records::TokenData fix_bad = complete_record("FixBad11", 80.0);
  fix_bad.holder_count = 0;
  runtime::block_on(cache::insert_cached_token("FixBad11", fix_bad));
  // Calculation fails for these two mints. FixBad11 has a cached record to fall back on, NewBad11
  // has none and so must be left out.
  failing_mints_->insert("NewBad11");
  failing_mints_->insert("FixBad11");

  ::quorvel::testing::LogCapture logs;
  const auto answer = runtime::block_on(subscribe_radar({}, events_));
  ASSERT_TRUE(answer.ok()) << answer.error();
  const json payload = sent_payload(*events_);
  const json& tokens = payload["tokens"];

  std::map<std::string, json> by_mint;
  // Indexed by mint so that the checks below do not depend on list order. Absent mints are tested
  // with contains, because operator[] on the map would insert them.
  for (const auto& token : tokens) by_mint[token["mint"]] = token;
  EXPECT_EQ(name_of(by_mint["Complete"]), "Cached");
  EXPECT_EQ(by_mint["Complete"]["comprehensive_score"], 90.0);
  EXPECT_FALSE(by_mint.contains("ZeroScor")) << "a score of 0 is never sent";
  EXPECT_FALSE(by_mint.contains("NewBad11")) << "uncached and not calculable";
  EXPECT_EQ(name_of(by_mint["FixBad11"]), "Cached") << "sent as cached when it cannot be recalculated";
  EXPECT_EQ(name_of(by_mint["NewToken"]), "SYM token");
  EXPECT_TRUE(is_cached("NewToken"));
  for (const auto& c : kIncomplete) {
    ASSERT_TRUE(by_mint.contains(c.mint)) << c.mint;
    EXPECT_EQ(name_of(by_mint[c.mint]), "SYM token") << c.mint;
    // Reads the cache itself: the new record must have replaced the spoiled one, or the next
    // subscription would find the same gap again.
    const auto cached = runtime::block_on(cache::get_cached_token(c.mint));
    ASSERT_TRUE(cached) << c.mint;
    EXPECT_EQ(cached->name, "SYM token") << c.mint << " stored again";
    EXPECT_TRUE(logs.contains(std::string("🔄 [CACHE-FIX] Recalculating token ") + c.mint + " - missing critical data"));
    EXPECT_TRUE(logs.contains(std::string("✅ [CACHE-FIX] Token ") + c.mint + " recalculated - Score: "));
  }
  EXPECT_TRUE(logs.contains("✅ [CACHE-NEW] Token NewToken calculated - Score: "));
  EXPECT_TRUE(logs.contains("❌ [CACHE-NEW] Failed to calculate token NewBad11: Failed to fetch transactions: database is locked"));
  EXPECT_TRUE(
      logs.contains("❌ [CACHE-FIX] Failed to recalculate token FixBad11: Failed to fetch transactions: database is locked"));
  // The kept name alone would not rule out a recalculation that failed and fell back to the cached
  // record, as happens for FixBad11.
  EXPECT_FALSE(logs.contains("Recalculating token Complete"));

  // Starts at 1 so that i - 1 is a valid index; equal scores may stand side by side.
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    EXPECT_GE(tokens[i - 1]["comprehensive_score"].get<double>(), tokens[i]["comprehensive_score"].get<double>());
  }
  // The first number counts what was sent, the second what is cached. They need not agree, since a
  // cached record with score 0 is not sent.
  EXPECT_EQ(answer.value()["tokens_count"], tokens.size());
  EXPECT_EQ(answer.value()["cache_entries"], runtime::block_on(cache::get_token_cache_stats())["entry_count"]);
}

TEST_F(RadarSnapshot, PayloadAndAnswerForms) {
  add_metadata("Complete", now_ - 1'000);
  add_trade("Complete", 60'000);
  runtime::block_on(cache::insert_cached_token("Complete", complete_record("Complete", 90.0)));
  const auto answer = runtime::block_on(subscribe_radar({}, events_));
  ASSERT_TRUE(answer.ok()) << answer.error();

  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 1u);
  // The raw text is compared because parsing into json sorts the keys and would hide their order.
  // With position 0, rfind matches only at the start, so a result of 0 means the text has this
  // prefix.
  EXPECT_EQ(sent[0].text.rfind(R"({"action":"radar_initial_data","cache_stats":{"cache_type":"sharded_ttl_cache",)", 0),
            0u)
      << sent[0].text;
  EXPECT_NE(sent[0].text.find(R"(,"source":"token_cache","timestamp":)"), std::string::npos);
  // Sorted keys would put comprehensive_score ahead of mint, so this match shows that the record
  // was not written through a sorting json object.
  EXPECT_NE(sent[0].text.find(R"(,"tokens":[{"mint":"Complete","transaction_count":)"), std::string::npos)
      << "records keep their declared order";
  const json payload = json::parse(sent[0].text);
  // Pins the number of fields in a sent record; adding or removing one means changing this count
  // as well.
  EXPECT_EQ(payload["tokens"][0].size(), 70u);
  EXPECT_EQ(payload["cache_stats"]["entry_count"], 1);

  const json& result = answer.value();
  EXPECT_EQ(result["status"], "subscribed");
  EXPECT_EQ(result["tokens_count"], 1);
  EXPECT_EQ(result["cache_type"], cache::kTokenCacheType);
  EXPECT_EQ(result["cache_entries"], 1);
  EXPECT_TRUE(result["timestamp"].is_number_integer());
  // The five keys are those checked above, so an additional one fails here.
  EXPECT_EQ(result.size(), 5u);
}

TEST_F(RadarSnapshot, RequestShapesTheListAndAnEmptyDatabaseSendsNone) {
  EXPECT_TRUE(runtime::block_on(subscribe_radar({}, events_)).ok());
  EXPECT_EQ(sent_payload(*events_)["tokens"], json::array());

  add_metadata("Complete", now_ - 1'000);
  add_trade("Complete", 60'000);
  runtime::block_on(cache::insert_cached_token("Complete", complete_record("Complete", 90.0)));
  struct Case {
    RadarSubscriptionRequest request;
    std::size_t sent;
  };
  // The cached score is 90. Limit 0 empties the list; filters wrapped in an array have no effect
  // and an unknown sort_by is accepted, so the token is sent; the same min_score of 99 as an
  // object drops it.
  const std::vector<Case> cases = {
      {{std::nullopt, std::nullopt, 0}, 0},
      {{json::array({json{{"min_score", 99}}}), std::string("nonsense"), std::nullopt}, 1},
      {{json{{"min_score", 99}}, std::nullopt, std::nullopt}, 0},
  };
  for (const auto& c : cases) {
    // A new emitter for each case, since sent_payload expects exactly one event in the recorder.
    auto events = std::make_shared<::quorvel::testing::RecordingEmitter>();
    const auto answer = runtime::block_on(subscribe_radar(c.request, events));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(sent_payload(*events)["tokens"].size(), c.sent);
    EXPECT_EQ(answer.value()["tokens_count"], c.sent);
  }
}

TEST_F(RadarSnapshot, AFailedEmissionKeepsWhatWasCached) {
  add_metadata("NewToken", now_ - 1'000);
  add_trade("NewToken", 60'000);
  // Emission comes after the token has been calculated and cached. Its failure decides the answer
  // but does not undo the cache entry.
  events_->fail_with("bridge closed");
  const auto answer = runtime::block_on(subscribe_radar({}, events_));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Failed to emit data: bridge closed");
  EXPECT_TRUE(is_cached("NewToken"));
}

TEST_F(RadarSnapshot, FailuresBeforeTheListEmitNothing) {
  // The pool still exists at this point, so the failure comes from a query. Once the pool is
  // cleared too, its own error is the one answered, which shows that the pool is looked up before
  // the query runs.
  sql("DROP TABLE raw_transactions");
  const auto broken = runtime::block_on(subscribe_radar({}, events_));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("Database error: ", 0), 0u) << broken.error();
  database::clear_database_pool();
  const auto without_pool = runtime::block_on(subscribe_radar({}, events_));
  EXPECT_EQ(without_pool.error(), "Database pool not available");
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(RadarSnapshot, ARequestOfTheWrongShapeIsRefusedBeforeTheBody) {
  const std::string prefix = "invalid args `request` for command `subscribe_radar`: ";
  EXPECT_EQ(call("subscribe_radar"), err(prefix + "command subscribe_radar missing required key request"));
  // Three ways to miss the expected shape: a number for a text, a negative number for an unsigned
  // one, and a bare text for the whole request. Only the prefix is compared here; the reader's
  // exact texts have their own test beside the request type.
  for (const json& request : {json{{"sort_by", 5}}, json{{"limit", -1}}, json("all")}) {
    const json answer = call("subscribe_radar", {{"request", request}});
    ASSERT_TRUE(answer.contains("err")) << request;
    EXPECT_EQ(answer["err"].get<std::string>().rfind(prefix, 0), 0u) << answer;
  }
}

}  // namespace
}  // namespace quorvel::radar
