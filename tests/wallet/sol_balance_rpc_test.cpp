/*
 * Exercises the balance lookup over JSON-RPC against two fake providers, with the wall clock set
 * by hand. The lookup takes the provider URLs from settings.conf, asks Helius first and moves on
 * to QuickNode when the answer is not a usable balance; if neither gives one, the error carries
 * the last failure. Several tests also check that the API keys in the URLs stay out of logs and
 * error texts. The last test reaches the same lookup through the source object that the database
 * uses.
 */
#include "wallet/sol_balance_rpc.hpp"

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>

#include "config/env_store.hpp"
#include "database/wallet_balance.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/log_capture.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::wallet {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The manual clock stays at this value, which is why it comes back unchanged as last_rpc_sync in
// the expected answer.
constexpr std::int64_t kNowMs = 1'767'225'600'000;
constexpr const char* kKey = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

// Two providers named in settings.conf, their URLs carrying an API key that
// must appear nowhere but in the request itself.
class SolBalanceRpcTest : public config::testing::DataFolderTest {
 protected:
  // A false flag leaves the line out altogether, so that provider is not configured, which is
  // different from being configured and failing.
  void providers(bool helius, bool quicknode) {
    std::string settings;
    if (helius) settings += "HELIUS_RPC_URL=" + helius_.url("/?api-key=HELIUSKEY") + "\n";
    if (quicknode) settings += "QUICKNODE_RPC_URL=" + quicknode_.url("/qn/QNKEY/") + "\n";
    write("settings.conf", settings);
  }
  // Runs the lookup to its end on the calling thread. The timeout can be shortened for the test
  // that really has to wait it out.
  runtime::Result<json> fetch(std::string key = kKey, std::chrono::milliseconds timeout = 5s) {
    return runtime::block_on(fetch_sol_balance_rpc(std::move(key), timeout));
  }
  // Looks for the parameter name as well as the two key values, so a URL printed with its value
  // masked would still be caught.
  void expect_no_secret(const std::string& text) const {
    for (const char* secret : {"HELIUSKEY", "QNKEY", "api-key"}) {
      EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
    }
  }

  // Members are destroyed in reverse order: the providers go first, then the runtime, then the
  // clock, and the log capture last. Reordering them would change what is still alive while the
  // runtime shuts down.
  quorvel::testing::LogCapture log_;
  runtime::ManualWallClock wall_{kNowMs};
  runtime::ScopedRuntime runtime_;
  fakes::JsonRpcProvider helius_;
  fakes::JsonRpcProvider quicknode_;
};

