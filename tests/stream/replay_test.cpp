/*
 * Plays whole recorded or generated sessions through the real WebSocket client and compares what
 * reaches the recording back end with what the session should leave. A test makes or loads a
 * fixture, tells the back end which tokens its gate admits, plays the script over one connection
 * and then checks rows, events, radar calls and gate starts. Order is compared per token, because
 * trades of different tokens may overtake each other. Expected row counts are the stored trade
 * signatures plus one creation for each token that passes screening.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/stream_fixture.hpp"
#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "stream/stream_connection.hpp"

namespace quorvel::stream {
namespace {

using namespace std::chrono_literals;

// A whole session through the real client: the fake stream plays the
// fixture, the fake gate admits each named token the moment its creation
// passes screening.
class ReplayTest : public ::testing::Test {
 protected:
  // Tokens marked as rejected are registered too; that does no harm to the counts, since their
  // creations must fail screening before a gate starts.
  void admit_tokens(const fakes::StreamFixture& fixture) {
    for (const auto& token : fixture.tokens) {
      backend_->gate_admits(token.mint, {token.name, token.symbol, token.creator, 1e9, 0.0});
    }
  }

  // Plays `script` on one connection and waits for `rows` stored rows.
  void replay(fakes::StreamScript script, std::size_t rows) { replay(std::move(script), rows, state_); }
  void replay(fakes::StreamScript script, std::size_t rows, WebSocketStateCell& state) {
    stream_.set_script(std::move(script));
    WebSocketClient client = make_websocket_client(stream_.url(), std::make_shared<StreamServices>(backend_->services()));
    // The client holds a plain pointer to the caller's cell, so the cell must live until the
    // connection task has been joined.
    client.state = &state;
    auto running = runtime::spawn(run_websocket_connection(client));
    // Reaching the limit is not reported here; the caller's checks on the stored rows then fail.
    const auto give_up = std::chrono::steady_clock::now() + 300s;
    while (backend_->inserted_count() < rows && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    // The session is cut off as soon as the rows are there. The join waits until the task is gone,
    // so that nothing uses the local client or the state after the return.
    running.abort();
    (void)runtime::block_on(running.join());
  }

  // What was stored: the signatures of the trades, and the count of creations.
  std::pair<std::vector<std::string>, std::size_t> stored() const {
    std::vector<std::string> trades;
    std::size_t creations = 0;
    for (const auto& tx : backend_->inserted()) {
      // Creations are counted apart because the fixture's stored_signatures lists trades only.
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
    // Maps each expected signature to its position. A stored signature is looked up and then
    // erased, so a second copy or an unknown one fails the lookup, and the final count shows
    // whether any is missing.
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
      // Positions must rise within one mint. With a1, b1, a2 expected, storing b1, a1, a2 is fine,
      // as token a goes from 0 to 2; storing a2 before a1 fails, because 2 is not below 0.
      if (last != last_of_mint.end()) ASSERT_LT(last->second, found->second) << tx.signature << " out of order";
      last_of_mint[tx.mint] = found->second;
      place.erase(found);
    }
    EXPECT_EQ(trades, expected.size());
  }

  // Each token that is not rejected leaves one creation row, so this is also the number of
  // creations and gate starts to expect.
  static std::size_t passing(const fakes::StreamFixture& fixture) {
    return static_cast<std::size_t>(
        std::count_if(fixture.tokens.begin(), fixture.tokens.end(), [](const auto& t) { return !t.rejected; }));
  }

  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  WebSocketStateCell state_;
  std::shared_ptr<fakes::FakeStreamBackend> backend_ = std::make_shared<fakes::FakeStreamBackend>();
};

// A large session with a fixed seed, played over a single connection.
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
  // A trade sends one update event and a creation sends none, while the radar gets both; hence the
  // two different totals.
  EXPECT_EQ(backend_->events("transaction-update").size(), trades.size());
  EXPECT_EQ(backend_->radar_calls().size(), trades.size() + creations);
  EXPECT_EQ(backend_->gate_starts().size(), creations);
  EXPECT_EQ(stream_.connection_count(), 1u);
}

// Everything a session leaves: its rows, events and radar hand-offs in
// order, each token's in the order they came.
struct SessionOutcome {
  // Grouped by mint because the order between tokens may differ from run to run while the order
  // inside one token may not.
  std::map<std::string, std::vector<std::string>> rows_of_mint;
  std::map<std::string, std::vector<std::string>> events_of_mint;
  std::map<std::string, std::vector<std::string>> radar_of_mint;
  std::vector<std::string> gate_starts;
  bool operator==(const SessionOutcome&) const = default;
};

// Turns a row into one string, so that rows compare and print as a whole. nlohmann::json sorts the
// keys, which fixes the field order, and a missing block is written as -1.
std::string row_text(const database::RawTransaction& tx) {
  return nlohmann::json{{"signature", tx.signature}, {"trader", tx.trader_public_key}, {"type", tx.tx_type},
                        {"pool", tx.pool}, {"tokens", tx.token_amount}, {"sol", tx.sol_amount},
                        {"v_tokens", tx.v_tokens_in_bonding_curve}, {"v_sol", tx.v_sol_in_bonding_curve},
                        {"price", tx.price}, {"market_cap", tx.market_cap_sol}, {"timestamp", tx.timestamp},
                        {"timestamp_ms", tx.timestamp_ms}, {"block", tx.block.value_or(-1)},
                        {"texts", tx.token_amount_formatted + " " + tx.sol_amount_formatted + " " + tx.price_formatted +
                                      " " + tx.time_formatted}}
      .dump();
}

SessionOutcome outcome_of(const fakes::FakeStreamBackend& backend) {
  SessionOutcome outcome;
  for (const auto& tx : backend.inserted()) outcome.rows_of_mint[tx.mint].push_back(row_text(tx));
  for (const auto& event : backend.events()) {
    const auto payload = nlohmann::json::parse(event.payload);
    // A payload without a mint goes under the empty key instead of being lost. The payload must be
    // a JSON object, since value() throws on other types.
    outcome.events_of_mint[payload.value("mint", "")].push_back(event.name + " " + event.payload);
  }
  for (const auto& tx : backend.radar_calls()) outcome.radar_of_mint[tx.mint].push_back(row_text(tx));
  for (const auto& token : backend.gate_starts()) outcome.gate_starts.push_back(token.mint);
  // Sorted so that two sessions compare equal whatever order their gates started in.
  std::sort(outcome.gate_starts.begin(), outcome.gate_starts.end());
  return outcome;
}

// The same options, seed included, are played in both message shapes of the service; just the
// shape differs, so what the sessions leave must be equal.
TEST_F(ReplayTest, ASessionInEitherShapeOfTheServiceLeavesTheSameRowsEventsAndRadar) {
  fakes::StreamFixtureOptions options = fakes::small_session_options();
  std::map<fakes::StreamShape, SessionOutcome> outcomes;
  // One state cell for each shape, so the second session does not start from what the first left.
  // Map nodes do not move on insertion, so the client's pointer to a cell stays valid.
  std::map<fakes::StreamShape, WebSocketStateCell> states;
  for (const auto shape : {fakes::StreamShape::Documented, fakes::StreamShape::Current}) {
    options.shape = shape;
    // The service's live mix: a third transfers, and trades of other launchpads.
    options.transfer_share = 0.33;
    options.other_venue_share = 0.4;
    const auto fixture = generate_stream_fixture(options);
    // A fresh back end for each shape; with the old one, the rows of the first session would count
    // towards the second and end its wait too early.
    backend_ = std::make_shared<fakes::FakeStreamBackend>();
    admit_tokens(fixture);
    replay(fixture.script(), fixture.stored_signatures.size() + passing(fixture), states[shape]);
    expect_stored_in_token_order(fixture.stored_signatures);
    outcomes[shape] = outcome_of(*backend_);
  }
  const SessionOutcome& documented = outcomes[fakes::StreamShape::Documented];
  // Two empty outcomes would also be equal, so the session must first be shown to have left
  // something.
  EXPECT_FALSE(documented.rows_of_mint.empty());
  EXPECT_FALSE(documented.events_of_mint.empty());
  EXPECT_EQ(documented.rows_of_mint, outcomes[fakes::StreamShape::Current].rows_of_mint);
  EXPECT_EQ(documented.events_of_mint, outcomes[fakes::StreamShape::Current].events_of_mint);
  EXPECT_EQ(documented.radar_of_mint, outcomes[fakes::StreamShape::Current].radar_of_mint);
  EXPECT_EQ(documented.gate_starts, outcomes[fakes::StreamShape::Current].gate_starts);
}

// Ties the committed file to its generator byte for byte, then plays the session from the file
// rather than from memory. A change to the generator or its options therefore needs the file
// written anew.
TEST_F(ReplayTest, TheCommittedSmallSessionMatchesItsGeneratorAndReplays) {
  const auto fixture = generate_stream_fixture(fakes::small_session_options());
  const char* tests_dir = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  ASSERT_NE(tests_dir, nullptr);
  const std::string path = std::string(tests_dir) + "/fixtures/stream/session_small.jsonl";
  std::ifstream in(path);
  std::stringstream committed;
  committed << in.rdbuf();
  // A file that cannot be opened reads as empty text and fails here as well.
  ASSERT_EQ(committed.str(), fixture.jsonl()) << path << " is stale: regenerate it with bench_stream_replay --write";

  auto script = fakes::load_stream_script(path);
  ASSERT_TRUE(script.ok()) << script.error();
  admit_tokens(fixture);
  replay(std::move(script).value(), fixture.stored_signatures.size() + passing(fixture));
  expect_stored_in_token_order(fixture.stored_signatures);
  const auto console = backend_->console();
  const auto rejections = std::count_if(console.begin(), console.end(), [](const std::string& line) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return line.rfind("🚫 [SECURITY] Token REJECTED", 0) == 0;
  });
  // Each rejected token must leave one console line. The check below it makes sure that the
  // session holds at least one such token, otherwise 0 would equal 0.
  EXPECT_EQ(static_cast<std::size_t>(rejections), fixture.tokens.size() - passing(fixture));
  EXPECT_GT(rejections, 0);
}

// Here the call ends by itself: the script closes with the duplicate notice, so the connection's
// own result can be checked, where replay aborts the task. The token refused for its mint
// authority leaves a console line and no row.
TEST_F(ReplayTest, TheCommittedDuplicateSessionStoresTheCleanTokenAndEndsTheCall) {
  const std::string path = std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/stream/duplicate_close.jsonl";
  auto script = fakes::load_stream_script(path);
  ASSERT_TRUE(script.ok()) << script.error();
  // The last value, 30e6, is the holding that the developer's sale lowers: 30000000 - 500000 =
  // 29500000, the new total in the console line expected below.
  backend_->gate_admits("Clean11111111111111111111111111111111111pump",
                        {"Clean Coin", "CLEAN", "Dev2222222222222222222222222222222222222222", 1e9, 30e6});
  stream_.set_script(std::move(script).value());
  WebSocketClient client = make_websocket_client(stream_.url(), std::make_shared<StreamServices>(backend_->services()));
  client.state = &state_;
  runtime::Status outcome = runtime::block_on(run_websocket_connection(client));
  EXPECT_EQ(outcome.error(), "DUPLICATE_CONNECTION: please keep only one websocket connection");
  std::vector<std::string> signatures;
  for (const auto& tx : backend_->inserted()) signatures.push_back(tx.signature);
  // With one token stored, the exact order can be checked: the creation comes before its buy and
  // its sell.
  EXPECT_THAT(signatures, ::testing::ElementsAre("sig-create-clean", "sig-buy-1", "sig-sell-1"));
  EXPECT_THAT(backend_->console(), ::testing::Contains(::testing::StartsWith(
                                       "🚫 [SECURITY] Token REJECTED - mintAuthority is not None: String(")));
  EXPECT_THAT(backend_->console(), ::testing::Contains("👨💻 [DEV-ACTION] Dev22222 SELL 500000 tokens (new total: 29500000)"));
  EXPECT_EQ(stream_.connection_count(), 1u);
}

}  // namespace
}  // namespace quorvel::stream
