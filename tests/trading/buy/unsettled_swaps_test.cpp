#include "trading/buy/unsettled_swaps.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/spawn.hpp"
#include "support/chain_transaction.hpp"
#include "support/recording_emitter.hpp"
#include "support/token_accounts.hpp"
#include "trading/buy/trade_opening.hpp"
#include "trading/buy_engine_fixture.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using quorvel::testing::event_names;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr const char* kWallet = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
constexpr const char* kSignature = "5unsettledSig";

RpcAnswer signature_status(const char* confirmation, json err = nullptr) {
  return RpcAnswer::result({{"context", {{"slot", 7}}},
                            {"value", json::array({{{"slot", 7},
                                                    {"confirmations", nullptr},
                                                    {"err", std::move(err)},
                                                    {"confirmationStatus", confirmation}}})}});
}
RpcAnswer signature_not_visible() {
  return RpcAnswer::result({{"context", {{"slot", 7}}}, {"value", json::array({nullptr})}});
}
// The wallet's token accounts of the mint: none, or one holding `raw`.
RpcAnswer holding(std::optional<std::string> raw, int decimals = 6) {
  return RpcAnswer::result(quorvel::testing::token_accounts_result(raw, decimals));
}

// A real trade of 0.05 SOL held 'unsettled' (or left as the run left it)
// while the swap's outcome is unknown, against the RPC provider's fake.
class UnsettledSwapsTest : public BuyEngineTest {
 protected:
  void SetUp() override {
    BuyEngineTest::SetUp();
    if (HasFatalFailure()) return;
    write_settings("HELIUS_RPC_URL=" + rpc_.url("/?api-key=SECRETKEY") + "\n");
    wallet::cache_public_key(kWallet);
    settler_.emplace(inputs(token()));
  }
  void TearDown() override {
    write_settings("");
    BuyEngineTest::TearDown();
  }
  static void write_settings(const std::string& content) {
    const runtime::Status written = config::replace_file(config::get_config_dir().value() / "settings.conf", content);
    ASSERT_TRUE(written.ok()) << written.error();
  }
  void insert_real(const std::string& id, const char* status, std::optional<std::string> signature,
                   std::chrono::milliseconds age) {
    // An earlier case's run moved the calendar on, the more the slower the
    // provider answered: the row's age counts from where the calendar starts.
    wall_.set(kNowMs);
    insert_trade(id, 0.0,
                 {{"mint", "'" + std::string(kBuyMint) + "'"},
                  {"status", std::string("'") + status + "'"},
                  {"mode", "'real'"},
                  {"amount_sol", "0.05"},
                  {"original_token_amount", "0"},
                  {"remaining_token_amount", "0"},
                  {"open_date", std::to_string(kNowMs - age.count())},
                  {"signature", signature ? "'" + *signature + "'" : "NULL"}});
  }
  std::optional<records::TradeRecord> stored(const std::string& id) const {
    const auto found = runtime::block_on(pool_->get_trade_by_id(id));
    EXPECT_TRUE(found.ok()) << found.error();
    return found.ok() ? *found : std::nullopt;
  }
  // Runs the task to its end, moving the clock on whenever it sleeps (the
  // balance refresh after a settled buy).
  void run(runtime::Task<void> task) {
    ::testing::internal::CaptureStdout();
    auto handle = runtime::spawn(std::move(task));
    while (!handle.is_finished()) {
      if (clock_.wait_for_sleepers(kPoolSleepers + 1, 20ms)) clock_.advance(500ms);
    }
    (void)runtime::block_on(handle.join());
    ::testing::internal::GetCapturedStdout();
  }
  void pass() { run(settler_->settle_pass()); }
  // Ends the sell engines of the trades opened so far: an engine's timer is a
  // sleeper too, and would let run() move the clock on while a pass waits on
  // the provider.
  void stop_engines() {
    std::vector<SellEngineHandle> engines;
    {
      runtime::MutexGuard<LockedRegistry::Entries> held = registry_->hold();
      for (auto& [id, engine] : *held) engines.push_back(std::move(engine));
      held->clear();
    }
    for (SellEngineHandle& engine : engines) {
      (void)engine.stop_tx.send(SellEngineStop{});
      (void)runtime::block_on(engine.task.join());
    }
  }

  fakes::JsonRpcProvider rpc_;
  std::optional<SwapSettler> settler_;
};