TEST_F(SolBalanceRpcTest, TheFirstProviderThatAnswersABalanceEndsTheSearch) {
  providers(true, true);
  helius_.answer("getBalance", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", 1'500'000'000}}));
  const runtime::Result<json> balance = fetch();
  ASSERT_TRUE(balance.ok()) << balance.error();
  // 1,500,000,000 lamports divided by 1,000,000,000 per SOL gives 1.5. The json type sorts its
  // keys, so the whole answer can be compared as one fixed text.
  EXPECT_EQ(balance->dump(), R"({"last_rpc_sync":1767225600000,"mode":"REAL","provider_used":"Helius",)"
                             R"("sol_balance":1.5,"total_lamports":1500000000})");
  // Helius answered, so QuickNode must not be asked at all.
  EXPECT_TRUE(quicknode_.calls().empty());
  const auto calls = helius_.calls("getBalance");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, std::string(R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":[")") + kKey + R"("]})");
  // The key belongs in the request target, which shows that the URL is used whole even though the
  // logs must not show it.
  EXPECT_EQ(calls[0].target, "/?api-key=HELIUSKEY");
  EXPECT_TRUE(log_.contains("SOL balance from Helius: 1500000000 lamports = 1.5 SOL"));
  EXPECT_TRUE(log_.contains(R"(SOL balance RPC response from Helius: {"id":1,"jsonrpc":"2.0","result":)"));
  for (const auto& line : log_.lines()) expect_no_secret(line);
}

TEST_F(SolBalanceRpcTest, AKeyWithBlanksIsSentAsGivenAndZeroIsABalance) {
  providers(false, true);
  quicknode_.answer("getBalance", RpcAnswer::result({{"value", 0}}));
  // The blanks around the key are neither trimmed nor refused; the check on the params below
  // expects them to arrive. A key made of nothing but blanks is refused, as a later test shows.
  const runtime::Result<json> balance = fetch(" " + std::string(kKey) + " ");
  ASSERT_TRUE(balance.ok()) << balance.error();
  EXPECT_EQ(balance->at("provider_used"), "QuickNode");
  // Zero is a valid unsigned integer, so an empty wallet is a result and not a reason to try
  // another provider.
  EXPECT_EQ(balance->at("total_lamports"), 0);
  EXPECT_EQ(balance->at("sol_balance"), 0.0);
  EXPECT_EQ(quicknode_.calls("getBalance").at(0).params, json::array({" " + std::string(kKey) + " "}));
}

// Only a 2xx answer with an unsigned integer under result.value is a
// balance; anything else hands over to QuickNode with its reason.
TEST_F(SolBalanceRpcTest, WhatIsNoBalanceMakesWayForTheNextProvider) {
  // Some of the cases are close calls. An error field counts even when it is null and a good value
  // stands beside it. A 503 is refused although its body holds a valid balance. 1.5e9 is a whole
  // number but is written as a float, so it is no lamports value.
  struct Case {
    RpcAnswer answer;
    // The expected reason when Helius is the sole provider. It is compared as a prefix, because a
    // dropped connection ends in a text that the test does not fix.
    std::string last_error;
    // The expected log line; an empty text means that the case checks none.
    const char* warning;
  } cases[] = {
      {RpcAnswer::error({{"code", -32602}, {"message", "Invalid param"}}),
       R"(Helius SOL balance RPC error: {"code":-32602,"message":"Invalid param"})",
       R"(SOL balance RPC error from Helius: {"code":-32602,"message":"Invalid param"})"},
      {RpcAnswer::raw(R"({"jsonrpc":"2.0","id":1,"result":{"value":5},"error":null})"),
       "Helius SOL balance RPC error: null", "SOL balance RPC error from Helius: null"},
      {RpcAnswer::raw("<html>502 Bad Gateway</html>").with_status(502), "Helius SOL balance failed: HTTP status 502", ""},
      {RpcAnswer::raw(R"({"result":{"value":7}})").with_status(503), "Helius SOL balance failed: HTTP status 503", ""},
      {RpcAnswer::raw("not json"), "Helius SOL balance failed: response is not JSON", ""},
      {RpcAnswer::raw(R"({"jsonrpc":"2.0","id":1})"), "Helius SOL balance failed: no 'result' field",
       R"(No 'result' field in response from Helius: {"id":1,"jsonrpc":"2.0"})"},
      {RpcAnswer::result({{"context", {}}}), "Helius SOL balance failed: no 'value' field",
       R"(No 'value' field in result from Helius: {"context":null})"},
      {RpcAnswer::raw(R"({"result":{"value":1.5e9}})"), "Helius SOL balance failed: invalid lamports value",
       "Invalid lamports value from Helius: 1500000000.0"},
      {RpcAnswer::result({{"value", -1}}), "Helius SOL balance failed: invalid lamports value",
       "Invalid lamports value from Helius: -1"},
      {RpcAnswer::result({{"value", 2.5}}), "Helius SOL balance failed: invalid lamports value",
       "Invalid lamports value from Helius: 2.5"},
      {RpcAnswer::result({{"value", "100"}}), "Helius SOL balance failed: invalid lamports value",
       R"(Invalid lamports value from Helius: "100")"},
      {RpcAnswer::dropped(), "Helius SOL balance failed: ", ""},
  };
  providers(true, true);
  // Each case runs three rounds: QuickNode rescues the lookup, then both providers fail, then
  // Helius stands alone so that its own reason becomes the reported one.
  for (const Case& c : cases) {
    // Without this, a warning logged by an earlier case could satisfy the check for this one.
    log_.clear();
    helius_.answer("getBalance", c.answer);
    quicknode_.answer("getBalance", RpcAnswer::result({{"value", 42}}));
    const runtime::Result<json> rescued = fetch();
    ASSERT_TRUE(rescued.ok()) << c.last_error << ": " << rescued.error();
    EXPECT_EQ(rescued->at("provider_used"), "QuickNode") << c.last_error;
    EXPECT_EQ(rescued->at("total_lamports"), 42) << c.last_error;
    if (*c.warning) EXPECT_TRUE(log_.contains(c.warning)) << c.warning;

    quicknode_.answer("getBalance", RpcAnswer::error({{"code", 1}}));
    const runtime::Result<json> failed = fetch();
    ASSERT_FALSE(failed.ok());
    // When both fail, QuickNode's error is reported because it was asked last; the reason from
    // Helius is not part of the text.
    EXPECT_EQ(failed.error(), R"(All RPC endpoints failed. Last error: QuickNode SOL balance RPC error: {"code":1})");

    write("settings.conf", "HELIUS_RPC_URL=" + helius_.url("/?api-key=HELIUSKEY") + "\n");
    const runtime::Result<json> alone = fetch();
    ASSERT_FALSE(alone.ok());
    EXPECT_THAT(alone.error(), StartsWith("All RPC endpoints failed. Last error: " + c.last_error));
    expect_no_secret(alone.error());
    // Puts QuickNode back, since the next case needs it for its rescue round.
    providers(true, true);
  }
}

TEST_F(SolBalanceRpcTest, ASlowProviderTimesOutAndTheLastFailureIsReported) {
  providers(true, true);
  helius_.answer("getBalance", RpcAnswer::error({{"code", -32005}}));
  // The answer would come after an hour, so the 300ms limit passed below is what ends the request.
  quicknode_.answer("getBalance", RpcAnswer::result({{"value", 1}}).after(1h));
  const runtime::Result<json> failed = fetch(kKey, 300ms);
  ASSERT_FALSE(failed.ok());
  // Helius has already failed with an RPC error by then, yet the timeout of the later provider is
  // the one that is named.
  EXPECT_THAT(failed.error(), StartsWith("All RPC endpoints failed. Last error: QuickNode SOL balance failed: "));
  EXPECT_THAT(failed.error(), HasSubstr("timed out"));
  expect_no_secret(failed.error());
}

TEST_F(SolBalanceRpcTest, AClosedPortIsATransportFailure) {
  // The provider lives in the inner block just long enough to hand out its URL. Once it is
  // destroyed, nothing answers at that address.
  std::string gone_url;
  {
    fakes::JsonRpcProvider gone;
    gone_url = gone.url("/?api-key=HELIUSKEY");
  }
  // A blank URL counts as not configured. Otherwise QuickNode would be tried second and the last
  // error would name it instead of Helius.
  write("settings.conf", "HELIUS_RPC_URL=" + gone_url + "\nQUICKNODE_RPC_URL=   \n");
  const runtime::Result<json> failed = fetch();
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), StartsWith("All RPC endpoints failed. Last error: Helius SOL balance failed: "));
  expect_no_secret(failed.error());
}

