/*
 * Checks that work handed to a named lane runs in hand-over order, that a full lane makes the
 * giver wait, and that lanes which go away drop what they hold. The first fixture drives
 * StreamLanes directly with small coroutines that append numbers to a shared list, so the list
 * shows the order of execution. The second runs a whole stream attempt: scripted JSON frames go
 * through the fake stream into the client, its inserts pass a steered store on their way to the
 * fake backend, and the tests compare what the backend recorded for each mint. One-shot channels
 * hold a chosen task or insert until the test lets it go.
 */
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "stream/stream_connection.hpp"
#include "stream/stream_lanes.hpp"

namespace quorvel::stream {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using nlohmann::json;

// Roads that note their number, the first of them held until released.
class Roads {
 public:
  // Not a coroutine itself, so the channel exists as soon as this returns, and release() may be
  // called even if the road has not started yet. A second held road would replace the sender in
  // release_, so keep to one per fixture.
  runtime::Task<runtime::Status> road(int number, bool held = false) {
    std::optional<runtime::OneShot<bool>::Receiver> wait;
    if (held) {
      auto [tx, rx] = runtime::OneShot<bool>::make();
      release_.emplace(std::move(tx));
      wait.emplace(std::move(rx));
    }
    return run(this, number, std::move(wait));
  }
  // A task that notes `number` when awaited, as a road's tail.
  runtime::Task<void> note(int number) { return noted(this, number); }
  // Call it only after road(number, true), which is what fills release_.
  void release() { (void)release_->send(true); }
  // Returns a copy made under the lock, so a test can look at the list while roads are still
  // adding to it.
  std::vector<int> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

 private:
  // Takes the receiver by value so that it lives in the coroutine frame for as long as the wait
  // lasts. The Roads object is a plain pointer and has to outlive the task.
  static runtime::Task<runtime::Status> run(Roads* self, int number, std::optional<runtime::OneShot<bool>::Receiver> wait) {
    // The wait comes before the lock. The other way round, a held road would keep the mutex and
    // block ran() and the other roads.
    if (wait) (void)co_await wait->recv();
    std::lock_guard lock(self->mutex_);
    self->ran_.push_back(number);
    co_return runtime::Status{};
  }
  static runtime::Task<void> noted(Roads* self, int number) {
    std::lock_guard lock(self->mutex_);
    self->ran_.push_back(number);
    co_return;
  }
  std::mutex mutex_;
  std::vector<int> ran_;
  std::optional<runtime::OneShot<bool>::Sender> release_;
};

class StreamLanesTest : public ::testing::Test {
 protected:
  // Declared first, so it is set up before the other members and torn down after them.
  runtime::ScopedRuntime runtime_;
  Roads roads_;
};

TEST_F(StreamLanesTest, AFullLaneHoldsTheReaderBackAndRunsEverythingInOrder) {
  // One lane with room for two. The road being run does not count against that room, so three
  // hand-overs go through and the fourth has to wait.
  StreamLanes lanes(1, 2);
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(0, true)})));
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(1)})));
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(2)})));
  // Road 0 is taken out and held, 1 and 2 fill the lane: 3 waits for room.
  auto waiting = runtime::spawn(lanes.hand_over({"A", roads_.road(3)}));
  // Gives a hand-over that ignores the limit time to finish. A slow machine can only make this
  // check weaker, not make it fail.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(waiting.is_finished());
  EXPECT_THAT(roads_.ran(), IsEmpty());
  roads_.release();
  // Joined before finish(), so that road 3 is known to be in the lane by then. ok() tells that the
  // spawned task ran through, value() that the lane took the road.
  const auto queued = runtime::block_on(waiting.join());
  ASSERT_TRUE(queued.ok() && queued.value());
  runtime::block_on(lanes.finish());
  EXPECT_THAT(roads_.ran(), ElementsAre(0, 1, 2, 3));
}