// One pass over one unsettled trade, by what the chain says of its swap.
TEST_F(UnsettledSwapsTest, APassSettlesWhatTheChainKnows) {
  struct Case {
    const char* name;
    std::optional<RpcAnswer> status;  // none: the trade has no signature
    RpcAnswer balance;
    std::chrono::milliseconds age;
    std::optional<double> opened_with;  // tokens; none: not opened
    bool released;
    std::optional<json> transaction = std::nullopt;  // none: the provider does not have it
  };
  // The wallet held 100.5 tokens of the mint before the swap brought it
  // 754.586335 more.
  quorvel::testing::ChainTx swap;
  swap.signature = kSignature;
  swap.keys = {"Vau1t11111111111111111111111111111111111111", kWallet};
  swap.pre_balances = {1, 2'000'000'000};
  swap.post_balances = {1, 1'950'000'000};
  swap.pre_tokens = {{kBuyMint, kWallet, 100.5}};
  swap.post_tokens = {{kBuyMint, kWallet, 855.086335}};
  const Case cases[] = {
      {"landed: opened with what the swap moved, not what the wallet holds", signature_status("confirmed"),
       holding("855086335"), 1min, 754.586335, false, swap.to_json()},
      {"landed, its transaction not found: what the wallet holds", signature_status("confirmed"),
       holding("754586335"), 1min, 754.586335, false},
      {"finalized, nine decimals", signature_status("finalized"), holding("5000000000", 9), 1min, 5.0, false},
      {"failed on chain", signature_status("confirmed", {{"InstructionError", json::array({0, "Custom"})}}),
       holding("0"), 1min, std::nullopt, true},
      {"not seen but in the wallet", signature_not_visible(), holding("1000000"), 1min, 1.0, false},
      {"not seen yet", signature_not_visible(), holding(std::nullopt), 1min, std::nullopt, false},
      {"not seen long after its blockhash expired", signature_not_visible(), holding(std::nullopt), 5min,
       std::nullopt, true},
      {"seen as processed only", signature_status("processed"), holding(std::nullopt), 5min, std::nullopt, false},
      {"provider unreachable", RpcAnswer::dropped(), holding(std::nullopt), 5min, std::nullopt, false},
      {"balance unreadable", signature_not_visible(), RpcAnswer::error({{"code", -32000}, {"message", "busy"}}), 5min,
       std::nullopt, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "trade_u" + std::to_string(++n);
    sql("DELETE FROM trades;");
    insert_real(id, "unsettled", kSignature, c.age);
    if (c.status) rpc_.answer("getSignatureStatuses", *c.status);
    rpc_.answer("getTokenAccountsByOwner", c.balance);
    rpc_.answer("getTransaction", RpcAnswer::result(c.transaction.value_or(nullptr)));
    const std::size_t events_before = events_->sent().size();
    pass();
    const std::optional<records::TradeRecord> trade = stored(id);
    if (c.released) {
      EXPECT_FALSE(trade);
      continue;
    }
    ASSERT_TRUE(trade);
    if (!c.opened_with) {
      EXPECT_EQ(trade->status, "unsettled");
      EXPECT_EQ(events_->sent().size(), events_before);
      continue;
    }
    EXPECT_EQ(trade->status, "open");
    EXPECT_EQ(trade->signature, kSignature);
    EXPECT_DOUBLE_EQ(trade->original_token_amount, *c.opened_with);
    EXPECT_DOUBLE_EQ(trade->remaining_token_amount, *c.opened_with);
    EXPECT_DOUBLE_EQ(trade->buyPrice, 0.05 / *c.opened_with);
    EXPECT_EQ(registry_->wait_for_running(id), true);
    EXPECT_THAT(event_names(events_->sent()), Contains("new-trade"));
    stop_engines();
  }
  const auto asked = rpc_.calls("getTokenAccountsByOwner");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].params, json::array({kWallet, {{"mint", kBuyMint}}, {{"encoding", "jsonParsed"}}}));
  const auto fetched = rpc_.calls("getTransaction");
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched[0].params[0], kSignature);
}

