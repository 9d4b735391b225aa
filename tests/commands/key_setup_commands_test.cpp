// The key storage and setup commands as the wallet screens and the setup
// wizard call them, on the test program's settings.conf.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "commands/trade_account_commands.hpp"
#include "support/command_call.hpp"
#include "wallet/key_manager.hpp"
#include "wallet_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

using ::quorvel::testing::err;
using ::quorvel::testing::ok;

// Four two-byte characters: eight bytes.
const std::string kEightBytes = "\u00e9\u00e9\u00e9\u00e9";

// Adds the trade account commands to the wallet fixture, along with two helpers that look at the
// result of a command through the settings file.
class KeySetupCommandsTest : public WalletCommandsTest {
 protected:
  // The base fixture is complete before this body runs, so its dispatcher already exists and can
  // take further commands.
  KeySetupCommandsTest() { add_trade_account_commands(dispatcher); }

  // Loads the file anew at each call, so a map taken before a command does not show what that
  // command changed.
  config::ConfigMap settings() const { return config::load_config().value(); }
  // Asks the password check itself. An error answer also counts as not opening, so a false result
  // does not tell a wrong password from a missing key.
  bool opens_with(const std::string& password) {
    return call("verify_encryption_password", {{"password", password}}) == ok(true);
  }
};

TEST_F(KeySetupCommandsTest, StorageGoesFromNoKeyToLegacyToEncrypted) {
  EXPECT_EQ(call("has_legacy_private_key"), ok(false));
  // The password is long enough, so the refusal is about the missing key and not about the
  // password.
  EXPECT_EQ(call("migrate_to_encrypted_storage", {{"password", kPassword}}),
            err("Failed to migrate to encrypted storage: No unencrypted private key found to migrate"));

  // The chat entry has nothing to do with keys; it is there to show that migration carries other
  // settings over.
  const std::string legacy = "SOLANA_PRIVATE_KEY=" + std::string(kSeed) + "\nTELEGRAM_CHAT_ID=42\n";
  write("settings.conf", legacy);
  EXPECT_EQ(call("has_legacy_private_key"), ok(true));
  // The length rule answers without the migration prefix, and the comparison after it shows that
  // the file was left alone.
  EXPECT_EQ(call("migrate_to_encrypted_storage", {{"password", "seven77"}}),
            err("Password must be at least 8 characters"));
  EXPECT_EQ(read("settings.conf"), legacy);

  // The minimum is counted in bytes: four characters of two bytes each make 8, which just passes.
  // Counting characters would give 4 and refuse it. "seven77" has 7 bytes and fails by one.
  EXPECT_EQ(call("migrate_to_encrypted_storage", {{"password", kEightBytes}}),
            ok("Successfully migrated to encrypted storage"));
  const config::ConfigMap migrated = settings();
  EXPECT_FALSE(migrated.contains("SOLANA_PRIVATE_KEY"));
  EXPECT_EQ(migrated.at("SOLANA_PUBLIC_KEY"), kPublicKey);
  EXPECT_EQ(migrated.at("ENCRYPTION_ENABLED"), "true");
  EXPECT_EQ(migrated.at("TELEGRAM_CHAT_ID"), "42");
  // Searches the raw text as well, because the parsed map would not show a seed left somewhere
  // other than under its old entry.
  EXPECT_THAT(read("settings.conf"), Not(HasSubstr(kSeed)));
  EXPECT_EQ(call("has_legacy_private_key"), ok(false));
  // Proves that the new record can be opened with the migration password, not merely that an entry
  // was written.
  EXPECT_TRUE(opens_with(kEightBytes));
  EXPECT_TRUE(log.contains("🔄 Migrating unencrypted private key to encrypted format..."));
  EXPECT_TRUE(log.contains("✅ Migration to encrypted format completed successfully"));

  // A legacy key beside the encrypted one: refused, nothing changes.
  const std::string both = read("settings.conf") + "SOLANA_PRIVATE_KEY=" + kSeed + "\n";
  // Appending works only if the migrated file ends with a newline; otherwise the legacy entry
  // would run into the last line.
  write("settings.conf", both);
  EXPECT_EQ(call("migrate_to_encrypted_storage", {{"password", kPassword}}),
            err("Failed to migrate to encrypted storage: Encrypted key already exists. Migration not needed."));
  EXPECT_EQ(read("settings.conf"), both);
  expect_no_secret(log.lines());
}

