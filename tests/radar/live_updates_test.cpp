/*
 * Runs passes of the live update against a test database and checks what each leaves in the token
 * cache, in the tables and in two recording emitters. A test seeds trades, metadata and cache
 * entries, lets a pass run to its end, then compares the events in the order they were sent. The
 * emitter handed to the pass collects the events it sends itself, while the process-wide one
 * collects the second removal notices and the clean-up's follow-up. Two tests start the pass as a
 * task instead, so that they can act while it is held midway. The last test calls the bulk removal
 * notice directly, without a pass.
 */
#include "radar/live_updates.hpp"

#include <gtest/gtest.h>

#include "cache/token_cache.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"
#include "support/operation_channels.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::radar {
namespace {

using ::quorvel::testing::event_names;
using ::quorvel::testing::RecordingEmitter;

// The pass's own emitter (`app`) apart from the process-wide one, which the
// pool's follow-up work also sends through.
class LiveUpdates : public testing::RadarPoolTest {
 protected:
  // The emitter and the pool are process-wide, so the emitter is set once the base fixture stands
  // and taken out before that fixture goes. Left in place, it would carry this test's recorder
  // into the next one.
  void SetUp() override {
    RadarPoolTest::SetUp();
    events::set_event_emitter(process_);
  }
  void TearDown() override {
    events::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }
  // A cached token whose only trade is `age_ms` old.
  void cached_token(const std::string& mint, double score, std::int64_t age_ms) {
    // The age goes on the trade alone; the metadata gets the same recent time for a live and a
    // stale token. What tells the two apart in these tests is therefore the trade.
    add_metadata(mint, now_ - 1'000);
    add_trade(mint, age_ms);
    cache_token(mint, score);
  }
  runtime::Status pass() { return runtime::block_on(process_live_updates(app_)); }
  // Finds the notices by reason among the events of the process-wide emitter. The event name is
  // compared first because parse throws on text that is not JSON, and other events, such as the
  // statistics, also arrive there.
  std::vector<RecordingEmitter::Sent> removals(const std::string& reason) const {
    std::vector<RecordingEmitter::Sent> found;
    for (const auto& s : process_->sent()) {
      if (s.event == "cache-token-removed" && nlohmann::json::parse(s.text)["reason"] == reason) found.push_back(s);
    }
    return found;
  }
  std::int64_t rows_of(const std::string& mint) {
    return count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + mint + "'");
  }

