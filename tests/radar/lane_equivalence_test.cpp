/*
 * Replays recorded stream sessions through the client, once with one lane and once with eight, and
 * demands the same outcome for each token. A replay prepares a new database and the metadata that
 * the gate would have stored, runs one stream attempt to its end, and then gathers stored rows,
 * cached records and events by mint. The order among different tokens may vary with the lanes and
 * is not compared; the order within one token may not. The pool, the token cache and the emitter
 * are global, so each replay sets them up and clears them again.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cache/cache_services.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_cache.hpp"
#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "fakes/token_stream.hpp"
#include "radar/radar_transaction.hpp"
#include "record_value.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "stream/pool_stream_store.hpp"
#include "stream/screening.hpp"
#include "stream/stream_connection.hpp"
#include "stream/stream_message.hpp"

namespace quorvel::radar {
namespace {

using nlohmann::json;

// What one token's messages produced: its stored rows in order, its record
// and the events naming it, in order.
struct TokenOutcome {
  std::vector<std::string> rows;
  // The cached record as JSON text, or "none" when the token is not in the cache at the end.
  std::string record;
  std::vector<std::string> events;
};
using Outcomes = std::map<std::string, TokenOutcome>;

// Keeps each event under the mint its payload names; the others (the
// statistics) are about no one token.
class EventsByMint final : public events::EventEmitter {
 public:
  // Reports success for events that it leaves out too, so the sender behaves the same for both
  // kinds.
  runtime::Status emit(std::string_view event, const json& payload) const override {
    if (!payload.is_object() || !payload.contains("mint") || !payload["mint"].is_string()) return {};
    // Several lanes may emit at the same time. The lock also keeps each mint's list in the order
    // of arrival.
    std::lock_guard lock(mutex_);
    events_[payload["mint"].get<std::string>()].push_back(std::string(event) + " " + payload.dump());
    return {};
  }
  runtime::Status emit(std::string_view event, const events::JsonText& payload) const override {
    // With exceptions turned off, a text that can't be parsed gives a discarded value. That is no
    // object, so the overload above leaves it out.
    return emit(event, json::parse(payload.text, nullptr, false));
  }
  // Returns a copy made under the lock, which the caller may then move from.
  std::map<std::string, std::vector<std::string>> taken() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Both members are mutable because the interface declares emit as const, while recording changes
  // them.
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::vector<std::string>> events_;
};

// The gate's work is done before the replay: rows stored, mints marked.
class DoneGate final : public stream::NewTokenGate {
 public:
  // Does nothing, so a creation in the replay starts no metadata work whose timing could differ
  // between lane counts.
  void start(stream::metadata::NewToken) override {}
};

// A metadata row for every creation that passes screening, as the gate stores it.
std::vector<database::TokenMetadata> gate_rows(const fakes::StreamScript& script, std::int64_t now_ms) {
  std::vector<database::TokenMetadata> rows;
  for (const auto& step : script.steps) {
    if (step.kind != fakes::StreamStep::Kind::Text) continue;
    const json message = json::parse(step.data, nullptr, false);
    const auto kind = stream::message_kind(message);
    if (!kind || !stream::equals_ignoring_ascii_case(*kind, "create") || stream::security_rejection(message)) continue;
    const auto mint = stream::read_text(message, "mint");
    if (!mint) continue;
    database::TokenMetadata row;
    row.mint = *mint;
    // The size before the row is added serves as a running number: Token 0 with TK0, then Token 1
    // with TK1. Both replays thus get the same names.
    row.name = "Token " + std::to_string(rows.size());
    row.symbol = "TK" + std::to_string(rows.size());
    row.fetched_at = now_ms;
    row.dev_address = stream::read_text(message, "traderPublicKey");
    // A creation that names no supply gets one billion.
    row.total_supply = stream::read_number(message, "supply").value_or(1e9);
    row.dev_initial_buy = stream::read_number(message, "initialBuy");
    rows.push_back(std::move(row));
  }
  return rows;
}

// The latest time stamp of the script's messages, in milliseconds.
std::int64_t last_time_stamp(const fakes::StreamScript& script) {
  // The result can't fall below this start, which is also the answer for a script without a
  // readable trade.
  std::int64_t last = 1'700'000'000'000;
  for (const auto& step : script.steps) {
    const json message = json::parse(step.data, nullptr, false);
    auto record = stream::read_trade_record(message, last);
    // Steps that give no trade record are passed over. Taking the maximum allows for messages
    // whose stamps are out of order.
    if (record.ok()) last = std::max(last, record.value().timestamp_ms);
  }
  return last;
}

// Reads the table over a connection of its own and pairs each row with its mint, so the caller can
// sort the rows by token without parsing them again.
std::vector<std::pair<std::string, std::string>> stored_rows(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  // Ordering by rowid stands for the order of storing, which must hold within a token. Selecting
  // all columns brings a newly added one into the comparison by itself.
  SQLite::Statement query(db, "SELECT * FROM raw_transactions ORDER BY rowid");
  std::vector<std::pair<std::string, std::string>> rows;
  while (query.executeStep()) {
    json row = json::object();
    std::string mint;
    for (int i = 0; i < query.getColumnCount(); ++i) {
      const auto column = query.getColumn(i);
      const std::string name = query.getColumnName(i);
      if (name == "mint") mint = column.getString();
      // Each value keeps its SQLite type in the JSON, so null differs from 0 and the integer 1
      // from the float 1.0.
      if (column.isNull()) {
        row[name] = nullptr;
      } else if (column.isInteger()) {
        row[name] = column.getInt64();
      } else if (column.isFloat()) {
        row[name] = column.getDouble();
      } else {
        row[name] = column.getString();
      }
    }
    rows.emplace_back(mint, row.dump());
  }
  return rows;
}

// The real road (pool, token cache, radar) behind the real client, fed the
// committed fixture by the fake stream, with `lanes` lanes.
class LaneEquivalence : public ::testing::TestWithParam<const char*> {
 protected:
  // Loads the fixture named by the test parameter, below the source directory given in the
  // environment. If loading fails, the expectation marks the test as failed and an empty script is
  // used instead.
  fakes::StreamScript script() {
    const auto path = std::filesystem::path(std::getenv("QUORVEL_TEST_SOURCE_DIR")) / "fixtures/stream" / GetParam();
    auto loaded = fakes::load_stream_script(path);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    fakes::StreamScript script = loaded.ok() ? std::move(loaded).value() : fakes::StreamScript{};
    // Ends the connection once everything is sent; the attempt then ends
    // when every lane has run what it holds.
    script.steps.push_back(fakes::StreamStep::close("replayed"));
    return script;
  }

  // Runs the whole session once with the given number of lanes and returns what each token ended
  // with. The test fixture's runtime must be alive, as the steps here block on it.
  Outcomes replay(std::size_t lanes) {
    const fakes::StreamScript played = script();
    // Time is set two seconds after the script's last trade, the same for both lane counts. With a
    // running clock, ages and time stamps could differ between the replays for reasons unrelated
    // to lanes.
    runtime::ManualWallClock clock(last_time_stamp(played) + 2'000);
    const auto path = (std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) /
                       ("lanes-" + std::to_string(lanes) + "-" + GetParam() + ".db"))
                          .string();
    // Lane count and fixture name keep the replays' databases apart. A file left by an earlier run
    // would add its rows to the outcome, so it goes first.
    std::filesystem::remove(path);
    const auto rows = gate_rows(played, runtime::synced_now_ms());
    {
      // This block ends the direct connection before the pool opens the same file.
      auto db = database::Database::open(path);
      EXPECT_TRUE(db.ok());
      // ASSERT macros work just in functions that return void, so the helper expects and then
      // returns by hand. The empty result makes the test stop at its first assertion.
      if (!db.ok()) return {};
      EXPECT_TRUE(db.value().batch_insert_token_metadata(rows).ok());
    }
    auto created = database::DatabasePool::create(path);
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return {};
    database::DatabasePool pool = std::move(created).value();
    database::set_database_pool(pool);
    cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(pool));
    // Starts from an empty cache, so each record compared later was built from this replay's own
    // database.
    runtime::block_on(cache::clear_token_cache());
    auto events = std::make_shared<EventsByMint>();
    events::set_event_emitter(events);

    stream::metadata::MintSets sets;
    // Marks the mints as the gate would have done by now, because DoneGate marks nothing during
    // the replay.
    for (const auto& row : rows) runtime::block_on(sets.add_to_anti_spam_cache(row.mint));
    auto store = std::make_shared<stream::PoolStreamStore>(pool);
    auto services = std::make_shared<stream::StreamServices>();
    services->transactions = store;
    services->tokens = store;
    services->cache = std::make_shared<cache::StreamCacheInvalidation>();
    services->radar = std::make_shared<StreamRadar>();
    services->events = events;
    services->gate = std::make_shared<DoneGate>();
    // These are plain pointers into the local sets, which therefore have to outlive the client and
    // its attempt.
    services->anti_spam_cache = &sets.anti_spam_cache;
    services->metadata_mints = &sets.metadata_mints;
    services->console = [](const std::string&) {};

    fakes::FakeTokenStream stream({.ignore_timing = true});
    stream.set_script(played);
    stream::WebSocketStateCell state;
    stream::WebSocketClient client = stream::make_websocket_client(stream.url(), services);
    client.before_first_attempt = nullptr;
    client.state = &state;
    // The one setting of the client that differs between the two replays.
    client.lanes = lanes;
    const runtime::Status ended = runtime::block_on(stream::run_stream_attempt(client));
    // A script may end in a duplicate connection error, which still counts as a finished replay.
    // Other errors fail the test.
    EXPECT_TRUE(ended.ok() || ended.error().find("DUPLICATE_CONNECTION") != std::string::npos) << ended.error();

    Outcomes outcomes;
    for (auto& [mint, row] : stored_rows(path)) outcomes[mint].rows.push_back(std::move(row));
    // Indexing creates an entry when there is none, so a token that has events but no stored row
    // is compared too.
    for (auto& [mint, list] : events->taken()) outcomes[mint].events = std::move(list);
    for (auto& [mint, outcome] : outcomes) {
      const auto cached = runtime::block_on(cache::get_cached_token(mint));
      outcome.record = cached ? testing::record_value(*cached).dump() : "none";
    }
    // Clears the globals while the pool and the emitter made here still exist, and empties the
    // cache so that the next replay can't answer from these records.
    events::set_event_emitter(nullptr);
    runtime::block_on(cache::clear_token_cache());
    cache::set_pool_token_store_reads(nullptr);
    database::clear_database_pool();
    return outcomes;
  }

  runtime::ScopedRuntime runtime_;
};

// The replay with one lane is the reference, as it handles the messages one after another. With
// eight lanes tokens may overtake each other, but each must keep its own rows, record and events.
TEST_P(LaneEquivalence, EachTokenEndsAsInOneLane) {
  const Outcomes one = replay(1);
  const Outcomes many = replay(8);
  // Two empty outcomes would be equal, so a replay that produced nothing must not pass.
  ASSERT_FALSE(one.empty());
  std::size_t rows = 0;
  for (const auto& [mint, expected] : one) {
    SCOPED_TRACE(mint);
    // Has to stop the test here, as at() below would throw for an absent mint.
    ASSERT_TRUE(many.contains(mint));
    const TokenOutcome& actual = many.at(mint);
    EXPECT_EQ(actual.rows, expected.rows);
    EXPECT_EQ(actual.record, expected.record);
    EXPECT_EQ(actual.events, expected.events);
    rows += expected.rows.size();
  }
  // Each mint of one was found in many, so equal sizes mean that many holds no additional token.
  EXPECT_EQ(many.size(), one.size());
  // Events alone would also fill the outcomes. This makes sure that trades were really stored and
  // compared.
  EXPECT_GT(rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(CommittedFixtures, LaneEquivalence,
                         ::testing::Values("session_small.jsonl", "duplicate_close.jsonl", "startup_session.jsonl"),
                         [](const auto& info) {
                           // GoogleTest wants letters and digits in these names, so
                           // session_small.jsonl is cut at the dot to session_small, its
                           // underscore becomes a space, and the spaces are removed, which leaves
                           // sessionsmall.
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '_', ' ');
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace
}  // namespace quorvel::radar
