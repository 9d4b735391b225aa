#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "fakes/stream_fixture.hpp"
#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "stream/stream_connection.hpp"

namespace quorvel::websocket {
namespace {

using namespace std::chrono_literals;

// A whole session through the real client: the fake stream plays the
// fixture, the fake gate admits each named token the moment its creation
// passes screening.
class ReplayTest : public ::testing::Test {
 protected:
  void admit_tokens(const fakes::StreamFixture& fixture) {
    for (const auto& token : fixture.tokens) {
      backend_->gate_admits(token.mint, {token.name, token.symbol, token.creator, 1e9, 0.0});
    }
  }

  // Plays `script` on one connection and waits for `rows` stored rows.
  void replay(fakes::StreamScript script, std::size_t rows) {
    stream_.set_script(std::move(script));
    WebSocketClient client = make_websocket_client(stream_.url(), std::make_shared<StreamServices>(backend_->services()));
    client.state = &state_;
    auto running = runtime::spawn(run_websocket_connection(client));
    const auto give_up = std::chrono::steady_clock::now() + 300s;
    while (backend_->inserted_count() < rows && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    running.abort();
    (void)runtime::block_on(running.join());
  }

  // What was stored: the signatures of the trades, and the count of creations.
  std::pair<std::vector<std::string>, std::size_t> stored() const {
    std::vector<std::string> trades;
    std::size_t creations = 0;
    for (const auto& tx : backend_->inserted()) {
      if (tx.tx_type == "create") {
        ++creations;
      } else {
        trades.push_back(tx.signature);
      }
    }
    return {trades, creations};
  }

  // Every expected trade stored once, each token's in the order they came:
  // lanes keep one token's order, not the order between tokens.
  void expect_stored_in_token_order(const std::vector<std::string>& expected) const {
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < expected.size(); ++i) place[expected[i]] = i;
    std::map<std::string, std::size_t> last_of_mint;
    std::size_t trades = 0;
    for (const auto& tx : backend_->inserted()) {
      if (tx.tx_type == "create") continue;
      ++trades;
      const auto found = place.find(tx.signature);
      ASSERT_NE(found, place.end()) << tx.signature;
      const auto last = last_of_mint.find(tx.mint);
      if (last != last_of_mint.end()) ASSERT_LT(last->second, found->second) << tx.signature << " out of order";
      last_of_mint[tx.mint] = found->second;
      place.erase(found);
    }
    EXPECT_EQ(trades, expected.size());
  }

  static std::size_t passing(const fakes::StreamFixture& fixture) {
    return static_cast<std::size_t>(
        std::count_if(fixture.tokens.begin(), fixture.tokens.end(), [](const auto& t) { return !t.rejected; }));
  }

  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  WebSocketStateCell state_;
  std::shared_ptr<fakes::FakeStreamBackend> backend_ = std::make_shared<fakes::FakeStreamBackend>();
};

TEST_F(ReplayTest, StoresEveryAdmittedTradeOfAThousandTokensOnceAndInOrder) {
  fakes::StreamFixtureOptions options;
  options.tokens = 1000;
  options.trades = 100000;
  options.seed = 12;
  const auto fixture = generate_stream_fixture(options);
  admit_tokens(fixture);
  const std::size_t creations = passing(fixture);
  replay(fixture.script(), fixture.stored_signatures.size() + creations);

  const auto [trades, stored_creations] = stored();
  EXPECT_EQ(stored_creations, creations);
  expect_stored_in_token_order(fixture.stored_signatures);
  EXPECT_EQ(backend_->events("transaction-update").size(), trades.size());
  EXPECT_EQ(backend_->radar_calls().size(), trades.size() + creations);
  EXPECT_EQ(backend_->gate_starts().size(), creations);
  EXPECT_EQ(stream_.connection_count(), 1u);
}

TEST_F(ReplayTest, TheCommittedSmallSessionMatchesItsGeneratorAndReplays) {
  const auto fixture = generate_stream_fixture(fakes::small_session_options());
  const char* tests_dir = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  ASSERT_NE(tests_dir, nullptr);
  const std::string path = std::string(tests_dir) + "/fixtures/stream/session_small.jsonl";
  std::ifstream in(path);
  std::stringstream committed;
  committed << in.rdbuf();
  ASSERT_EQ(committed.str(), fixture.jsonl()) << path << " is stale: regenerate it with bench_stream_replay --write";

  auto script = fakes::load_stream_script(path);
  ASSERT_TRUE(script.ok()) << script.error();
  admit_tokens(fixture);
  replay(std::move(script).value(), fixture.stored_signatures.size() + passing(fixture));
  expect_stored_in_token_order(fixture.stored_signatures);
  const auto console = backend_->console();
  const auto rejections = std::count_if(console.begin(), console.end(), [](const std::string& line) {
    return line.rfind("🚫 [SECURITY] Token REJECTED", 0) == 0;
  });
  EXPECT_EQ(static_cast<std::size_t>(rejections), fixture.tokens.size() - passing(fixture));
  EXPECT_GT(rejections, 0);
}

TEST_F(ReplayTest, TheCommittedDuplicateSessionStoresTheCleanTokenAndEndsTheCall) {
  const std::string path = std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/stream/duplicate_close.jsonl";
  auto script = fakes::load_stream_script(path);
  ASSERT_TRUE(script.ok()) << script.error();
  backend_->gate_admits("Clean11111111111111111111111111111111111pump",
                        {"Clean Coin", "CLEAN", "Dev2222222222222222222222222222222222222222", 1e9, 30e6});
  stream_.set_script(std::move(script).value());
  WebSocketClient client = make_websocket_client(stream_.url(), std::make_shared<StreamServices>(backend_->services()));
  client.state = &state_;
  Status outcome = runtime::block_on(run_websocket_connection(client));
  EXPECT_EQ(outcome.error(),
            "DUPLICATE_CONNECTION: Connection closed: please keep only one websocket connection open per API key");
  std::vector<std::string> signatures;
  for (const auto& tx : backend_->inserted()) signatures.push_back(tx.signature);
  EXPECT_THAT(signatures, ::testing::ElementsAre("sig-create-clean", "sig-buy-1", "sig-sell-1"));
  EXPECT_THAT(backend_->console(), ::testing::Contains(::testing::StartsWith(
                                       "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: String(")));
  EXPECT_THAT(backend_->console(), ::testing::Contains("👨💻 [DEV-ACTION] Dev22222 SELL 500000 tokens (new total: 29500000)"));
  EXPECT_EQ(stream_.connection_count(), 1u);
}

}  // namespace
}  // namespace quorvel::websocket