  // 25 * 3'600'000 = 90'000'000 ms, one hour past the day within which a trade keeps a token live.
  static constexpr std::int64_t kDayAndAnHour = 25LL * 3'600'000;
  std::shared_ptr<RecordingEmitter> app_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<RecordingEmitter> process_ = std::make_shared<RecordingEmitter>();
};

TEST_F(LiveUpdates, WhenCacheAndLiveListAgreeNothingIsSentOrWritten) {
  cached_token("LiveMint1", 40.0, 60'000);
  ASSERT_TRUE(pass().ok());
  EXPECT_TRUE(app_->sent().empty());
  EXPECT_TRUE(process_->sent().empty());
  EXPECT_EQ(rows_of("LiveMint1"), 1);
  // The score is still the 40.0 put in by the test, so the pass has not overwritten the entry of a
  // token that was already cached.
  EXPECT_EQ(runtime::block_on(cache::get_cached_token("LiveMint1"))->comprehensive_score, 40.0);
}

TEST_F(LiveUpdates, AMintNoLongerLiveIsRemovedTwicePurgedAndTheListPushed) {
  cached_token("LiveMint1", 40.0, 60'000);
  cached_token("GoneMint1", 30.0, kDayAndAnHour);
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());

  const auto sent = app_->sent();
  // The order is part of the contract: first the removal, then the list without the removed token,
  // then the counts. The indices 0 to 2 used below rely on it, hence the assertion that ends the
  // test.
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"cache-token-removed", "cache-tokens-updated", "database-stats-update"}));
  // The recorder keeps an event either as text or as a JSON value, so both forms are brought to
  // one before the fields are read.
  const auto orphan = nlohmann::json::parse(sent[0].is_text ? sent[0].text : sent[0].value.dump());
  EXPECT_EQ(orphan["mint"], "GoneMint1");
  EXPECT_EQ(orphan["reason"], "orphaned_cache_entry_cleanup");
  // The same mint is announced a second time through the process-wide emitter, under another
  // reason. Looking for the reason keeps this notice apart from the one the clean-up sends.
  EXPECT_EQ(removals("process_live_updates_removed").size(), 1u);

  const auto updated = sent[1].payload();
  std::vector<std::string> keys;
  // A nlohmann::json object iterates its keys in sorted order, so the expected list is
  // alphabetical and does not show the order in which the pass filled the object. Comparing the
  // whole list also catches an added key.
  for (const auto& [key, value] : updated.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "count", "source", "timestamp", "tokens", "updated_count",
                                            "updated_mints"}));
  EXPECT_EQ(updated["action"], "tokens_updated");
  EXPECT_EQ(updated["count"], 1);
  EXPECT_EQ(updated["source"], kLiveUpdateSource);
  // The two counts differ in meaning: count is the length of the token list, here 1 for LiveMint1,
  // while updated_count covers the newly added mints, here none.
  EXPECT_EQ(updated["updated_count"], 0);
  EXPECT_EQ(updated["updated_mints"], nlohmann::json::array());
  ASSERT_EQ(updated["tokens"].size(), 1u);
  EXPECT_EQ(updated["tokens"][0]["mint"], "LiveMint1");
  EXPECT_EQ(updated["tokens"][0].size(), 66u);
  EXPECT_TRUE(updated["timestamp"].is_number_integer());

  // Two tokens with one trade each were stored, yet the counts say 1 and 1. The statistics are
  // thus read after the purge; taken earlier they would still include GoneMint1.
  const auto& stats = sent[2].value;
  EXPECT_EQ(stats["source"], "live_update_sync");
  EXPECT_EQ(stats["cache_tokens"], 1);
  EXPECT_EQ(stats["tokens"], 1) << "the gone token's metadata is deleted";
  EXPECT_EQ(stats["transactions"], 1);
  EXPECT_EQ(rows_of("GoneMint1"), 0);
  EXPECT_FALSE(is_cached("GoneMint1"));
  EXPECT_TRUE(logs.contains("🧹 [CACHE-CLEANUP] Found 1 orphaned cache entries not in DB, removing..."));
  EXPECT_TRUE(logs.contains("✅ [CACHE-CLEANUP] Removed 1 orphaned cache entries"));
  // The log line cuts the mint to its first eight characters, so GoneMint1 appears as GoneMint.
  EXPECT_TRUE(logs.contains("📡 Emitted cache-token-removed for GoneMint"));
  EXPECT_TRUE(logs.contains("✅ [LIVE-UPDATE] Cache update emitted successfully with 1 tokens"));
  EXPECT_TRUE(logs.contains("✅ [DB-SYNC] DB stats emitted: 1 tokens, 1 transactions"));
}

// The removed tokens go through one clean-up, whose follow-up (one
// statistics pass, then its own removal notices) comes once for them all.
TEST_F(LiveUpdates, SeveralMintsNoLongerLiveArePurgedInOneCleanup) {
  cached_token("LiveMint1", 40.0, 60'000);
  const std::vector<std::string> gone = {"GoneMint1", "GoneMint2", "GoneMint3"};
  for (const auto& mint : gone) cached_token(mint, 30.0, kDayAndAnHour);
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());

  EXPECT_EQ(removals("process_live_updates_removed").size(), gone.size());
  for (const auto& mint : gone) {
    EXPECT_EQ(rows_of(mint), 0) << mint;
    EXPECT_FALSE(is_cached(mint)) << mint;
    EXPECT_TRUE(logs.contains("📡 Emitted cache-token-removed for " + mint.substr(0, 8))) << mint;
  }
  EXPECT_EQ(rows_of("LiveMint1"), 1);
  // The clean-up logs its safety check once per run, so one line for three mints shows that they
  // were handed over together and not one by one.
  EXPECT_EQ(logs.count("[DB-CLEANUP-MINT] 🔒 Safety check"), 1u);
  // The follow-up may arrive after the pass has returned, so the test waits for the number of
  // events: 2 * 3 notices + 1 statistics event = 7.
  EXPECT_EQ(process_->wait_for(2 * gone.size() + 1).size(), 2 * gone.size() + 1)
      << "each mint's two notices and one statistics event";
  EXPECT_EQ(removals("cleanup_by_mint_list").size(), gone.size());
  // The three orphan notices take the indices 0 to 2 of the pass's emitter, which puts the list at
  // index 3.
  const auto updated = app_->sent()[3].payload();
  EXPECT_EQ(updated["count"], 1);
}

