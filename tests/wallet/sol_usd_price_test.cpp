/*
 * Covers the SOL price feed in three steps: reading a price out of one trade message, choosing the
 * stream's URL, and keeping a shared price cell up to date over a websocket. The stream tests run
 * on a manual clock and use the number of sleepers to learn when the task has reached its
 * reconnect wait. The price cell starts at a default, keeps its last good value across lost links,
 * and its end also ends the task.
 */
#include "wallet/sol_usd_price.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"

namespace quorvel::wallet {
namespace {

using fakes::StreamStep;
using namespace std::chrono_literals;

TEST(ReadTradePrice, OnlyAFinitePositivePriceTextCounts) {
  // The price has to be a quoted text that is a number from end to end, finite and above zero. An
  // unquoted number, a leading blank, a repeated p field or anything after the JSON value makes
  // the whole message count for nothing. An array works when it holds the price text alone.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {R"({"e":"trade","p":"171.23","q":"0.5"})", 171.23},
      {R"(["171.23"])", 171.23},
      {R"({"p":"0.0001","T":1700000000000})", 0.0001},
      {R"({"p":171.23})", std::nullopt},
      {R"({"p":"abc"})", std::nullopt},
      {R"({"p":"NaN"})", std::nullopt},
      {R"({"p":"inf"})", std::nullopt},
      {R"({"p":"0"})", std::nullopt},
      {R"({"p":"-1"})", std::nullopt},
      {R"({"p":" 171.23"})", std::nullopt},
      {R"({"p":"171.23","p":"172"})", std::nullopt},
      {R"({"e":"trade"})", std::nullopt},
      {R"(["171.23","x"])", std::nullopt},
      {R"({"p":"171.23"} x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [message, price] : cases) EXPECT_EQ(read_trade_price(message), price) << message;
}

TEST(SolPriceStreamOptions, TheSettingNamesTheStreamUnlessBlank) {
  // The setting outlives this test, so its value is kept here and put back at the end.
  const auto saved = config::EnvStore::get(config::kSolUsdtStreamUrlSetting);
  // The blanks around the URL are trimmed, while a value of blanks alone falls back to the default
  // just as a missing one does.
  ASSERT_TRUE(config::EnvStore::set(config::kSolUsdtStreamUrlSetting, " ws://127.0.0.1:9/x ").ok());
  EXPECT_EQ(sol_price_stream_options().url, "ws://127.0.0.1:9/x");
  ASSERT_TRUE(config::EnvStore::set(config::kSolUsdtStreamUrlSetting, "  ").ok());
  EXPECT_EQ(sol_price_stream_options().url, kDefaultSolUsdtStreamUrl);
  config::EnvStore::remove(config::kSolUsdtStreamUrlSetting);
  EXPECT_EQ(sol_price_stream_options().url, kDefaultSolUsdtStreamUrl);
  if (saved) {
    ASSERT_TRUE(config::EnvStore::set(config::kSolUsdtStreamUrlSetting, *saved).ok());
  }
}

// The price stream against the fake on a manual clock. Without the
// connection's own timers, the stream's 5 s wait is the only sleep.
class SolPriceStreamTest : public ::testing::Test {
 protected:
  // Leaving idle_timeout alone keeps the connection's silence watch running, which adds a sleeper
  // of its own; tests that count sleepers have to allow for it.
  SolPriceStreamOptions options(bool idle_timeout = false) const {
    SolPriceStreamOptions o{stream_.url(), {}};
    o.connection.handshake_timeout = {};
    if (!idle_timeout) o.connection.idle_timeout = {};
    return o;
  }
  static double price(const SolUsdPriceState& cell) { return runtime::block_on(get_sol_usd_price(cell)); }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_;
};

TEST_F(SolPriceStreamTest, TradesSetThePriceAndACloseReconnectsFiveSecondsLater) {
  // The first connection gets an empty script and is fed by hand below; the second sends its price
  // as soon as it opens.
  stream_.queue_script({});
  stream_.queue_script({.steps = {StreamStep::text(R"({"p":"180.5"})")}});
  const auto cell = init_sol_usd_price_state(options());
  ASSERT_TRUE(stream_.wait_for_connections(1));
  // Before any trade has arrived the cell holds the default of 150.
  EXPECT_EQ(price(*cell), 150.0);

  // Of these messages just the first is a usable trade. The binary frame, the unquoted number and
  // the bad texts must leave 171.23 in place, and the close then ends the link.
  for (const StreamStep& step :
       {StreamStep::text(R"({"e":"trade","p":"171.23","q":"0.5"})"), StreamStep::binary("172"),
        StreamStep::text(R"({"p":173})"), StreamStep::text(R"({"p":"abc"})"), StreamStep::text(R"({"p":"0"})"),
        StreamStep::text(R"({"p":"-1"})"), StreamStep::close("bye")}) {
    stream_.send(1, step);
  }
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // every message read, the stream waits
  EXPECT_EQ(price(*cell), 171.23);
  // One millisecond short of the wait there must be no second connection; the next advance
  // completes the 5s.
  clock_.advance(5s - 1ms);
  EXPECT_EQ(stream_.connection_count(), 1u);
  EXPECT_EQ(price(*cell), 171.23);
  clock_.advance(1ms);
  ASSERT_TRUE(stream_.wait_for_connections(2));
  // A new connection does not mean that its first message has been read, so the price is polled
  // for.
  EXPECT_TRUE(quorvel::testing::eventually([&] { return price(*cell) == 180.5; }));
  EXPECT_TRUE(stream_.record(1).texts.empty());
  EXPECT_TRUE(stream_.record(1).pings.empty());
}

TEST_F(SolPriceStreamTest, AMinuteOfSilenceEndsTheLinkAndKeepsTheLastPrice) {
  // The pong shows the ping has arrived: the silence counts from it.
  stream_.queue_script({.steps = {StreamStep::text(R"({"p":"171.23"})"), StreamStep::ping("reading")}});
  const auto cell = init_sol_usd_price_state(options(true));
  // Messages are handled in order, so a pong also proves that the price sent before the ping has
  // been received.
  ASSERT_TRUE(stream_.wait_until([](const auto& r) { return !r.empty() && !r[0].pongs.empty(); }));
  EXPECT_TRUE(quorvel::testing::eventually([&] { return price(*cell) == 171.23; }));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the connection's silence watch
  clock_.advance(60s);
  ASSERT_TRUE(clock_.wait_for_sleepers(1));  // the stream's wait
  // The link has ended but the reconnect is still 5s away; the silence and the wait are separate
  // delays, 65s together.
  EXPECT_EQ(stream_.connection_count(), 1u);
  clock_.advance(5s);
  ASSERT_TRUE(stream_.wait_for_connections(2));
  EXPECT_EQ(price(*cell), 171.23);
}

TEST_F(SolPriceStreamTest, TheTaskEndsOnceTheCellIsGone) {
  stream_.queue_script({});
  auto cell = std::make_shared<SolUsdPriceState>();
  // Spawned directly instead of through init_sol_usd_price_state, because the test needs the
  // handle to join the task.
  auto task = runtime::spawn(sol_usdt_price_stream(cell, options()));
  ASSERT_TRUE(stream_.wait_for_connections(1));
  // Drops the test's reference to the cell. The task must not own the cell, or it would keep it
  // alive and go on reconnecting.
  cell.reset();
  stream_.send(1, StreamStep::text(R"({"p":"171.23"})"));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(5s);
  // The task notices the missing cell no later than the end of its wait and finishes, without
  // opening a second connection.
  EXPECT_TRUE(runtime::block_on(task.join()).ok());
  EXPECT_EQ(stream_.connection_count(), 1u);
}

TEST(SolPriceStreamTls, ReadsAScriptOverWssAndDropsAnOversizedFrame) {
  runtime::ManualClock clock;
  runtime::ScopedRuntime runtime;
  const auto certificate = fakes::make_test_certificate({"127.0.0.1"});
  fakes::FakeTokenStream stream(fakes::TokenStreamOptions{.tls = certificate});
  // The padding alone is 1 MiB, so the frame as a whole is larger. Its price of 999 would show up
  // in the cell if the frame were read after all.
  const std::string oversized = R"({"p":"999","pad":")" + std::string(1024 * 1024, 'x') + "\"}";
  auto script = fakes::parse_stream_script(
      "{\"message\": {\"e\": \"trade\", \"p\": \"171.23\", \"q\": \"0.5\"}}\n"
      "{\"message\": " + nlohmann::json(oversized).dump() + "}\n");
  ASSERT_TRUE(script.ok()) << script.error();
  stream.queue_script(*script);
  SolPriceStreamOptions options{stream.url(), {}};
  // The test certificate is handed over as the authority to trust, so the TLS handshake can
  // succeed against the fake.
  options.connection.ca_pem = certificate.cert_pem;
  options.connection.handshake_timeout = {};
  options.connection.idle_timeout = {};
  const auto cell = init_sol_usd_price_state(options);
  // Both connection timers are off, so the sleeper can only be the stream's own wait after losing
  // the link.
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // the oversized frame ended the link
  EXPECT_EQ(runtime::block_on(get_sol_usd_price(*cell)), 171.23);
}

}  // namespace
}  // namespace quorvel::wallet
