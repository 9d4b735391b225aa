/*
 * Opens a bought trade in real mode and checks the balance refresh that goes with it. The wallet's
 * balance is asked of a fake RPC provider, whose address the engine finds in settings.conf. When a
 * balance arrives it is announced ahead of the trade's own events; when none does, the trade still
 * opens.
 */
#include "trading/buy/trade_opening.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "fakes/json_rpc_provider.hpp"
#include "runtime/runtime.hpp"
#include "support/text_lines.hpp"
#include "trading/buy/bought_trade.hpp"
#include "trading/buy_engine_fixture.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using quorvel::testing::event_names;
using ::testing::HasSubstr;

constexpr const char* kWallet = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

// A real trade's tail: the wallet's balance is read from a fake provider
// named in settings.conf.
class RealTradeOpeningTest : public BuyEngineTest {
 protected:
  void SetUp() override {
    BuyEngineTest::SetUp();
    settings("HELIUS_RPC_URL=" + helius_.url("/?api-key=K") + "\n");
  }
  void TearDown() override {
    // The file names a provider that ends with this fixture, so it must not be left for later
    // tests.
    std::filesystem::remove(settings_path());
    BuyEngineTest::TearDown();
  }
  static std::filesystem::path settings_path() {
    return std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "settings.conf";
  }
  // Replaces the whole file. The stream is a temporary, so the content is written out and closed
  // before the next statement runs.
  static void settings(const std::string& content) { std::ofstream(settings_path(), std::ios::binary) << content; }

  // Returns the status together with what was printed, so that a test can check both after a
  // single run.
  std::pair<runtime::Status, std::string> open() {
    BoughtTradeTerms terms{"trade_real", kNowMs, 1.0, "real", kExitStrategy, "sell_all", 0.0, 2500.0, "{}"};
    const records::TradeRecord assembled = assemble_bought_trade(token(), terms);
    const BuyInputs in = inputs(token());
    ::testing::internal::CaptureStdout();
    const runtime::Status opened = runtime::block_on(open_bought_trade(in, assembled, assembled));
    return {opened, ::testing::internal::GetCapturedStdout()};
  }

  fakes::JsonRpcProvider helius_;
};

TEST_F(RealTradeOpeningTest, TheBalanceFromTheChainIsAnnouncedBeforeTheTrade) {
  wallet::cache_public_key(kWallet);
  // The chain answers in lamports, 1'000'000'000 to the SOL, so this is the 1.5 SOL expected
  // below.
  helius_.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  const auto [opened, printed] = open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_THAT(printed, HasSubstr("🔄 [BUY-ENGINE-REAL] FORCING RPC BALANCE REFRESH after buy\n"
                                 "✅ [BUY-ENGINE-REAL] RPC Balance refreshed: 1.500000000 SOL\n"));
  const auto sent = events_->wait_for(4);
  ASSERT_EQ(event_names(sent),
            (std::vector<std::string>{"balance-updated", "new-trade", "new-trade", "trades-stats-update"}));
  // Compares the raw text, which also fixes the order of the keys.
  EXPECT_EQ(sent[0].text, R"({"balance_sol":1.5,"mode":"real","sol":1.5,"source":"rpc_after_buy","timestamp":)" +
                              std::to_string(kNowMs) + "}");
  EXPECT_EQ(helius_.calls("getBalance").at(0).params, json::array({kWallet}));
}

TEST_F(RealTradeOpeningTest, NoBalanceNoEvent) {
  struct Case {
    const char* name;
    bool key;
    std::optional<RpcAnswer> answer;
    const char* warning;
  };
  // The first case has an answer ready, so a request made without a key would succeed and be
  // noticed. The second stays last because it overwrites the settings and nothing restores them.
  const Case cases[] = {
      {"no key", false, RpcAnswer::result({{"value", 1}}), nullptr},
      {"no endpoint", true, std::nullopt, "⚠️ [BUY-ENGINE-REAL] Failed to refresh RPC balance: No RPC endpoints"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the key an earlier case or test may have cached.
    wallet::lock_wallet_keys();
    if (c.key) wallet::cache_public_key(kWallet);
    if (c.answer) {
      helius_.answer("getBalance", *c.answer);
    } else {
      settings("");
    }
    // Each run opens a trade under the same id, so the row of the case before has to go first.
    sql("DELETE FROM trades");
    const auto [opened, printed] = open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_THAT(printed, HasSubstr("FORCING RPC BALANCE REFRESH after buy"));
    EXPECT_THAT(printed, ::testing::Not(HasSubstr("RPC Balance refreshed")));
    if (c.warning) EXPECT_TRUE(log_.contains(c.warning));
  }
  // Checked after both cases: neither may have reached the provider or announced a balance.
  EXPECT_TRUE(helius_.calls("getBalance").empty());
  EXPECT_EQ(quorvel::testing::count_of(events_->sent(), "balance-updated"), 0u);
}

}  // namespace
}  // namespace quorvel::trading::testing