// A tail that waits (a write the writer has not answered) holds up neither
// the lane's next roads nor the order of the tails after it.
TEST_F(StreamLanesTest, ARoadsTailSettlesBesideTheLaneInTheLanesOrder) {
  StreamLanes lanes(1);
  auto [release_tail, tail_released] = runtime::OneShot<bool>::make();
  // The lambda captures nothing and gets its state as parameters. It is a temporary that is gone
  // before the coroutine ends, and captures would go with it, while parameters are kept in the
  // coroutine frame.
  auto waiting_tail = [](Roads* roads, runtime::OneShot<bool>::Receiver released) -> runtime::Task<void> {
    (void)co_await released.recv();
    // Tails note 100 and 101, so they cannot be mistaken for the road numbers 0 to 2 in the same
    // list.
    co_await roads->note(100);
  }(&roads_, std::move(tail_released));
  auto first = std::make_shared<RoadTail>();
  first->settling.push_back(std::move(waiting_tail));
  auto second = std::make_shared<RoadTail>();
  second->settling.push_back(roads_.note(101));
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(0), first})));
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(1), second})));
  ASSERT_TRUE(runtime::block_on(lanes.hand_over({"A", roads_.road(2)})));
  // The deadline bounds the polling: if a road never runs, the expectation below fails instead of
  // the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (roads_.ran().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Extra time in which a tail 101 that overtook the held tail 100 would show up in the list.
  std::this_thread::sleep_for(20ms);
  EXPECT_THAT(roads_.ran(), ElementsAre(0, 1, 2)) << "the lane went on; the second tail waits for the first";
  (void)release_tail.send(true);
  // The tail has to be released before this call, since finish() waits for it and would otherwise
  // not return.
  runtime::block_on(lanes.finish());
  EXPECT_THAT(roads_.ran(), ElementsAre(0, 1, 2, 100, 101)) << "finishing waits for every tail";
}

TEST_F(StreamLanesTest, EndingTheReaderWithFullLanesDropsWhatTheyHold) {
  // The use count shows which coroutine frames are still alive: one for this pointer, one for the
  // reader's parameter and one more for each queued road, which holds a copy of its own.
  auto held = std::make_shared<int>(0);
  auto reader = runtime::spawn([](Roads* roads, std::shared_ptr<int> kept) -> runtime::Task<void> {
    // The lanes are a local of the reader's coroutine, so ending the reader is what destroys them.
    // All work goes to lane name "A", where the held road 0 blocks what comes after it.
    StreamLanes lanes(2, 1);
    (void)co_await lanes.hand_over({"A", roads->road(0, true)});
    for (;;) {
      LaneWork work{"A", [](std::shared_ptr<int>) -> runtime::Task<runtime::Status> { co_return runtime::Status{}; }(kept)};
      (void)co_await lanes.hand_over(std::move(work));
    }
  }(&roads_, held));
  // The lane holds one road, so the reader's third hand-over waits for good.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (held.use_count() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  reader.abort();
  // An aborted task joins with a failure. The frames of queued roads may go a little later than
  // the join, so the count is polled below, under the same deadline, rather than checked at once.
  EXPECT_FALSE(runtime::block_on(reader.join()).ok());
  while (held.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(held.use_count(), 1) << "a queued road outlived its lanes";
  // Road 0 was never released and the looped roads note nothing, so a number here would mean that
  // the held road ran on after the abort.
  EXPECT_THAT(roads_.ran(), IsEmpty());
}

constexpr const char* kMintA = "MintAaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaapump";
constexpr const char* kMintB = "MintBbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbpump";

// The signature is built from the mint, so a test can name the stored creation without keeping it:
// mint M gives "create-M".
json lane_creation(const std::string& mint) {
  return {{"txType", "create"}, {"mint", mint}, {"signature", "create-" + mint}, {"traderPublicKey", "Dev"},
          {"initialBuy", 1000}, {"solAmount", 1}, {"supply", 1e9}, {"price", 1e-8}, {"timestamp", 1700000000},
          {"pool", "pump"}, {"mintAuthority", nullptr}, {"freezeAuthority", nullptr}};
}
// Mint and signature alone tell trades apart; the amounts are fixed, and the timestamp is one
// second after the creation's.
json trade(const std::string& mint, const std::string& signature) {
  return {{"txType", "buy"}, {"mint", mint}, {"signature", signature}, {"traderPublicKey", "Trader"},
          {"tokenAmount", 10}, {"solAmount", 0.1}, {"price", 1e-8}, {"timestamp", 1700000001}, {"pool", "pump"}};
}

// The backend's store, failing every insert of one mint or holding the
// insert of one signature until released.
class SteeredStore final : public RawTransactionSink {
 public:
  // Both channels are made up front, so neither side has to come first: "seen" reports that the
  // held insert was reached, "release" lets it go on. They serve a single held insert per store.
  explicit SteeredStore(std::shared_ptr<fakes::FakeStreamBackend> backend) : backend_(std::move(backend)) {
    auto [seen_tx, seen_rx] = runtime::OneShot<bool>::make();
    auto [release_tx, release_rx] = runtime::OneShot<bool>::make();
    seen_tx_.emplace(std::move(seen_tx));
    seen_rx_.emplace(std::move(seen_rx));
    release_tx_.emplace(std::move(release_tx));
    release_rx_.emplace(std::move(release_rx));
  }
  // Set this and held_signature before the attempt starts, because inserts read them without a
  // lock.
  std::string failing_mint;
  std::string held_signature;

  // Blocks the test thread with no time limit, so held_signature must belong to a frame that the
  // script sends and that gets as far as the store.
  void wait_until_held() { runtime::block_on(seen_rx_->wait_ready()); }
  void release() { (void)release_tx_->send(true); }

  // A failing mint returns before the backend is reached, so it leaves no row. A held insert is
  // passed on after its release, so its row comes late but is not lost.
  runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) override {
    if (tx.mint == failing_mint) co_return runtime::Status::failure("disk I/O error");
    if (tx.signature == held_signature) {
      (void)seen_tx_->send(true);
      (void)co_await release_rx_->recv();
    }
    co_return co_await backend_->insert_raw_transaction(tx);
  }

 private:
  std::shared_ptr<fakes::FakeStreamBackend> backend_;
  std::optional<runtime::OneShot<bool>::Sender> seen_tx_;
  std::optional<runtime::OneShot<bool>::Receiver> seen_rx_;
  std::optional<runtime::OneShot<bool>::Sender> release_tx_;
  std::optional<runtime::OneShot<bool>::Receiver> release_rx_;
};

