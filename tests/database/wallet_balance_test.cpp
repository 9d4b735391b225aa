/*
 * Checks get_real_wallet_balance, which turns a registered wallet source and its asynchronous
 * lookup into a plain number. The failures tested here yield 0.0, so the log line is what tells an
 * empty wallet from a locked one or a failed fetch. The fake source records the keys it was asked
 * for, which shows whether a lookup was started.
 */
#include <gmock/gmock.h>

#include "database/wallet_balance.hpp"
#include "support/db_files.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

// A wallet and providers that answer from the test's table.
class FakeWallet : public WalletBalanceSource {
 public:
  FakeWallet(std::optional<std::string> key, runtime::Result<nlohmann::json> answer)
      : key_(std::move(key)), answer_(std::move(answer)) {}

  std::optional<std::string> cached_public_key() override { return key_; }
  runtime::Task<runtime::Result<nlohmann::json>> fetch_sol_balance(std::string public_key) override {
    asked_for_.push_back(public_key);
    co_return answer_;
  }

  std::vector<std::string> asked_for_;

 private:
  std::optional<std::string> key_;
  runtime::Result<nlohmann::json> answer_;
};

class RealWalletBalance : public FreshDatabase {
 protected:
  // The source is registered for the whole process, so it is cleared here to keep one test's
  // wallet out of the next.
  void TearDown() override { set_wallet_balance_source(nullptr); }
  // Balance lookups are tasks and need a runtime; without one the call gives up before asking.
  runtime::ScopedRuntime runtime_;
};

// Integers are accepted as well as reals and the sign is kept, but the text 1.5 isn't converted
// and counts as no balance. Without a cached key the provider isn't asked, even though this one
// would answer 1.0.
TEST_F(RealWalletBalance, AnswersAndLogLines) {
  const struct {
    const char* name;
    std::optional<std::string> key;
    runtime::Result<nlohmann::json> answer;
    double balance;
    const char* line;
    bool asked;
  } cases[] = {
      {"locked", std::nullopt, nlohmann::json{{"sol_balance", 1.0}}, 0.0,
       "⚠️ Wallet not unlocked, cannot get real balance", false},
      {"real number", "Key1", nlohmann::json{{"sol_balance", 1.25}}, 1.25, "💰 Retrieved real wallet balance: 1.25 SOL",
       true},
      {"integer", "Key1", nlohmann::json{{"sol_balance", 2}}, 2.0, "💰 Retrieved real wallet balance: 2 SOL", true},
      {"negative integer", "Key1", nlohmann::json{{"sol_balance", -3}}, -3.0,
       "💰 Retrieved real wallet balance: -3 SOL", true},
      {"text", "Key1", nlohmann::json{{"sol_balance", "1.5"}}, 0.0, "⚠️ No sol_balance in response, returning 0.0",
       true},
      {"member missing", "Key1", nlohmann::json{{"balance", 1.5}}, 0.0,
       "⚠️ No sol_balance in response, returning 0.0", true},
      {"not an object", "Key1", nlohmann::json::array({1.5}), 0.0, "⚠️ No sol_balance in response, returning 0.0",
       true},
      {"fetch failed", "Key1", runtime::Result<nlohmann::json>::failure("All RPC providers failed"), 0.0,
       "❌ Failed to get wallet balance: All RPC providers failed", true},
  };
  for (const auto& c : cases) {
    auto wallet = std::make_shared<FakeWallet>(c.key, c.answer);
    set_wallet_balance_source(wallet);
    quorvel::testing::LogCapture log;
    EXPECT_EQ(db_->get_real_wallet_balance(), c.balance) << c.name;
    EXPECT_TRUE(log.contains(c.line)) << c.name;
    EXPECT_EQ(wallet->asked_for_, c.asked ? std::vector<std::string>{"Key1"} : std::vector<std::string>{}) << c.name;
  }
}

// Having no source at all is reported in the same way as a locked wallet.
TEST_F(RealWalletBalance, NoWalletRegistered) {
  quorvel::testing::LogCapture log;
  EXPECT_EQ(db_->get_real_wallet_balance(), 0.0);
  EXPECT_TRUE(log.contains("⚠️ Wallet not unlocked, cannot get real balance"));
}

// Uses no fixture, so no runtime exists here. The wallet has a key and would answer 1.0, which
// leaves the lacking runtime as the cause of the 0.0.
TEST(RealWalletBalanceWithoutRuntime, AsksNoProvider) {
  const auto path = fresh_db_path();
  auto db = Database::open(path);
  ASSERT_TRUE(db.ok());
  auto wallet = std::make_shared<FakeWallet>("Key1", nlohmann::json{{"sol_balance", 1.0}});
  set_wallet_balance_source(wallet);
  quorvel::testing::LogCapture log;
  EXPECT_EQ(db->get_real_wallet_balance(), 0.0);
  EXPECT_TRUE(log.contains("No task runtime available"));
  EXPECT_TRUE(wallet->asked_for_.empty());
  set_wallet_balance_source(nullptr);
}

}  // namespace
}  // namespace quorvel::database