TEST_F(SolBalanceRpcTest, RefusalsBeforeAnyRequest) {
  // Puts a working URL in the environment store to show that it does not stand in for the settings
  // file: the cases without a URL in the file are refused all the same.
  ASSERT_TRUE(config::EnvStore::set("HELIUS_RPC_URL", helius_.url()).ok());
  struct Case {
    const char* settings;
    std::string key;
    std::string error;
  } cases[] = {
      {"HELIUS_RPC_URL=x\n", "   ", "Public key cannot be empty"},
      {"", kKey, "No RPC endpoints configured. Please add Helius or QuickNode RPC URL in settings."},
      {"HELIUS_RPC_URL=\nQUICKNODE_RPC_URL=  \t\n", kKey,
       "No RPC endpoints configured. Please add Helius or QuickNode RPC URL in settings."},
  };
  for (const Case& c : cases) {
    write("settings.conf", c.settings);
    const runtime::Result<json> refused = fetch(c.key);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
  }
  // The settings cannot be read: the reader's own text.
  std::filesystem::remove(dir() / "settings.conf");
  // A directory with the file's name makes the read fail, which must be reported as such and not
  // as a lack of endpoints.
  std::filesystem::create_directory(dir() / "settings.conf");
  const runtime::Result<json> unreadable = fetch();
  // Cleared away before the assertion, so that a failure does not leave the directory behind.
  std::filesystem::remove_all(dir() / "settings.conf");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_THAT(unreadable.error(), StartsWith("Failed to read config file: "));
  config::EnvStore::remove("HELIUS_RPC_URL");
  // Helius was reachable through the environment store the whole time, so a single call here would
  // mean that a refusal came too late.
  EXPECT_TRUE(helius_.calls().empty());
}

TEST_F(SolBalanceRpcTest, TheDatabaseReadsTheWalletThroughTheSource) {
  providers(true, false);
  helius_.answer("getBalance", RpcAnswer::result({{"value", 2'000'000'000}}));
  const auto source = rpc_wallet_balance_source();
  // The key cache is shared state outside this object, so it is emptied first to make the check
  // for no key independent of earlier tests.
  lock_wallet_keys();
  EXPECT_EQ(source->cached_public_key(), std::nullopt);
  cache_public_key(kKey);
  EXPECT_EQ(source->cached_public_key(), kKey);
  const runtime::Result<json> balance = runtime::block_on(source->fetch_sol_balance(kKey));
  // Empties the cache before the assertion, which could otherwise end the test with the key still
  // cached.
  lock_wallet_keys();
  ASSERT_TRUE(balance.ok()) << balance.error();
  EXPECT_EQ(balance->at("sol_balance"), 2.0);
}

}  // namespace
}  // namespace quorvel::wallet