TEST_F(KeySetupCommandsTest, APasswordChangeSealsTheSameKeyAgain) {
  // Both passwords would pass the length rule, so the call gets as far as looking for the key.
  EXPECT_EQ(call("change_encryption_password", {{"oldPassword", kPassword}, {"newPassword", "new password"}}),
            err("Failed to change encryption password: No encrypted private key found"));

  store_key(kSeed, "TELEGRAM_CHAT_ID=42\n");
  const std::string before = read("settings.conf");
  // Only the new password is held to the minimum length. The next call gives a five-character old
  // password and is told that it is invalid, not that it is too short.
  EXPECT_EQ(call("change_encryption_password", {{"oldPassword", kPassword}, {"newPassword", "seven77"}}),
            err("New password must be at least 8 characters"));
  EXPECT_EQ(call("change_encryption_password", {{"oldPassword", "wrong"}, {"newPassword", "new password"}}),
            err("Failed to change encryption password: Failed to change password: Invalid password"));
  // Neither refusal may touch the file, down to the exact text.
  EXPECT_EQ(read("settings.conf"), before);

  // Both keys are cached before the change, so that the check further down can tell whether the
  // change locked the wallet.
  wallet::cache_public_key(kPublicKey);
  wallet::cache_private_key(kSeed);
  EXPECT_EQ(call("change_encryption_password", {{"oldPassword", kPassword}, {"newPassword", "new password"}}),
            ok("Encryption password changed successfully"));
  EXPECT_TRUE(opens_with("new password"));
  // The old password must stop working; a new record that still accepted it would pass the check
  // above.
  EXPECT_FALSE(opens_with(kPassword));
  EXPECT_EQ(settings().at("TELEGRAM_CHAT_ID"), "42");
  // The same public key comes back under the new password, so the key inside the record is the one
  // stored before.
  EXPECT_EQ(call("load_encrypted_private_key", {{"password", "new password"}}), ok({{"publicKey", kPublicKey}}));
  EXPECT_TRUE(wallet::has_cached_private_key()) << "an unlocked wallet stays unlocked";
  EXPECT_TRUE(log.contains("✅ Encryption password changed successfully"));

  // The passwords are valid here, so the failure comes from reading the record, which is not JSON.
  write("settings.conf", "SOLANA_PRIVATE_KEY_ENCRYPTED=not a record\n");
  EXPECT_THAT(call("change_encryption_password", {{"oldPassword", kPassword}, {"newPassword", "new password"}})
                  .at("err")
                  .get<std::string>(),
              StartsWith("Failed to change encryption password: Failed to parse encrypted key: "));
  expect_no_secret(log.lines());
}

TEST_F(KeySetupCommandsTest, SavingRefusesABlankKeyAndKeepsAnUnderivablePublicKey) {
  EXPECT_EQ(call("save_encrypted_private_key", {{"privateKey", " \t "}, {"password", kPassword}}),
            err("Failed to save encrypted private key: Private key cannot be empty"));
  // The password length is checked by the encryption step, so the message carries two prefixes,
  // unlike the bare message from migration.
  EXPECT_EQ(call("save_encrypted_private_key", {{"privateKey", kSeed}, {"password", "seven77"}}),
            err("Failed to save encrypted private key: Failed to encrypt private key: Password must be at least 8 "
                "characters"));
  // Two refused saves on a fresh directory must not leave even an empty settings file behind.
  EXPECT_FALSE(std::filesystem::exists(dir() / "settings.conf"));

  write("settings.conf", "SOLANA_PUBLIC_KEY=Earlier\n");
  // The key text is sealed without checking that it is a key. No public key can be derived from
  // it, so the earlier entry stays instead of being cleared or replaced.
  EXPECT_EQ(call("save_encrypted_private_key", {{"privateKey", "no key at all"}, {"password", kPassword}}),
            ok("Private key encrypted and saved successfully"));
  EXPECT_EQ(settings().at("SOLANA_PUBLIC_KEY"), "Earlier");
  EXPECT_TRUE(settings().contains("SOLANA_PRIVATE_KEY_ENCRYPTED"));
  expect_no_secret(log.lines());
}

TEST_F(KeySetupCommandsTest, AStoredKeyIsReplacedOnlyWithItsPassword) {
  // With a key already stored, saving also demands the password that opens it, which the saves of
  // the test above did not need.
  store_key(kPair);
  const std::string stored = read("settings.conf");
  struct Case {
    const char* name;
    // None leaves the argument out of the payload, while an empty string sends it; both must give
    // the same refusal.
    std::optional<json> current;
    std::string error;  // empty: replaced
  };
  const std::string prefix = "Failed to save encrypted private key: ";
  // The successful case has to come last: it rewrites the file, and the refused cases compare the
  // file with the text stored at the start.
  const Case cases[] = {
      {"no current password", std::nullopt, prefix + "the password of the stored key is required"},
      {"empty current password", json(""), prefix + "the password of the stored key is required"},
      {"wrong current password", json("not the password"), prefix + "the password does not open the stored key"},
      {"its password", json(kPassword), ""},
  };
  for (const auto& c : cases) {
    json args = {{"privateKey", kSeed}, {"password", "a new password"}};
    if (c.current) args["currentPassword"] = *c.current;
    const json answer = call("save_encrypted_private_key", args);
    if (c.error.empty()) {
      EXPECT_EQ(answer, ok("Private key encrypted and saved successfully")) << c.name;
      // Sealing another key must change the file; an unchanged file would mean that success was
      // reported without a write.
      EXPECT_NE(read("settings.conf"), stored) << c.name;
    } else {
      EXPECT_EQ(answer, err(c.error)) << c.name;
      EXPECT_EQ(read("settings.conf"), stored) << c.name;
    }
  }
}