// The real client with four lanes over the recording back end, fed a burst
// of frames by the fake stream; the attempt ends once every lane is done.
class LaneRoadTest : public ::testing::Test {
 protected:
  // The gate is told to admit both mints before any frame is played. Only the transactions service
  // is swapped for the steered store, which forwards to the same backend that the helpers below
  // read.
  void SetUp() override {
    for (const char* mint : {kMintA, kMintB}) backend_->gate_admits(mint, {"Moon Cat", "MCAT", "Dev", 1e9, 1000.0});
    services_.transactions = store_;
  }
  // Returns while the attempt is still running, so a test can step in halfway. The close step
  // after the last frame is what lets the attempt end by itself.
  runtime::JoinHandle<runtime::Status> play(const std::vector<json>& messages) {
    fakes::StreamScript script;
    for (const auto& m : messages) script.steps.push_back(fakes::StreamStep::text(m.dump()));
    script.steps.push_back(fakes::StreamStep::close("done"));
    stream_.set_script(std::move(script));
    // The services are copied here, so a change to services_ after this point does not reach the
    // client.
    client_ = make_websocket_client(stream_.url(), std::make_shared<StreamServices>(services_));
    client_.before_first_attempt = nullptr;
    // A plain pointer into the fixture, so the attempt has to be joined before the test ends.
    client_.state = &state_;
    client_.lanes = 4;
    return runtime::spawn(run_stream_attempt(client_));
  }
  // The first ok() is about the spawned task, the second about the attempt's own status. A failed
  // ASSERT leaves just this helper, and the calling test goes on to its own checks.
  void play_to_end(const std::vector<json>& messages) {
    auto attempt = play(messages);
    const auto ended = runtime::block_on(attempt.join());
    ASSERT_TRUE(ended.ok() && ended.value().ok());
  }
  // Filters the backend's list without reordering it, so comparing the result also checks the
  // order of inserts within one mint.
  std::vector<std::string> stored(const std::string& mint) const {
    std::vector<std::string> signatures;
    for (const auto& tx : backend_->inserted()) {
      if (tx.mint == mint) signatures.push_back(tx.signature);
    }
    return signatures;
  }
  // Does for announcements what stored() does for rows: the mint and signature are read back from
  // each event's JSON payload, in the order of the events.
  std::vector<std::string> announced(const std::string& mint) const {
    std::vector<std::string> signatures;
    for (const auto& event : backend_->events("transaction-update")) {
      const json payload = json::parse(event.payload);
      if (payload["mint"] == mint) signatures.push_back(payload["signature"]);
    }
    return signatures;
  }

