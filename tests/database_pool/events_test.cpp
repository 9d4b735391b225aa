/*
 * Runs pool writes against a test database and checks which front-end events follow, in what order
 * and with what payloads. A recording emitter collects the events, a token cache double writes
 * into the same emitter, and an empty portfolio lets the analytics step succeed. These
 * collaborators are registered through free functions, and the fixture's TearDown takes them back
 * so that none reaches the next test. Events may arrive after a write has answered, so tests often
 * wait for a number of events or a name.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/pool/follow_up_services.hpp"
#include "database/pool/pool_reads.hpp"
#include "database/pool/trade_write_events.hpp"
#include "events/events_sources.hpp"
#include "pool_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database::testing {
namespace {

using quorvel::testing::RecordingEmitter;

// Records each removal as an event of its own, so that the order of removals
// and front-end events shows in one list.
class RecordingTokenCache final : public TokenCacheSync {
 public:
  explicit RecordingTokenCache(std::shared_ptr<RecordingEmitter> events) : events_(std::move(events)) {}
  runtime::Task<void> remove_cached_token(std::string mint) override {
    (void)events_->emit("test-cache-removed", nlohmann::json(mint));
    co_return;
  }
  runtime::Task<runtime::Status> emit_cache_tokens_removed(std::vector<std::string> mints) override {
    (void)events_->emit("test-cache-tokens-removed", nlohmann::json(mints));
    co_return runtime::Status{};
  }
  runtime::Task<runtime::Status> sync_token_into_cache(std::string mint) override {
    (void)events_->emit("test-token-synced", nlohmann::json(mint));
    co_return runtime::Status{};
  }
  runtime::Task<runtime::Status> sync_new_tokens_to_cache() override { co_return runtime::Status{}; }

 private:
  std::shared_ptr<RecordingEmitter> events_;
};

// Gives the first position when an event was sent more than once, and nullopt when it was not
// sent; callers assert a value before they dereference or compare positions.
std::optional<std::size_t> index_of(const std::vector<RecordingEmitter::Sent>& sent, const std::string& event) {
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i].event == event) return i;
  }
  return std::nullopt;
}

// An empty portfolio, for the analytics that follow trade writes.
class NoPortfolio final : public PortfolioStatistics {
 public:
  runtime::Task<runtime::Result<nlohmann::json>> calculate(const DatabasePool&) override {
    co_return nlohmann::json::object();
  }
};

std::vector<std::string> names_of(const std::vector<RecordingEmitter::Sent>& sent) {
  std::vector<std::string> names;
  for (const auto& s : sent) names.push_back(s.event);
  return names;
}

class AfterWriteEventsTest : public PoolTest {
 protected:
  explicit AfterWriteEventsTest(bool manual_clock = false) : PoolTest(manual_clock) {}
  void SetUp() override {
    PoolTest::SetUp();
    events::set_event_pool(std::make_shared<PoolEventReads>(*pool_));
  }
  void TearDown() override {
    // The registrations go before the base tears down, because the event reads were built on the
    // pool.
    set_token_cache_sync(nullptr);
    set_portfolio_statistics(nullptr);
    events::set_event_pool(nullptr);
    PoolTest::TearDown();
  }
};

// Two mints give five events: one cache removal per mint, a single count, then one announcement
// per mint. The count sits between the two groups, so moving a step changes the list.
TEST_F(AfterWriteEventsTest, MintListCleanupRemovesFromTheCacheThenCountsThenAnnouncesEachMint) {
  auto events = record_events();
  set_token_cache_sync(std::make_shared<RecordingTokenCache>(events));
  const auto cleaned = run(pool_->cleanup_by_mint_list({"A", "B"}));
  ASSERT_TRUE(cleaned.ok()) << cleaned.error();
  const auto sent = events->wait_for(5);
  EXPECT_EQ(names_of(sent), (std::vector<std::string>{"test-cache-removed", "test-cache-removed",
                                                      "database-stats-update", "cache-token-removed",
                                                      "cache-token-removed"}));
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].value, "A");
  EXPECT_EQ(sent[1].value, "B");
  // Entries 3 and 4 follow the order of the mint list. Their payloads are JSON objects, read from
  // text, while the cache entries above carry the bare mint in value.
  for (int i : {3, 4}) {
    const auto payload = nlohmann::json::parse(sent[i].text);
    EXPECT_EQ(payload["mint"], i == 3 ? "A" : "B");
    EXPECT_EQ(payload["reason"], "cleanup_by_mint_list");
    EXPECT_TRUE(payload["timestamp"].is_number_integer());
  }
}

TEST_F(AfterWriteEventsTest, EmptyMintListCleanupOnlyRefreshesTheCounts) {
  auto events = record_events();
  quorvel::testing::LogCapture logs;
  ASSERT_TRUE(run(pool_->cleanup_by_mint_list({})).ok());
  EXPECT_EQ(names_of(events->wait_for(1)), (std::vector<std::string>{"database-stats-update"}));
  EXPECT_FALSE(logs.contains("Expected to delete"));
}

TEST_F(AfterWriteEventsTest, MintListCleanupThatDeletesNothingWarns) {
  quorvel::testing::LogCapture logs;
  // None of the three mints is stored, yet the cleanup answers ok: the shortfall is reported
  // through the log and not through the status.
  ASSERT_TRUE(run(pool_->cleanup_by_mint_list({"X", "Y", "Z"})).ok());
  EXPECT_TRUE(logs.contains(
      "⚠️ [DB-WORKER] WARNING: Expected to delete 3 tokens but deleted 0! This indicates a problem."));
}

TEST_F(AfterWriteEventsTest, StoredTransactionBeforeTheApplicationExistsEmitsNothing) {
  ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade("S1", "M1"))).ok());
  EXPECT_EQ(value("SELECT COUNT(*) FROM raw_transactions WHERE signature = 'S1'"), "1");
  auto events = record_events();
  // Awaiting a read gives work left over from the insert a turn before the list is checked.
  ASSERT_TRUE(run(pool_->get_token_stats()).ok());
  EXPECT_TRUE(events->sent().empty());
}

TEST_F(AfterWriteEventsTest, StatisticsOfAStreamOfInsertsAreFoldedIntoOnePendingRead) {
  auto events = record_events();
  WorkerGate reads;
  // With the read worker held, the statistics cannot be read while the fifty inserts go through
  // the write worker.
  reads.hold(pool_->read_tx());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade("S" + std::to_string(i), "M1"))).ok());
  }
  reads.release();
  ASSERT_FALSE(events->wait_for(1).empty());
  // Whatever still comes arrives behind a read queued after this one.
  ASSERT_TRUE(run(pool_->get_token_stats()).ok());
  ASSERT_TRUE(run(pool_->get_token_stats()).ok());
  // Fifty inserts may lead to two events at most, and the last one must count all 50, so folding
  // requests together may not lose the final insert.
  EXPECT_LE(events->sent().size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(events->sent().back().text)["transactions"], 50);
}

class StatsAfterStoredTradesTest : public AfterWriteEventsTest {
 protected:
  // Asks for the manual clock, so time moves in these tests by clock_->advance and not by waiting.
  StatsAfterStoredTradesTest() : AfterWriteEventsTest(true) {}
  void store(const std::string& signature) {
    ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade(signature, "M1"))).ok());
  }
  static nlohmann::json counts(const RecordingEmitter::Sent& sent) { return nlohmann::json::parse(sent.text); }
};

// The first store is counted at once. S2 at 0 ms and S3 at 999 ms fall within the second after it
// and cause no event; S4 at 1000 ms starts the second pass, which counts all 4 transactions. The
// second is thus over at exactly 1000 ms, not after it.
TEST_F(StatsAfterStoredTradesTest, StartAPassOnceASecondWhileOtherWritesAskAtOnce) {
  using namespace std::chrono_literals;
  auto events = record_events();
  store("S1");
  ASSERT_EQ(events->wait_for(1).size(), 1u);
  store("S2");
  clock_->advance(999ms);
  store("S3");
  clock_->advance(1ms);
  store("S4");
  auto sent = events->wait_for(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(counts(sent[0])["transactions"], 1);
  EXPECT_EQ(counts(sent[1])["transactions"], 4);

  // The clock stays at 1000 ms, so the third event shows that a metadata write does not wait out
  // the second that began with S4.
  TokenMetadata m;
  m.mint = "M1";
  m.uri = "https://example.invalid/m1";
  ASSERT_TRUE(run(pool_->insert_token_metadata(m)).ok());
  sent = events->wait_for(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(counts(sent[2])["tokens"], 1);
}

TEST_F(AfterWriteEventsTest, StoredMetadataSyncsTheTokenIntoTheCache) {
  auto events = record_events();
  set_token_cache_sync(std::make_shared<RecordingTokenCache>(events));
  TokenMetadata m;
  m.mint = "M7";
  m.uri = "https://example.invalid/m7";
  ASSERT_TRUE(run(pool_->insert_token_metadata(m)).ok());
  const auto sent = events->wait_for(2);
  const auto synced = index_of(sent, "test-token-synced");
  ASSERT_TRUE(synced.has_value());
  EXPECT_EQ(sent[*synced].value, "M7");
  EXPECT_TRUE(index_of(sent, "database-stats-update").has_value());
}

TEST_F(AfterWriteEventsTest, ClearingTradesRefreshesTheTradeListsThenTheAnalytics) {
  insert_trade("T1");
  set_portfolio_statistics(std::make_shared<NoPortfolio>());
  auto events = record_events();
  ASSERT_TRUE(run(pool_->clear_trades()).ok());
  EXPECT_EQ(value("SELECT COUNT(*) FROM trades"), "0");
  // Waits for a name rather than a number, so events in between do not matter.
  ASSERT_TRUE(eventually([&] { return index_of(events->sent(), "analytics-update").has_value(); }));
  const auto sent = events->sent();
  // With the pool at hand the trade family's answer is the counts event.
  ASSERT_TRUE(index_of(sent, "trades-stats-update").has_value());
  EXPECT_LT(*index_of(sent, "trades-stats-update"), *index_of(sent, "analytics-update"));
}

TEST_F(AfterWriteEventsTest, TakeProfitStepAnnouncesAnUpdateWhileOpenAndTheCloseOnceDone) {
  struct Case {
    const char* status;
    std::vector<std::string> sequence;
  };
  const Case cases[] = {
      {"partial", {"trade-update", "analytics-update"}},
      {"closed", {"closed-trade", "force-refresh-trades", "analytics-update"}},
  };
  set_portfolio_statistics(std::make_shared<NoPortfolio>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto events = record_events();
    records::TradeRecord trade;
    trade.id = "T1";
    trade.mint = "Mint1";
    trade.status = c.status;
    run(emit_take_profit_step_events(trade, events));
    std::vector<std::string> seen;
    // Other events are dropped before the comparison, but all four names are kept in both cases,
    // so a closed-trade for a partial sale would fail. The list is read without waiting: these
    // events must be out by the time the task ends.
    for (const auto& name : names_of(events->sent())) {
      if (name == "trade-update" || name == "closed-trade" || name == "force-refresh-trades" ||
          name == "analytics-update") {
        seen.push_back(name);
      }
    }
    EXPECT_EQ(seen, c.sequence);
  }
}

}  // namespace
}  // namespace quorvel::database::testing