TEST_F(KeySetupCommandsTest, AnUnreadableFileIsNeverWrittenOver) {
  // Permission bits do not stop root, so the file would stay readable and the faults below would
  // not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string legacy = "SOLANA_PRIVATE_KEY=" + std::string(kSeed) + "\n";
  write("settings.conf", legacy);
  // With mode 0 the file exists but cannot be opened. That must not be taken for a missing file,
  // because a command that started from empty settings would write over the key.
  ASSERT_EQ(::chmod((dir() / "settings.conf").c_str(), 0), 0);
  struct Case {
    const char* command;
    json args;
    const char* prefix;
  };
  // Each command gets arguments that are otherwise valid, so loading the settings is what fails.
  // Only the prefix is compared, as the cause after it may depend on the system.
  const Case cases[] = {
      {"migrate_to_encrypted_storage", {{"password", kPassword}},
       "Failed to migrate to encrypted storage: Failed to load config: "},
      {"change_encryption_password", {{"oldPassword", kPassword}, {"newPassword", "new password"}},
       "Failed to change encryption password: Failed to load config: "},
      {"save_encrypted_private_key", {{"privateKey", kSeed}, {"password", kPassword}},
       "Failed to save encrypted private key: Failed to load config: "},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(call(c.command, c.args).at("err").get<std::string>(), StartsWith(c.prefix)) << c.command;
  }
  // This command has no error answer for an unreadable file: it reports false although the file
  // does hold a legacy key.
  EXPECT_EQ(call("has_legacy_private_key"), ok(false));
  // Reading has to be allowed again before the contents can be compared with the original text.
  ASSERT_EQ(::chmod((dir() / "settings.conf").c_str(), 0600), 0);
  EXPECT_EQ(read("settings.conf"), legacy);
}

TEST_F(KeySetupCommandsTest, StatusFollowsTheCachedKeysAndTheFile) {
  // The state with nothing cached and no settings file: a null public key, and an unlock is asked
  // for.
  const json locked = {{"is_unlocked", false}, {"needs_unlock", true}, {"public_key", nullptr}};
  EXPECT_EQ(call("check_wallet_unlock_status"), ok(locked));
  const json not_ready = {{"features",
                           {{"automatic_priority_fees", true},
                            {"automatic_slippage", true},
                            {"integrator_fees", "0.25%"},
                            {"mev_protection", true},
                            {"sub_second_execution", true}}},
                          {"has_wallet", false},
                          {"message", "Please unlock your wallet to start trading"},
                          {"provider", "Jupiter Ultra API v3"},
                          {"valid", false}};
  EXPECT_EQ(call("check_real_trading_setup"), ok(not_ready));

  // The public key alone is enough for the wallet to count as unlocked, but the trading setup
  // stays invalid until the private key is cached too.
  wallet::cache_public_key(kPublicKey);
  EXPECT_EQ(call("check_wallet_unlock_status"),
            ok({{"is_unlocked", true}, {"needs_unlock", false}, {"public_key", kPublicKey}}));
  EXPECT_EQ(call("check_real_trading_setup"), ok(not_ready)) << "one key of two";
  wallet::cache_private_key(kSeed);
  // Built from the first answer with three members changed, so the features and the provider must
  // stay the same once the wallet is ready.
  json ready = not_ready;
  ready["has_wallet"] = true;
  ready["valid"] = true;
  ready["message"] = "Ready to trade with Jupiter Ultra API";
  EXPECT_EQ(call("check_real_trading_setup"), ok(ready));

  // Presence is decided by the entry, not by its value, as in the status command's handling of an
  // empty encrypted entry.
  write("settings.conf", "SOLANA_PRIVATE_KEY=\n");
  EXPECT_EQ(call("has_legacy_private_key"), ok(true)) << "an empty value is present";
  EXPECT_EQ(call("get_default_database_path_for_setup"), ok((dir() / "quorvel.db").string()));
}

}  // namespace
}  // namespace quorvel::commands
