/*
 * Runs the unlocking, locking and display of the trading wallet against stored settings, a
 * scripted RPC provider and a database. An unlock decrypts the stored key, fills the key cache and
 * reads the chain balance; the stored trading mode then decides whether that balance is saved and
 * announced. Tests therefore script the provider's answer, publish the App and set the mode before
 * they unlock. The second half checks what a locked and an unlocked wallet show, and where the
 * figures come from.
 */
#include <gmock/gmock.h>

#include "commands/wallet_fixture.hpp"
#include "wallet/realtime_balance.hpp"
#include "wallet/wallet_data.hpp"
#include "wallet/wallet_unlock.hpp"

namespace quorvel::wallet {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::ElementsAre;
using namespace commands::testing;
using namespace std::chrono_literals;

// The wallet_info of a successful unlock whose balance read gave no answer. A real balance of zero
// looks different: it keeps the mode REAL and names its provider.
const json kUnknownBalance = {{"configured", false}, {"mode", "UNKNOWN"}, {"sol_balance", 0}, {"total_lamports", 0}};

// Both figures come from the caller and neither is derived from the other, so a wrong conversion
// in the tested code shows up: 1'500'000'000 lamports must arrive with 1.5 SOL.
json rpc_balance(std::uint64_t lamports, double sol) {
  return json{{"last_rpc_sync", kNowMs}, {"mode", "REAL"},        {"provider_used", "Helius"},
              {"sol_balance", sol},      {"total_lamports", lamports}};
}

// Commands answer with an "ok" or an "err" object; this builds the whole "ok" answer, so an extra
// or absent field fails the comparison.
json unlocked(const json& wallet_info) {
  return json{{"ok", {{"needs_unlock", false}, {"public_key", commands::testing::kPublicKey}, {"success", true}, {"wallet_info", wallet_info}}}};
}

class WalletUnlockTest : public commands::testing::WalletCommandsTest {
 protected:
  json unlock(const std::string& password = kPassword) { return call("unlock_wallet_for_trading", {{"password", password}}); }
  // The mode is stored exactly as given, letter case included, which the "REAL" case below relies
  // on.
  void set_mode(const std::string& mode) {
    sql("UPDATE global_trading_config SET trading_mode = '" + mode + "' WHERE id = 1");
  }
  // A registered manager whose recalculations the test hears.
  void start_manager() {
    // The emitter is attached before the manager is registered, so a recalculation started by an
    // unlock already has somewhere to report.
    manager = wallet::RealtimeBalanceManager::create({pool, service});
    ASSERT_TRUE(manager->set_app_handle(manager_events).ok());
    wallet::register_realtime_balance_manager(manager);
  }
  // The value comes back in SQL quotes, which is why expectations read '1.5' with the quotes
  // inside the string.
  std::string initial_real() const { return stored("SELECT value FROM config WHERE key = 'initial_balance_real'"); }