TEST_F(LiveUpdates, ANewLiveTokenIsScoredCachedAndNamed) {
  cached_token("LiveMint1", 40.0, 60'000);
  add_metadata("NewMint11", now_ - 500);
  add_trade("NewMint11", 10'000, 4.0);
  add_metadata("BadMint11", now_ - 400);
  add_trade("BadMint11", 10'000);
  // Reading the transactions of a mint in this set fails. BadMint11 is live like NewMint11, so the
  // test shows that one failed scoring neither ends the pass nor holds back the other token.
  failing_mints_->insert("BadMint11");
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());
  const auto sent = app_->sent();
  ASSERT_EQ(event_names(sent), (std::vector<std::string>{"cache-tokens-updated", "database-stats-update"}));
  EXPECT_EQ(sent[0].payload()["updated_mints"], nlohmann::json::array({"NewMint11"}));
  EXPECT_EQ(sent[0].payload()["updated_count"], 1);
  // LiveMint1 was cached before and NewMint11 joins it, which makes 2 tokens in the list but only
  // 1 updated mint. BadMint11 is in neither number.
  EXPECT_EQ(sent[0].payload()["count"], 2);
  EXPECT_TRUE(is_cached("NewMint11"));
  EXPECT_FALSE(is_cached("BadMint11"));
  EXPECT_TRUE(logs.contains("❌ Failed to add new token BadMint1: Failed to fetch transactions: database is locked"));
}

TEST_F(LiveUpdates, QuietOutcomes) {
  // A live token that cannot be scored is only a warning.
  add_metadata("BadMint11", now_ - 400);
  add_trade("BadMint11", 10'000);
  failing_mints_->insert("BadMint11");
  ASSERT_TRUE(pass().ok());
  EXPECT_TRUE(app_->sent().empty());

  // Removals that empty the cache, with nothing added, send no list.
  cached_token("GoneMint1", 30.0, kDayAndAnHour);
  // BadMint11 still cannot be scored, so once GoneMint1 is removed the cache is empty. The
  // recorder was empty after the first pass, so the single event below belongs to this one; the
  // statistics are left out along with the list.
  ASSERT_TRUE(pass().ok());
  EXPECT_EQ(event_names(app_->sent()), (std::vector<std::string>{"cache-token-removed"}));
  EXPECT_EQ(rows_of("GoneMint1"), 0);
}

TEST_F(LiveUpdates, AFailedListPushSkipsTheStatistics) {
  cached_token("LiveMint1", 40.0, 60'000);
  cached_token("GoneMint1", 30.0, kDayAndAnHour);
  app_->fail_event("cache-tokens-updated", "window gone");
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());
  // The recorder also keeps the attempt that was made to fail, which is why the list's name
  // appears here. The missing third name is the point: no counts are sent after a failed list,
  // although the pass itself still succeeds.
  EXPECT_EQ(event_names(app_->sent()), (std::vector<std::string>{"cache-token-removed", "cache-tokens-updated"}));
  EXPECT_TRUE(logs.contains("❌ [LIVE-UPDATE] Failed to emit cache update: window gone"));
}

TEST_F(LiveUpdates, WithoutAProcessEmitterTheSecondNoticeIsSkippedButThePurgeRuns) {
  events::set_event_emitter(nullptr);
  cached_token("LiveMint1", 40.0, 60'000);
  cached_token("GoneMint1", 30.0, kDayAndAnHour);
  ASSERT_TRUE(pass().ok());
  EXPECT_TRUE(process_->sent().empty());
  EXPECT_EQ(rows_of("GoneMint1"), 0);
  // The orphan notice, the list and the statistics go through the emitter given to the pass and do
  // not depend on the process-wide one.
  EXPECT_EQ(event_names(app_->sent()).size(), 3u);
}

// An empty live list counts as a valid answer and not as a failed read: every cached token is then
// an orphan and is purged, metadata included.
TEST_F(LiveUpdates, NoLiveTokenAtAllEmptiesTheCache) {
  cached_token("GoneMint1", 30.0, kDayAndAnHour);
  cached_token("GoneMint2", 20.0, kDayAndAnHour);
  ASSERT_TRUE(pass().ok());
  EXPECT_FALSE(is_cached("GoneMint1"));
  EXPECT_FALSE(is_cached("GoneMint2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 0);
}

TEST_F(LiveUpdates, ATokenWithAnOpenOrPartialTradeStaysInTheCacheAndDatabase) {
  cached_token("LiveMint1", 40.0, 60'000);
  cached_token("OpenMint1", 30.0, kDayAndAnHour);
  cached_token("PartMint1", 20.0, kDayAndAnHour);
  cached_token("GoneMint1", 10.0, kDayAndAnHour);
  // Both statuses protect a token, 'partial' as well as 'open'. The open_date of 1 lies far in the
  // past and does not weaken that protection.
  sql("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status) VALUES "
      "('t-open', 'OpenMint1', 'S', 'N', 1.0, 0.001, 1, 'open'), "
      "('t-part', 'PartMint1', 'S', 'N', 1.0, 0.001, 1, 'partial')");
  ASSERT_TRUE(pass().ok());

  // Protection has to hold in three places: the cache entry, the stored trades and the metadata.
  // Sparing only the cache entry would leave a held position without its data.
  for (const std::string mint : {"OpenMint1", "PartMint1"}) {
    EXPECT_TRUE(is_cached(mint)) << mint;
    EXPECT_EQ(rows_of(mint), 1) << mint;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = '" + mint + "'"), 1) << mint;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE id = 't-open' AND status = 'open'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE id = 't-part' AND status = 'partial'"), 1);
  EXPECT_FALSE(is_cached("GoneMint1"));
  const auto removed = removals("process_live_updates_removed");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(removed[0].text)["mint"], "GoneMint1");
}

// A trade opened on a token about to be removed while the pass scores a new
// one keeps the token: the trades are read after the scoring.
TEST_F(LiveUpdates, ATradeOpenedWhileNewTokensAreScoredKeepsItsToken) {
  cached_token("GoneMint1", 10.0, kDayAndAnHour);
  add_metadata("NewMint11", now_ - 500);
  add_trade("NewMint11", 10'000);
  // The hold is armed before the pass starts, or the read could slip by. It stops the pass while
  // it scores NewMint11, when GoneMint1 already has no recent trade but its open trades have not
  // been looked up yet.
  read_hold_->arm("NewMint11", testing::ReadHold::Read::StoredTrades);
  auto running = runtime::spawn(process_live_updates(app_));
  read_hold_->wait_until_held();
  sql("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status) VALUES "
      "('t-open', 'GoneMint1', 'S', 'N', 1.0, 0.001, 1, 'open')");
  read_hold_->release();
  // The join has two layers: the outer result says whether the task ended normally, the inner one
  // is the status of the pass.
  const auto ended = runtime::block_on(running.join());
  ASSERT_TRUE(ended.ok() && ended.value().ok());

  EXPECT_TRUE(is_cached("GoneMint1"));
  EXPECT_TRUE(is_cached("NewMint11"));
  EXPECT_EQ(rows_of("GoneMint1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trades WHERE id = 't-open' AND status = 'open'"), 1);
  EXPECT_TRUE(removals("process_live_updates_removed").empty());
  // NewMint11 was added, so the list and the counts still go out, with no removal notice before
  // them.
  EXPECT_EQ(event_names(app_->sent()), (std::vector<std::string>{"cache-tokens-updated", "database-stats-update"}));
}

// A token is cached once its creation is stored; the pass that follows sees
// it live whatever happened to the mint before, and a token with a stored
// trade of the day stays while its metadata is still being fetched. Only the
// token without a trade for 25 hours goes.
TEST_F(LiveUpdates, OnlyATokenWithoutATradeForADayIsAnOrphan) {
  cached_token("TwiceMint", 40.0, 90'000);
  // A second metadata row for a mint that already has one. The insert succeeds and the later name
  // is the one found at the end of the test.
  database::TokenMetadata again{.mint = "TwiceMint", .name = "Twice again", .symbol = "TWO"};
  again.uri = "https://example.invalid/again.json";
  again.fetched_at = now_;
  ASSERT_TRUE(runtime::block_on(pool_->insert_token_metadata(again)).ok());
  add_trade("TwiceMint", 1'000, 1.0, "create");
  // This token has a trade and a cache entry but no metadata row, as while its metadata is still
  // being fetched. The trade alone must keep it live.
  add_trade("FetchingM", 5'000, 1.0, "create");
  cache_token("FetchingM", 30.0);
  cached_token("StaleMint", 20.0, kDayAndAnHour);
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());

  struct Kept {
    const char* mint;
    bool cached;
    std::int64_t trades;
  };
  // TwiceMint keeps both its trades, the one 90 s old and the new creation; FetchingM keeps its
  // only one; StaleMint loses its cache entry and its trade.
  for (const Kept& k : {Kept{"TwiceMint", true, 2}, Kept{"FetchingM", true, 1}, Kept{"StaleMint", false, 0}}) {
    EXPECT_EQ(is_cached(k.mint), k.cached) << k.mint;
    EXPECT_EQ(rows_of(k.mint), k.trades) << k.mint;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'TwiceMint' AND name = 'Twice again'"), 1);
  EXPECT_TRUE(logs.contains("🧹 [CACHE-CLEANUP] Found 1 orphaned cache entries not in DB, removing..."));
  const auto removed = removals("process_live_updates_removed");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(removed[0].text)["mint"], "StaleMint");
}

// The creation of a cached token still waits in the writer's queue when the
// pass starts: the pass reads after it, so the token is live.
TEST_F(LiveUpdates, ATokenWhoseCreationIsQueuedBehindThePassIsLive) {
  // The replacement pool sends its writes through the held writer but reads through the original
  // channel. Writes can so be queued without reaching the tables, while reads go on as usual.
  database::testing::HeldWriter writer(pool_->write_tx());
  database::set_database_pool(database::DatabasePool(writer.sender(), pool_->read_tx()));
  const auto held = database::get_global_database_pool();
  cache_token("QueuedMint", 30.0);
  database::TokenMetadata row{.mint = "QueuedMint", .name = "Queued token", .symbol = "QUE"};
  row.uri = "https://example.invalid/queued.json";
  row.fetched_at = now_;
  database::RawTransaction creation{.signature = "QueuedCreation", .mint = "QueuedMint", .tx_type = "create"};
  creation.sol_amount = 1.0;
  creation.price = 0.00003;
  creation.timestamp = now_;
  auto stored_row = runtime::spawn(held->insert_token_metadata(row));
  auto stored_creation = runtime::spawn(held->insert_raw_transaction(creation));
  // Both writes must be in the queue before the pass starts. Otherwise the pass could get ahead of
  // them and the order under test would not exist.
  ASSERT_TRUE(writer.wait_until_sent(2, std::chrono::seconds(10)));
  ::quorvel::testing::LogCapture logs;
  auto running = runtime::spawn(process_live_updates(app_));
  // The third message comes from the pass itself, queued behind the two writes. The result is only
  // stored here, because a failed assertion at this point would leave before the writer is
  // released and the pool restored.
  const bool waited = writer.wait_until_sent(3, std::chrono::seconds(10));
  writer.release();
  const auto ended = runtime::block_on(running.join());
  // The usual pool is put back before the assertions that can end the test, so that the global
  // pool does not keep pointing at a writer local to this test.
  database::set_database_pool(*pool_);
  EXPECT_TRUE(waited) << "the pass read without waiting for the queued writes";
  ASSERT_TRUE(ended.ok() && ended.value().ok());
  // Joining both inserts confirms that the writes really succeeded; without that, the checks on
  // the stored rows would be hard to interpret.
  for (auto* stored : {&stored_row, &stored_creation}) {
    const auto written = runtime::block_on(stored->join());
    ASSERT_TRUE(written.ok() && written.value().ok());
  }

  EXPECT_TRUE(is_cached("QueuedMint"));
  EXPECT_EQ(rows_of("QueuedMint"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'QueuedMint'"), 1);
  EXPECT_FALSE(logs.contains("[CACHE-CLEANUP]"));
  EXPECT_FALSE(logs.contains("[CACHE-SYNC]"));
  EXPECT_TRUE(app_->sent().empty());
  EXPECT_TRUE(removals("process_live_updates_removed").empty());
}

TEST_F(LiveUpdates, TradesThatCannotBeReadKeepEveryToken) {
  cached_token("GoneMint1", 10.0, kDayAndAnHour);
  cached_token("GoneMint2", 20.0, kDayAndAnHour);
  // Without the table, the check for open trades fails. The pass cannot tell which of the two
  // tokens is held, so it keeps both, sends nothing and still returns success.
  sql("DROP TABLE trades");
  ::quorvel::testing::LogCapture logs;
  ASSERT_TRUE(pass().ok());
  for (const std::string mint : {"GoneMint1", "GoneMint2"}) {
    EXPECT_TRUE(is_cached(mint)) << mint;
    EXPECT_EQ(rows_of(mint), 1) << mint;
  }
  EXPECT_TRUE(app_->sent().empty());
  EXPECT_TRUE(process_->sent().empty());
  EXPECT_TRUE(logs.contains("⚠️ [LIVE-UPDATE] Failed to check open trades - SKIPPING 2 removed tokens for safety: "));
}

TEST_F(LiveUpdates, FailuresOfThePass) {
  sql("DROP TABLE tokens_metadata");
  const runtime::Status broken = pass();
  ASSERT_FALSE(broken.ok());
  // With a start position of 0, rfind can match only at the beginning, so this tests the prefix
  // and leaves the database's own wording open.
  EXPECT_EQ(broken.error().rfind("Failed to get all tokens: ", 0), 0u) << broken.error();
  database::clear_database_pool();
  EXPECT_EQ(pass().error(), "Database pool not available");
}

TEST_F(LiveUpdates, TheRemovalNoticeNamesEveryMintGiven) {
  add_trade("MintA", 1'000);
  cache_token("MintA", 10.0);
  // The result counts the mints as given: the repeated MintA and the uncached MintB both count,
  // which makes 3. One event carries them all, in the order given and with the repetition.
  EXPECT_EQ(runtime::block_on(emit_cache_tokens_removed({"MintA", "MintB", "MintA"})), 3u);
  EXPECT_FALSE(is_cached("MintA"));
  const auto sent = process_->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "cache-tokens-removed");
  EXPECT_EQ(sent[0].value["action"], "tokens_removed");
  EXPECT_EQ(sent[0].value["count"], 3);
  EXPECT_EQ(sent[0].value["mints"], nlohmann::json::array({"MintA", "MintB", "MintA"}));
  EXPECT_EQ(sent[0].value["source"], kCacheRemovalSource);

  // An empty list returns 0 and sends no event. The last check of the test confirms this, as it
  // still finds only the first event.
  EXPECT_EQ(runtime::block_on(emit_cache_tokens_removed({})), 0u);
  events::set_event_emitter(nullptr);
  cache_token("MintA", 10.0);
  // Without an emitter the mint is still dropped from the cache and counted; only the event is
  // missing.
  EXPECT_EQ(runtime::block_on(emit_cache_tokens_removed({"MintA"})), 1u);
  EXPECT_FALSE(is_cached("MintA"));
  EXPECT_EQ(process_->sent().size(), 1u);
}

}  // namespace
}  // namespace quorvel::radar