TEST_F(UnsettledSwapsTest, AnOutcomeStillUnknownIsToldOnceAndTheRowStays) {
  insert_real("trade_u1", "unsettled", kSignature, 11min);
  rpc_.answer("getSignatureStatuses", RpcAnswer::dropped());
  pass();
  pass();
  std::vector<std::string> told;
  for (const auto& sent : events_->sent()) {
    if (sent.event == kUnsettledEvent) told.push_back(sent.value.at("type").get<std::string>());
  }
  EXPECT_EQ(told, std::vector<std::string>{"unsettled_real_trade"});
  EXPECT_EQ(log_.count("still unsettled after 11 min"), 1u);
  EXPECT_TRUE(log_.contains("check https://explorer.solana.com/tx/" + std::string(kSignature)));
  ASSERT_TRUE(stored("trade_u1"));
  EXPECT_EQ(stored("trade_u1")->status, "unsettled");
  // Still held: the mint cannot be bought again.
  records::TradeRecord again;
  again.id = "trade_again";
  again.mint = kBuyMint;
  again.status = "pending";
  const runtime::Result<std::string> held = runtime::block_on(pool_->insert_trade_with_limit_check(again, 1));
  ASSERT_FALSE(held.ok());
  EXPECT_THAT(held.error(), HasSubstr("Max trades per token reached (1/1)"));
}

// The run ended between the order and the execute call: its row is pending,
// without a signature, and nothing else will settle it.
TEST_F(UnsettledSwapsTest, APendingRowLeftByTheLastRunIsSettledAtStartUp) {
  struct Case {
    const char* name;
    RpcAnswer balance;
    std::chrono::milliseconds age;
    const char* status;  // nullptr: released
  };
  const Case cases[] = {
      {"the swap landed", holding("2500000"), 1min, "open"},
      {"it never went out", holding(std::nullopt), 10min, nullptr},
      {"it may still land", holding(std::nullopt), 1min, "unsettled"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "trade_p" + std::to_string(++n);
    sql("DELETE FROM trades;");
    insert_real(id, "pending", std::nullopt, c.age);
    rpc_.answer("getTokenAccountsByOwner", c.balance);
    run(settler_->settle_at_start_up());
    // The landed trade's engine would let the next case's run() move the clock on.
    stop_engines();
    const std::optional<records::TradeRecord> trade = stored(id);
    if (!c.status) {
      EXPECT_FALSE(trade);
      continue;
    }
    ASSERT_TRUE(trade);
    EXPECT_EQ(trade->status, c.status);
  }
  EXPECT_TRUE(log_.contains("⏳ [SETTLE] 1 trade(s) left pending by the last run - settling them from the chain"));
  EXPECT_TRUE(rpc_.calls("getSignatureStatuses").empty()) << "no signature to ask about";
}

TEST_F(UnsettledSwapsTest, WithoutAnRpcUrlStartUpSaysSoAndKeepsTheRow) {
  write_settings("");
  insert_real("trade_u1", "unsettled", kSignature, 1min);
  run(settler_->settle_at_start_up());
  EXPECT_TRUE(log_.contains(
      "❌ [SETTLE] 1 real trade(s) unsettled and HELIUS_RPC_URL not configured: they stay unsettled, holding their "
      "tokens, until it is set"));
  ASSERT_TRUE(stored("trade_u1"));
  EXPECT_EQ(stored("trade_u1")->status, "unsettled");
  EXPECT_TRUE(rpc_.calls().empty());
}

// A landed swap whose trade cannot be written stays unsettled with its
// signature, and the next pass opens it once the write works again.
TEST_F(UnsettledSwapsTest, ALandedTradeThatCouldNotBeSavedIsOpenedByTheNextPass) {
  insert_real("trade_f1", "pending", std::nullopt, 1min);
  sql("CREATE TRIGGER refuse_open BEFORE UPDATE ON trades WHEN NEW.status = 'open' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  records::TradeRecord landed = *stored("trade_f1");
  landed.status = "open";
  landed.signature = kSignature;
  const runtime::Status saved = runtime::block_on(finalize_landed_trade(*pool_, landed));
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), HasSubstr("disk full"));
  EXPECT_EQ(log_.count("Saving landed trade trade_f1 failed (attempt "), 3u);
  ASSERT_TRUE(stored("trade_f1"));
  EXPECT_EQ(stored("trade_f1")->status, "unsettled");
  EXPECT_EQ(stored("trade_f1")->signature, kSignature);

  sql("DROP TRIGGER refuse_open;");
  rpc_.answer("getSignatureStatuses", signature_status("confirmed"));
  rpc_.answer("getTokenAccountsByOwner", holding("754586335"));
  pass();
  EXPECT_EQ(stored("trade_f1")->status, "open");
  EXPECT_DOUBLE_EQ(stored("trade_f1")->original_token_amount, 754.586335);
  EXPECT_EQ(registry_->wait_for_running("trade_f1"), true);
}

}  // namespace
}  // namespace quorvel::trading::testing