  // Kept apart from the fixture's own events, so the manager's updates and the event sent by the
  // unlock can each be counted exactly.
  std::shared_ptr<::quorvel::testing::RecordingEmitter> manager_events =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
  std::shared_ptr<wallet::RealtimeBalanceManager> manager;
};

// The full path: both keys are cached, the chain balance is saved as initial_balance_real, the
// manager recalculates from it, and the resulting snapshot goes out in balance-initialized.
TEST_F(WalletUnlockTest, RealModeTakesTheChainBalanceAndAnnouncesIt) {
  store_key(commands::testing::kPair, helius_line());
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  publish_app();
  set_mode("real");
  start_manager();

  EXPECT_EQ(unlock(), unlocked(rpc_balance(1'500'000'000, 1.5)));
  EXPECT_EQ(get_cached_public_key(), commands::testing::kPublicKey);
  const auto cached = get_cached_private_key();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->view(), commands::testing::kPair);
  // The provider is asked with the public key as its only parameter.
  EXPECT_EQ(helius.calls("getBalance").at(0).params, json::array({commands::testing::kPublicKey}));
  EXPECT_EQ(initial_real(), "'1.5'");

  const auto recalculated = manager_events->sent();
  ASSERT_THAT(::quorvel::testing::event_names(recalculated), ElementsAre("realtime-balance-update"));
  EXPECT_EQ(json::parse(recalculated[0].text).at("update_reason"), "Manual update");
  const auto sent = events->sent();
  ASSERT_THAT(::quorvel::testing::event_names(sent), ElementsAre("balance-initialized"));
  // The available and locked amounts are present only because a manager supplied a snapshot; the
  // next test gets a shorter event with another source.
  EXPECT_EQ(sent[0].value, (json{{"available_sol", 1.5},
                                 {"balance_sol", 1.5},
                                 {"locked_sol", 0.0},
                                 {"mode", "real"},
                                 {"source", "rpc_after_unlock"},
                                 {"timestamp", kNowMs}}));
  for (const char* line : {"💰 [UNLOCK-WALLET] In REAL mode - updating balance from RPC...",
                           "✅ [UNLOCK-WALLET] Balance updated from RPC: 1.5 SOL",
                           "🔄 [UNLOCK-WALLET] Forcing balance snapshot recalculation with new initial_balance_real",
                           "📊 [UNLOCK-WALLET] Fresh snapshot: total=1.5 SOL, available=1.5 SOL"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  // Comes last so that it covers everything logged and sent during the test.
  expect_no_secret(logged_and_sent());
}

// Saving the balance does not depend on the manager: initial_balance_real still becomes 1.5, but
// with no snapshot to draw on the event carries just the total.
TEST_F(WalletUnlockTest, WithoutAManagerTheEventCarriesTheChainBalance) {
  store_key(commands::testing::kPair, helius_line());
  helius.answer("getBalance", RpcAnswer::result({{"value", 1'500'000'000}}));
  publish_app();
  set_mode("real");

  EXPECT_EQ(unlock(), unlocked(rpc_balance(1'500'000'000, 1.5)));
  const auto sent = events->sent();
  ASSERT_THAT(::quorvel::testing::event_names(sent), ElementsAre("balance-initialized"));
  EXPECT_EQ(sent[0].value, (json{{"balance_sol", 1.5},
                                 {"mode", "real"},
                                 {"source", "rpc_after_unlock_no_manager"},
                                 {"timestamp", kNowMs}}));
  EXPECT_EQ(initial_real(), "'1.5'");
}

// Only the key can fail an unlock; what follows it only decides whether the
// stored balance changes.
TEST_F(WalletUnlockTest, TheBalanceStepsNeverFailTheUnlock) {
  struct Case {
    const char* name;
    const char* mode;  // nullptr: no App published
    std::optional<RpcAnswer> rpc;  // none: no provider configured
    json wallet_info;
    // nullptr: no log line is looked for.
    const char* line;
  };
  // The mode comparison is case-sensitive, so "REAL" skips the update just as "simulation" does,
  // while wallet_info still shows the chain balance. In "real" mode an error, a timeout and a
  // missing provider all end up as a balance of 0, and 0 is never saved, so a failed read cannot
  // overwrite the stored figure.
  const Case cases[] = {
      {"simulation", "simulation", RpcAnswer::result({{"value", 1'500'000'000}}), rpc_balance(1'500'000'000, 1.5),
       "📊 [UNLOCK-WALLET] In simulation mode - balance update skipped"},
      {"real in capitals", "REAL", RpcAnswer::result({{"value", 1'500'000'000}}), rpc_balance(1'500'000'000, 1.5),
       "📊 [UNLOCK-WALLET] In REAL mode - balance update skipped"},
      {"real, zero balance", "real", RpcAnswer::result({{"value", 0}}), rpc_balance(0, 0.0),
       "⚠️ [UNLOCK-WALLET] RPC balance is 0 - not updating stored balance"},
      {"real, provider error", "real", RpcAnswer::error({{"code", -32000}, {"message", "busy"}}), kUnknownBalance,
       "⚠️ [UNLOCK-WALLET] RPC balance is 0 - not updating stored balance"},
      {"real, provider hangs", "real", RpcAnswer::result({{"value", 1}}).after(1h), kUnknownBalance,
       "⚠️ [UNLOCK-WALLET] RPC balance is 0 - not updating stored balance"},
      {"real, no provider", "real", std::nullopt, kUnknownBalance,
       "⚠️ [UNLOCK-WALLET] RPC balance is 0 - not updating stored balance"},
      {"no App", nullptr, RpcAnswer::result({{"value", 1'500'000'000}}), rpc_balance(1'500'000'000, 1.5), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so keys, App and log are reset by hand. Otherwise the last case
    // would still find the App of the one before, and a log line from an earlier case could
    // satisfy a later check.
    lock_wallet_keys();
    app_access::clear_global_app();
    log.clear();
    store_key(commands::testing::kPair, c.rpc ? helius_line() : "");
    if (c.rpc) helius.answer("getBalance", *c.rpc);
    if (c.mode) {
      publish_app();
      set_mode(c.mode);
    }
    // Only the provider that hangs is waited for briefly.
    const auto timeout = c.rpc && c.rpc->delay > 0ms ? 2s : 30s;
    // Called directly, not by command name, so that the timeout can be passed. The result has no
    // envelope, hence the comparison with only the "ok" part.
    const runtime::Result<json> answer = runtime::block_on(unlock_trading_wallet(wallet::SecretText(commands::testing::kPassword), timeout));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, unlocked(c.wallet_info).at("ok"));
    EXPECT_EQ(get_cached_public_key(), commands::testing::kPublicKey);
    if (c.line) EXPECT_TRUE(log.contains(c.line)) << c.line;
    EXPECT_EQ(initial_real(), "'0.0'") << "the seeded value stays";
  }
  // Checked once after the loop: none of the cases may announce a balance.
  EXPECT_TRUE(events->sent().empty());
}

// The cases stop at different points: decryption, a missing record, the encryption flag, and the
// reading of the decrypted text. In the last one the password is right, so the cells must stay
// empty until the text has proved to be a usable key.
TEST_F(WalletUnlockTest, AFailedUnlockLeavesTheCacheAsItWas) {
  store_key(commands::testing::kPair, helius_line());
  helius.answer("getBalance", RpcAnswer::result({{"value", 1}}));
  struct Case {
    const char* name;
    std::string settings;
    std::string password;
    const char* error;
  };
  const Case cases[] = {
      {"wrong password", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record_of(commands::testing::kPair, commands::testing::kPassword) + "\n",
       "wrong", "Failed to decrypt wallet: Failed to decrypt private key: Invalid password"},
      {"no key", "ENCRYPTION_ENABLED=true\n", commands::testing::kPassword, "Failed to decrypt wallet: No encrypted private key found"},
      {"encryption off", "SOLANA_PRIVATE_KEY_ENCRYPTED=" + record_of(commands::testing::kPair, commands::testing::kPassword) + "\n", commands::testing::kPassword,
       "Failed to decrypt wallet: Encryption is not enabled. Use legacy method or enable encryption first."},
      {"stored text is no key",
       "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record_of("not a key", commands::testing::kPassword) + "\n", commands::testing::kPassword,
       "Failed to extract public key: Unsupported private key format. Supported: base58 string (32 or 64 bytes) or "
       "JSON array"},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole settings file, so nothing carries over from the one before.
    write("settings.conf", c.settings);
    EXPECT_EQ(unlock(c.password), (json{{"err", c.error}})) << c.name;
    EXPECT_FALSE(get_cached_public_key().has_value()) << c.name;
    EXPECT_FALSE(get_cached_private_key().has_value()) << c.name;
  }
  // An answer was scripted above, so an empty call list shows that the unlock stopped before
  // asking.
  EXPECT_TRUE(helius.calls().empty()) << "no balance read after a failed unlock";

  // A wallet unlocked before stays unlocked.
  store_key(commands::testing::kPair, helius_line());
  ASSERT_TRUE(unlock().contains("ok"));
  // This time the cells are full when the wrong password arrives, and the failure must not clear
  // them.
  EXPECT_EQ(unlock("wrong"), (json{{"err", "Failed to decrypt wallet: Failed to decrypt private key: Invalid password"}}));
  EXPECT_EQ(get_cached_public_key(), commands::testing::kPublicKey);
  expect_no_secret(logged_and_sent());
}

TEST_F(WalletUnlockTest, LockEmptiesTheCacheAndLeavesTheSettings) {
  store_key(commands::testing::kPair, helius_line());
  helius.answer("getBalance", RpcAnswer::result({{"value", 1}}));
  // Read before the unlock, so the comparison at the end shows that neither unlocking nor locking
  // rewrites the file.
  const std::string settings = read("settings.conf");
  ASSERT_TRUE(unlock().contains("ok"));
  const json locked = {
      {"ok", {{"message", "Wallet locked. Password will be required for next trading operation."}, {"success", true}}}};
  EXPECT_EQ(call("lock_wallet"), locked);
  EXPECT_FALSE(get_cached_public_key().has_value());
  EXPECT_FALSE(get_cached_private_key().has_value());
  EXPECT_EQ(call("lock_wallet"), locked) << "a locked wallet locks again";
  EXPECT_EQ(read("settings.conf"), settings);
}

}  // namespace
}  // namespace quorvel::wallet

namespace quorvel::wallet {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using namespace commands::testing;

// A service whose task is gone: every request is refused.
std::shared_ptr<wallet::BalanceService> stopped_service() {
  // The receiving end is destroyed when this function returns, while the sender lives on inside
  // the service. Requests then fail at once as "Balance service unavailable" instead of waiting
  // for an answer.
  auto [tx, rx] = wallet::BalanceService::Channel::make();
  return std::make_shared<wallet::BalanceService>(std::move(tx));
}

class WalletDataTest : public WalletCommandsTest {
 protected:
  json data() { return runtime::block_on(get_wallet_data()); }
  runtime::Result<json> from_service(std::optional<std::string> id) {
    return runtime::block_on(get_wallet_balance_from_service(std::move(id)));
  }
  // Expected rows are read from the service itself, so the tests check that a row is passed on
  // unchanged, not its figures. The service must be running, because value() needs a successful
  // result.
  json row_of(const std::string& id) const { return runtime::block_on(service->get_balance(id)).value().to_value(); }
};

// Goes through three states: no App, an App with a running service, and an App whose service has
// stopped. Without a usable service get_wallet_data falls back to the LOCKED placeholder, while
// get_wallet_balance_from_service returns an error.
TEST_F(WalletDataTest, ALockedWalletShowsTheServiceRowOrAsksForTheUnlock) {
  const json locked = {{"configured", false}, {"encrypted", true}, {"mode", "LOCKED"}, {"needs_unlock", true},
                       {"sol_balance", 0},    {"total_lamports", 0}};
  EXPECT_EQ(data(), (json{{"is_unlocked", false}, {"wallet_info", locked}})) << "no App";
  EXPECT_EQ(from_service(std::nullopt).error(), "Balance service not available");

  publish_app();
  EXPECT_EQ(data(), (json{{"is_unlocked", false}, {"wallet_info", row_of("default")}}));
  ASSERT_TRUE(from_service("w1").ok());
  EXPECT_EQ(*from_service("w1"), row_of("w1"));
  // Without an id the row named "default" is read.
  EXPECT_EQ(*from_service(std::nullopt), row_of("default"));

  service = stopped_service();
  publish_app();
  EXPECT_EQ(data(), (json{{"is_unlocked", false}, {"wallet_info", locked}}));
  EXPECT_EQ(from_service(std::nullopt).error(), "Failed to get wallet balance: Balance service unavailable");
}

// A cached public key alone makes the wallet count as unlocked: no private key is cached and no
// password is given here.
TEST_F(WalletDataTest, AnUnlockedWalletShowsItsBalanceOnChain) {
  write("settings.conf", helius_line());
  wallet::cache_public_key(commands::testing::kPublicKey);
  helius.answer("getBalance", RpcAnswer::result({{"value", 2'000'000'000}}));
  EXPECT_EQ(data(), (json{{"is_unlocked", true}, {"wallet_info", rpc_balance(2'000'000'000, 2.0)}}));
  // When the provider fails, the wallet stays unlocked and shows zeros under the mode
  // CACHED_ERROR, not the UNKNOWN that an unlock reports.
  helius.answer("getBalance", RpcAnswer::error({{"code", -32000}, {"message", "busy"}}));
  EXPECT_EQ(data(), (json{{"is_unlocked", true},
                          {"wallet_info", {{"configured", false}, {"mode", "CACHED_ERROR"}, {"sol_balance", 0},
                                           {"total_lamports", 0}}}}));
}

}  // namespace
}  // namespace quorvel::wallet
