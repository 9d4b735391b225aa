/*
 * Runs the binary on a settings file with an encrypted key and has a page try a wrong password,
 * unlock with the right one, lock the wallet, and call unlock without a password. Once the process
 * has exited, the test checks which balance requests reached the fake RPC provider. It then
 * searches the log and both output streams for the password, the key pair and the API key.
 */
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "fakes/json_rpc_provider.hpp"
#include "served_binary.hpp"
#include "stored_key.hpp"

// The real binary in serve mode: a page unlocks the stored wallet key with
// its password, over the bridge, and locks it again.
namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "b41dge0b41dge0b41dge0b41dge0b41dge0b41dge0b41dge0b41dge0b41dge00";
constexpr const char* kPair =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmwXszN91JuMFrQRj3vMDpZuRF3ZknQBuRBoWQJEfXstMw";
constexpr const char* kPublicKey = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";
constexpr const char* kPassword = "bridge password 1";
// Travels in the query of the RPC URL and is one of the strings that must not turn up in the
// output.
constexpr const char* kApiKey = "E2EWALLETKEY";

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WalletBridge, APageUnlocksAndLocksTheWallet) {
  const fs::path data_dir = fs::path(std::getenv("QUORVEL_DATA_DIR")) / "wallet-bridge";
  fs::create_directories(data_dir);
  fakes::JsonRpcProvider rpc;
  rpc.answer("getBalance", fakes::RpcAnswer::result({{"value", 2'500'000'000}}));
  // The stream is a temporary, so the settings are flushed and closed before the binary is started
  // below.
  std::ofstream(data_dir / "settings.conf") << "HELIUS_RPC_URL=" << rpc.url(std::string("/?api-key=") + kApiKey)
                                            << "\nENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED="
                                            << encrypted_key_record(kPair, kPassword) << "\n";

  ServedBinary served(data_dir, kToken);
  ASSERT_TRUE(served.page);
  QuorvelProcess& quorvel = served.process;
  BridgeClient* page = served.page.get();

  // The wrong password comes first, while the wallet is still locked. The single getBalance call
  // expected at the end leaves no room for a balance lookup by this attempt.
  const json refused = page->call("unlock_wallet_for_trading", {{"password", "not the password"}});
  EXPECT_EQ(refused.value("err", ""), "Failed to decrypt wallet: Failed to decrypt private key: Invalid password");
  const json unlocked = page->call("unlock_wallet_for_trading", {{"password", kPassword}});
  ASSERT_TRUE(unlocked.contains("ok")) << unlocked.dump();
  EXPECT_EQ(unlocked["ok"]["public_key"], kPublicKey);
  EXPECT_EQ(unlocked["ok"]["success"], true);
  EXPECT_EQ(unlocked["ok"]["needs_unlock"], false);
  // 2'500'000'000 lamports over 1'000'000'000 per SOL is 2.5, which a double holds exactly, so
  // plain equality works.
  EXPECT_EQ(unlocked["ok"]["wallet_info"]["sol_balance"], 2.5);
  EXPECT_EQ(unlocked["ok"]["wallet_info"]["provider_used"], "Helius");
  // The whole object is compared, so an additional field in the reply would fail the test too.
  EXPECT_EQ(page->call("lock_wallet")["ok"],
            (json{{"message", "Wallet locked. Password will be required for next trading operation."},
                  {"success", true}}));
  // An empty argument object is refused for its missing key, with an error about the arguments and
  // not about the wallet's state.
  EXPECT_EQ(page->call("unlock_wallet_for_trading", json::object()).value("err", ""),
            "invalid args `password` for command `unlock_wallet_for_trading`: command unlock_wallet_for_trading "
            "missing required key password");
  page->close();
  quorvel.signal(SIGTERM);
  // Waiting for the exit comes before reading the log and the streams, so that they hold
  // everything the process wrote.
  EXPECT_EQ(quorvel.wait_exit(), 0) << quorvel.err();

  ASSERT_EQ(rpc.calls("getBalance").size(), 1u);
  EXPECT_EQ(rpc.calls("getBalance")[0].params, json::array({kPublicKey}));
  const std::string printed = read_file(data_dir / "quorvel.log") + quorvel.out() + quorvel.err();
  for (const char* secret : {kPassword, kPair, kApiKey}) EXPECT_THAT(printed, Not(HasSubstr(secret))) << secret;
  // This line must be present, which also keeps the searches above from passing merely because
  // nothing was captured.
  EXPECT_THAT(printed, HasSubstr("🔒 Wallet fully locked - all keys cleared"));
}

}  // namespace
}  // namespace quorvel::testing
