/*
 * Drives the served binary through a page's bridge calls: the switch to real trading is refused at
 * first, and goes through once the wallet is unlocked and the terms are stored for its public key.
 * A fake RPC provider supplies the balance, and settings.conf is written before the process
 * starts. After the switch the test checks the emitted events and reads the configuration back,
 * then ends the process with SIGTERM.
 */
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/json_rpc_provider.hpp"
#include "served_binary.hpp"
#include "stored_key.hpp"
#include "support/eventually.hpp"

// The real binary in serve mode: a page switches to real trading as the
// trading screen does it, over the bridge.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kToken = "c0nf16c0nf16c0nf16c0nf16c0nf16c0nf16c0nf16c0nf16c0nf16c0nf16c0n0";
// Encrypted into settings.conf below. kPublicKey has to be the public key of this pair, because
// the acceptance of the terms is stored under it.
constexpr const char* kPair =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmwXszN91JuMFrQRj3vMDpZuRF3ZknQBuRBoWQJEfXstMw";
constexpr const char* kPublicKey = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";
constexpr const char* kPassword = "switch password 1";
constexpr const char* kTermsRefusal =
    "Terms of Service not accepted. You must accept the TOS before enabling real trading mode.";

// The payloads of `event` among the frames, in order.
std::vector<json> payloads_of(const std::vector<json>& frames, const std::string& event) {
  std::vector<json> out;
  for (const json& frame : frames) {
    // A frame without an event name compares as empty and is skipped; one that matches must carry
    // a payload, since a const lookup does not tolerate a missing key.
    if (frame.value("event", "") == event) out.push_back(frame["payload"]);
  }
  return out;
}

TEST(TradingConfigBridge, APageSwitchesToRealTradingOnceUnlockedWithTheTermsAccepted) {
  // QUORVEL_DATA_DIR must be set, as a path cannot be built from the null that getenv would
  // return.
  const fs::path data_dir = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "trading-config-bridge";
  fs::create_directories(data_dir);
  fakes::JsonRpcProvider rpc;
  // The balance is in lamports, 1'000'000'000 to one SOL, so this is the 2.5 expected as
  // initial_balance_real further down.
  rpc.answer("getBalance", fakes::RpcAnswer::result({{"value", 2'500'000'000}}));
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the binary starts.
  std::ofstream(data_dir / "settings.conf") << "HELIUS_RPC_URL=" << rpc.url("/?api-key=E2ESWITCHKEY")
                                            << "\nENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED="
                                            << encrypted_key_record(kPair, kPassword) << "\n";
  ServedBinary served(data_dir, kToken);
  ASSERT_TRUE(served.page);
  BridgeClient& page = *served.page;

  // Answered once start-up has built the application.
  json configuration;
  // Each attempt overwrites `configuration`, so a failure prints the last reply received.
  ASSERT_TRUE(eventually([&] {
    configuration = page.call("get_trading_configuration");
    return configuration.contains("ok");
  })) << configuration.dump();
  // Starting from the configuration the binary returned means that the update changes trading_mode
  // and sends the other fields back as they came.
  json global = configuration["ok"]["global_config"];
  EXPECT_EQ(global["trading_mode"], "simulation");
  global["trading_mode"] = "real";

  // The front end unlocks and records the terms before it switches.
  EXPECT_EQ(page.call("update_global_trading_config", {{"config", global}}).value("err", ""), kTermsRefusal);
  (void)page.take_other_frames();
  // The frames gathered so far were dropped just above, so the event counts below belong to the
  // switch that succeeds.
  ASSERT_TRUE(page.call("unlock_wallet_for_trading", {{"password", kPassword}}).contains("ok"));
  const json terms{{"accepted", true}, {"at", 1767225600000}, {"public_key", kPublicKey}};
  // The value is a string holding JSON text, hence the dump, and the config key ends in the
  // wallet's public key.
  ASSERT_TRUE(page.call("update_config", {{"key", std::string("accepted_tos_v1:") + kPublicKey},
                                          {"value", terms.dump()}})
                  .contains("ok"));
  const json switched = page.call("update_global_trading_config", {{"config", global}});
  ASSERT_TRUE(switched.contains("ok")) << switched.dump();
  // Success carries a null result, which is why the check before it asks whether the key is there
  // and not for its value.
  EXPECT_TRUE(switched["ok"].is_null());
  const std::vector<json> frames = page.take_other_frames();
  const std::vector<json> changed = payloads_of(frames, "trading-mode-changed");
  // Exactly one event is expected, and the assertion also guards the indexing that follows.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0]["old_mode"], "simulation");
  EXPECT_EQ(changed[0]["new_mode"], "real");
  const std::vector<json> config_updated = payloads_of(frames, "config-updated");
  ASSERT_EQ(config_updated.size(), 1u);
  EXPECT_EQ(config_updated[0]["trading_mode"], "real");

  EXPECT_EQ(page.call("get_trading_configuration")["ok"]["global_config"]["trading_mode"], "real");
  EXPECT_EQ(page.call("get_config", {{"key", "initial_balance_real"}})["ok"], "2.5");
  EXPECT_EQ(page.call("verify_trading_mode")["ok"]["trading_mode"], "real");
  page.close();
  // Exit code 0 shows that the process handled the signal and ended by itself; death by the
  // signal's default action would not give it.
  served.process.signal(SIGTERM);
  EXPECT_EQ(served.process.wait_exit(), 0) << served.process.err();
}

}  // namespace
}  // namespace quorvel::testing