  runtime::ScopedRuntime runtime_;
  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  WebSocketStateCell state_;
  // Has to stay above store_ and services_, whose initializers use it.
  std::shared_ptr<fakes::FakeStreamBackend> backend_ = std::make_shared<fakes::FakeStreamBackend>();
  std::shared_ptr<SteeredStore> store_ = std::make_shared<SteeredStore>(backend_);
  StreamServices services_ = backend_->services();
  WebSocketClient client_;
};

// The trade "early-a" is sent ahead of its token's creation and is left out of both expected
// lists, so a stored or announced "early-a" fails the comparison.
TEST_F(LaneRoadTest, TwoCreationsInOneBurstKeepEachTokensOrderAndATradeBeforeItsCreationIsRefused) {
  std::vector<json> messages = {trade(kMintA, "early-a"), lane_creation(kMintA), lane_creation(kMintB)};
  std::vector<std::string> expected_a = {"create-" + std::string(kMintA)}, expected_b = {"create-" + std::string(kMintB)};
  for (int i = 0; i < 200; ++i) {
    // Every third trade goes to B: i = 0, 3, ... 198 makes 67 for B and leaves 133 for A, mixed
    // within one burst.
    const std::string mint = i % 3 == 0 ? kMintB : kMintA;
    const std::string signature = "sig-" + std::to_string(i);
    messages.push_back(trade(mint, signature));
    (mint == kMintA ? expected_a : expected_b).push_back(signature);
  }
  play_to_end(messages);

  EXPECT_THAT(stored(kMintA), ElementsAreArray(expected_a));
  EXPECT_THAT(stored(kMintB), ElementsAreArray(expected_b));
  // A creation is stored but not announced as a transaction-update, so it is taken off the front
  // before the announcements are compared.
  expected_a.erase(expected_a.begin());
  expected_b.erase(expected_b.begin());
  EXPECT_THAT(announced(kMintA), ElementsAreArray(expected_a));
  EXPECT_THAT(announced(kMintB), ElementsAreArray(expected_b));
  const auto starts = backend_->gate_starts();
  // One start for each creation, in the order in which the creations were sent.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].mint, kMintA);
  EXPECT_EQ(starts[1].mint, kMintB);
}

// A's creation and its 50 trades all fail to be written, and what is not stored must not be
// announced either. The trades alternate between A and B, so failures fall among B's writes
// throughout.
TEST_F(LaneRoadTest, ALanesFailedWritesLeaveTheOtherTokensRoadsWhole) {
  store_->failing_mint = kMintA;
  std::vector<json> messages = {lane_creation(kMintA), lane_creation(kMintB)};
  std::vector<std::string> expected_b = {"create-" + std::string(kMintB)};
  for (int i = 0; i < 50; ++i) {
    messages.push_back(trade(kMintA, "a-" + std::to_string(i)));
    messages.push_back(trade(kMintB, "b-" + std::to_string(i)));
    expected_b.push_back("b-" + std::to_string(i));
  }
  play_to_end(messages);
  EXPECT_THAT(stored(kMintA), IsEmpty());
  EXPECT_THAT(announced(kMintA), IsEmpty());
  EXPECT_THAT(stored(kMintB), ElementsAreArray(expected_b));
  EXPECT_EQ(announced(kMintB).size(), 50u);
}

TEST_F(LaneRoadTest, ATokenDeletedWhileItsTradesWaitInItsLaneStoresNoneOfThem) {
  store_->held_signature = "a-0";
  std::vector<json> messages = {lane_creation(kMintA), lane_creation(kMintB)};
  for (int i = 0; i < 20; ++i) {
    messages.push_back(trade(kMintA, "a-" + std::to_string(i)));
    messages.push_back(trade(kMintB, "b-" + std::to_string(i)));
  }
  auto attempt = play(messages);
  // The order matters. Removing the row before "a-0" is inside its insert could make that trade
  // fail its own check, and releasing before the removal could let later trades pass theirs.
  store_->wait_until_held();
  backend_->remove_row(kMintA);
  store_->release();
  const auto ended = runtime::block_on(attempt.join());
  ASSERT_TRUE(ended.ok() && ended.value().ok());
  // The held trade was past its check; the ones queued behind it were not.
  EXPECT_THAT(stored(kMintA), ElementsAre("create-" + std::string(kMintA), "a-0"));
  // One creation and 20 trades: neither the hold nor the removal on A costs B a row.
  EXPECT_EQ(stored(kMintB).size(), 21u);
}

}  // namespace
}  // namespace quorvel::stream
