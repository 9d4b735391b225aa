/*
 * Runs a generated token stream through the real websocket client, the pool store and the radar,
 * then checks what the stored trades leave behind. The fixture adds a recording emitter and an
 * open-trade cache to the pool that its base class sets up. The test stores metadata and one open
 * trade before the client starts, polls SQLite until the expected number of rows has a score, and
 * stops the client before it compares rows, cached token, open trade and emitted events.
 */
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cache/cache_services.hpp"
#include "cache/open_trade_cache.hpp"
#include "cache/token_cache.hpp"
#include "cache/trading_cache.hpp"
#include "commands/radar/radar_transaction.hpp"
#include "database/pool/follow_up_services.hpp"
#include "database/pool/pool_stream_store.hpp"
#include "fakes/stream_fixture.hpp"
#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "modules/event_emitter.hpp"
#include "radar_pool_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/recording_emitter.hpp"
#include "support/trade_rows.hpp"
#include "websocket/stream_connection.hpp"

namespace quorvel::commands::radar {
namespace {

using namespace std::chrono_literals;

// A generated session through the real client into the real pool and
// SQLite file, with the radar behind the stream; the fake gate only admits
// the tokens, whose metadata rows are stored beforehand.
class StreamRadarTest : public testing::RadarPoolTest {
 protected:
  void SetUp() override {
    // The base class goes first because it makes the pool; TearDown runs the other way round, so
    // both hooks are cleared before the base class takes its state down.
    RadarPoolTest::SetUp();
    modules::set_event_emitter(shown_);
    database::set_open_trade_cache(std::make_shared<cache::TradingCacheOpenTrades>());
  }
  void TearDown() override {
    database::set_open_trade_cache(nullptr);
    modules::set_event_emitter(nullptr);
    RadarPoolTest::TearDown();
  }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> shown_ =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
};

TEST_F(StreamRadarTest, EveryStoredTradeScoresItsRowCachesItsTokenAndMovesOpenTrades) {
  fakes::StreamFixtureOptions options;
  options.tokens = 4;
  options.trades = 120;
  options.seed = 7;
  const auto fixture = fakes::generate_stream_fixture(options);
  auto backend = std::make_shared<fakes::FakeStreamBackend>();
  std::size_t creations = 0;
  std::string traded_mint;
  for (const auto& token : fixture.tokens) {
    add_metadata(token.mint, now_, token.symbol);
    backend->gate_admits(token.mint, {token.name, token.symbol, token.creator, 1e9, 0.0});
    // Rejected tokens get metadata and a gate entry too, but no stored row is expected of them and
    // they cannot be the traded mint.
    if (token.rejected) continue;
    ++creations;
    if (traded_mint.empty() && token.named) traded_mint = token.mint;
  }
  ASSERT_FALSE(traded_mint.empty());
  // The values are pasted as SQL, hence the quotes around the mint. The trade must be stored
  // before the client starts, so that the stream's trades have an open position to move.
  sql(::quorvel::testing::insert_trade_sql("stream-open", {{"mint", "'" + traded_mint + "'"}, {"buy_price", "1e-8"}}));

  auto services = std::make_shared<websocket::StreamServices>(backend->services());
  auto store = std::make_shared<database::PoolStreamStore>(*pool_);
  services->transactions = store;
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<StreamRadar>();
  fakes::FakeTokenStream stream{fakes::TokenStreamOptions{.ignore_timing = true}};
  stream.set_script(fixture.script());
  websocket::WebSocketStateCell state;
  websocket::WebSocketClient client = websocket::make_websocket_client(stream.url(), services);
  client.state = &state;
  auto running = runtime::spawn(websocket::run_websocket_connection(client));

  // One row for each signature the fixture lists as stored, plus one creation row for each token
  // that is not rejected.
  const auto expected = static_cast<std::int64_t>(fixture.stored_signatures.size() + creations);
  const auto scored = [&] { return count("SELECT COUNT(*) FROM raw_transactions WHERE comprehensive_score IS NOT NULL"); };
  // At most 6,000 waits of 20 ms, about two minutes: a stuck stream ends in the assertions below,
  // not in a hang.
  for (int i = 0; i < 6'000 && scored() < expected; ++i) std::this_thread::sleep_for(20ms);
  running.abort();
  (void)runtime::block_on(running.join());
  ASSERT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), expected);
  ASSERT_EQ(scored(), expected);

  // The score is later matched inside SQL as text; 17 significant digits are enough for a double
  // to come back unchanged, so plain equality works there.
  const auto cached = runtime::block_on(cache::get_cached_token(traded_mint));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->transaction_count,
            count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + traded_mint + "'"));
  // The newest row was scored with the record the cache kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = '" + traded_mint +
                  "' AND rowid = (SELECT MAX(rowid) FROM raw_transactions WHERE mint = '" + traded_mint +
                  "') AND comprehensive_score = " + fmt::format("{:.17g}", cached->comprehensive_score)),
            1);
  const auto trade = cache::trading_cache().get("stream-open");
  ASSERT_TRUE(trade);
  EXPECT_EQ(trade->current_price, cached->current_price);
  std::size_t shown = 0;
  for (const auto& sent : shown_->sent()) shown += sent.event == "individual-token-update";
  EXPECT_EQ(shown, static_cast<std::size_t>(expected));
}

}  // namespace
}  // namespace quorvel::commands::radar
