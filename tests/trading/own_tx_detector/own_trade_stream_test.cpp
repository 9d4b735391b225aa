// The wallet's own trades from the token stream reach the detector in their
// own task: a confirmation wait on the chain holds up no later message.
#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/stream_services.hpp"
#include "fakes/token_stream.hpp"
#include "runtime/spawn.hpp"
#include "stream/stream_connection.hpp"
#include "support/eventually.hpp"
#include "swap/real_tx_monitor/chain_fixture.hpp"
#include "trading/own_tx_detector/own_trade_queue.hpp"
#include "trading/own_tx_detector/own_tx_detector.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::own_tx_detector {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using namespace std::chrono_literals;

// Joins the chain fixture, with its RPC fake, database and hand-moved clock, to a fake token
// stream and a backend that counts the stored messages.
class OwnTradeStreamTest : public swap::test::ChainTest {
 protected:
  void TearDown() override {
    // The cached wallet key and the API key are not members of the fixture, so both are cleared
    // here before the base is taken down.
    wallet::lock_wallet_keys();
    config::EnvStore::remove(kHeliusApiKeyName);
    swap::test::ChainTest::TearDown();
  }

  // Both messages differ only in signature and trader; the trader tells the wallet's own trade
  // from a stranger's. The price fits the amounts, 0.05 / 1000 = 0.00005.
  json trade(const std::string& signature, const std::string& trader) const {
    return {{"txType", "buy"},    {"mint", mint_},     {"signature", signature}, {"traderPublicKey", trader},
            {"tokenAmount", 1000}, {"solAmount", 0.05}, {"price", 0.00005},        {"pool", "pump"}};
  }

  fakes::FakeTokenStream stream_{fakes::TokenStreamOptions{.ignore_timing = true}};
  stream::WebSocketStateCell state_;
  std::shared_ptr<fakes::FakeStreamBackend> backend_ = std::make_shared<fakes::FakeStreamBackend>();
};

TEST_F(OwnTradeStreamTest, TheWalletsBuyIsMeasuredWhileLaterMessagesGoOn) {
  wallet::cache_public_key(wallet_);
  ASSERT_TRUE(config::EnvStore::set(kHeliusApiKeyName, "K").ok());
  // A null result means that the chain does not know the transaction, so no attempt can confirm
  // it.
  rpc_.answer("getTransaction", RpcAnswer::result(nullptr));
  insert_trade("real-1", {{"mint", "'" + mint_ + "'"}, {"mode", "'real'"}, {"amount_sol", "0.05"}});
  backend_->put_row(mint_, {"Moon Cat", "MCAT", {}, {}, {}});
  backend_->mark(mint_);
  fakes::StreamScript script;
  // The wallet's own buy comes first, so that its wait could hold up the second message.
  script.steps = {fakes::StreamStep::text(trade("OwnBuy", wallet_).dump()),
                  fakes::StreamStep::text(trade("OtherBuy", "Trader1").dump())};
  stream_.set_script(std::move(script));

  stream::StreamServices services = backend_->services();
  services.own_trades = std::make_shared<OwnTradeQueue>(*pool_);
  stream::WebSocketClient client =
      stream::make_websocket_client(stream_.url(), std::make_shared<stream::StreamServices>(services));
  client.state = &state_;
  auto running = runtime::spawn(stream::run_websocket_connection(client));

  // The detector asked the chain and waits its 10 s; the next message is stored meanwhile.
  ASSERT_TRUE(rpc_.wait_for_calls(1, 10s));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return backend_->inserted_count() == 2; }));
  // Still the value from before the message: both messages are stored, but the detector has
  // written nothing yet.
  EXPECT_EQ(column("real-1", "buy_price"), "0.01");

  // Unconfirmed after the second attempt: the message's figures are written.
  ASSERT_TRUE(quorvel::testing::eventually([&] {
    // Each poll moves the clock by another 10 s, so the wait passes without real time.
    clock_.advance(10s);
    return column("real-1", "signature") == "'OwnBuy'";
  }));
  EXPECT_EQ(column("real-1", "buy_price"), "5.0e-05");
  // Two attempts and no more, however often the clock was moved.
  EXPECT_EQ(rpc_.calls("getTransaction").size(), 2u);
  // The connection is stopped before the join, which would otherwise wait for it to end by itself.
  running.abort();
  (void)runtime::block_on(running.join());
}

}  // namespace
}  // namespace quorvel::trading::own_tx_detector
