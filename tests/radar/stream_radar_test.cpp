#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cache/cache_services.hpp"
#include "cache/open_trade_cache.hpp"
#include "cache/token_cache.hpp"
#include "cache/trading_cache.hpp"
#include "database/pool/follow_up_services.hpp"
#include "events/event_emitter.hpp"
#include "fakes/stream_fixture.hpp"
#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/spawn.hpp"
#include "stream/pool_stream_store.hpp"
#include "stream/stream_connection.hpp"
#include "support/radar_pool_fixture.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"

namespace quorvel::radar {
namespace {

using namespace std::chrono_literals;

// A generated session through the real client into the real pool and
// SQLite file, with the radar behind the stream; the fake gate only admits
// the tokens, whose metadata rows are stored beforehand.
class StreamRadarTest : public testing::RadarPoolTest {
 protected:
  void SetUp() override {
    RadarPoolTest::SetUp();
    events::set_event_emitter(shown_);
    database::set_open_trade_cache(std::make_shared<cache::TradingCacheOpenTrades>());
  }
  void TearDown() override {
    RADAR_INIT_IN_PROGRESS.store(false);
    database::set_open_trade_cache(nullptr);
    events::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }

  struct Session {
    std::shared_ptr<fakes::FakeStreamBackend> backend;  // its events: what the stream sent
    std::string traded_mint;                            // a named token with an open trade
    std::int64_t expected = 0;                          // rows stored: trades and creations
    std::size_t trades = 0;
  };

  // Plays a generated session through the client until every stored row is
  // scored (or 2 minutes pass), with the radar's flag behind the stream.
  Session replay() {
    fakes::StreamFixtureOptions options;
    options.tokens = 4;
    options.trades = 120;
    options.seed = 7;
    const auto fixture = fakes::generate_stream_fixture(options);
    Session session{std::make_shared<fakes::FakeStreamBackend>()};
    std::size_t creations = 0;
    for (const auto& token : fixture.tokens) {
      add_metadata(token.mint, now_, token.symbol);
      session.backend->gate_admits(token.mint, {token.name, token.symbol, token.creator, 1e9, 0.0});
      if (token.rejected) continue;
      ++creations;
      if (session.traded_mint.empty() && token.named) session.traded_mint = token.mint;
    }
    EXPECT_FALSE(session.traded_mint.empty());
    sql(::quorvel::testing::insert_trade_sql("stream-open",
                                             {{"mint", "'" + session.traded_mint + "'"}, {"buy_price", "1e-8"}}));

    auto services = std::make_shared<stream::StreamServices>(session.backend->services());
    auto store = std::make_shared<stream::PoolStreamStore>(*pool_);
    services->transactions = store;
    services->tokens = store;
    services->cache = std::make_shared<cache::StreamCacheInvalidation>();
    services->radar = std::make_shared<StreamRadar>();
    services->radar_init_in_progress = &RADAR_INIT_IN_PROGRESS;
    fakes::FakeTokenStream stream{fakes::TokenStreamOptions{.ignore_timing = true}};
    stream.set_script(fixture.script());
    stream::WebSocketStateCell state;
    stream::WebSocketClient client = stream::make_websocket_client(stream.url(), services);
    client.state = &state;
    auto running = runtime::spawn(stream::run_websocket_connection(client));

    session.trades = fixture.stored_signatures.size();
    session.expected = static_cast<std::int64_t>(session.trades + creations);
    // A lane queues a trade's score before it moves the open trades' prices
    // and sends the token's update: the last score may land before either.
    const auto settled = [&] {
      return scored() >= session.expected &&
             (RADAR_INIT_IN_PROGRESS.load() ||
              shown("individual-token-update") >= static_cast<std::size_t>(session.expected));
    };
    for (int i = 0; i < 6'000 && !settled(); ++i) std::this_thread::sleep_for(20ms);
    running.abort();
    (void)runtime::block_on(running.join());
    return session;
  }
  std::int64_t scored() { return count("SELECT COUNT(*) FROM raw_transactions WHERE comprehensive_score IS NOT NULL"); }
  std::size_t shown(const std::string& event) const { return ::quorvel::testing::count_of(shown_->sent(), event); }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> shown_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
};

TEST_F(StreamRadarTest, EveryStoredTradeScoresItsRowCachesItsTokenAndMovesOpenTrades) {
  const Session session = replay();
  ASSERT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), session.expected);
  ASSERT_EQ(scored(), session.expected);

  const auto cached = runtime::block_on(cache::get_cached_token(session.traded_mint));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->transaction_count,
            count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + session.traded_mint + "'"));
  // The newest row was scored with the record the cache kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + session.traded_mint +
                  "' AND rowid = (SELECT MAX(rowid) FROM raw_transactions WHERE mint = '" + session.traded_mint +
                  "') AND comprehensive_score = " + fmt::format("{:.17g}", cached->comprehensive_score)),
            1);
  const auto trade = cache::trading_cache().get("stream-open");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->current_price, cached->current_price);
  EXPECT_EQ(shown("individual-token-update"), static_cast<std::size_t>(session.expected));
  EXPECT_EQ(session.backend->events("transaction-update").size(), session.trades);
}

TEST_F(StreamRadarTest, WhileTheRadarInitialisesEveryTradeIsStillStoredAndScoredButNotPushed) {
  RADAR_INIT_IN_PROGRESS.store(true);
  const Session session = replay();
  RADAR_INIT_IN_PROGRESS.store(false);
  ASSERT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), session.expected);
  EXPECT_EQ(scored(), session.expected);
  EXPECT_TRUE(runtime::block_on(cache::get_cached_token(session.traded_mint)));
  EXPECT_EQ(shown("individual-token-update"), 0u);
  EXPECT_TRUE(session.backend->events("transaction-update").empty());
}

}  // namespace
}  // namespace quorvel::radar
