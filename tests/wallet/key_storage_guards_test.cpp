// The checks run inside the settings update, against a key written by
// another command between a migration's or a password change's read and its
// write.
#include "wallet/key_storage_guards.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::wallet {
namespace {

// An encrypted key takes precedence: with both settings present, the answer is that no migration
// is needed, even though the legacy key still matches the one read.
TEST(KeyStorageGuards, AMigrationGoesOnlyWhileTheLegacyKeyItReadIsAlone) {
  struct Case {
    const char* name;
    config::ConfigMap settings;
    const char* error;  // null: the migration may write
  };
  const std::vector<Case> cases = {
      {"the key read, alone", {{"SOLANA_PRIVATE_KEY", "seed"}}, nullptr},
      {"the key gone", {{"TELEGRAM_CHAT_ID", "42"}}, "No unencrypted private key found to migrate"},
      {"an encrypted key saved meanwhile",
       {{"SOLANA_PRIVATE_KEY", "seed"}, {"SOLANA_PRIVATE_KEY_ENCRYPTED", "{}"}},
       "Encrypted key already exists. Migration not needed."},
      {"another legacy key", {{"SOLANA_PRIVATE_KEY", "other seed"}}, "Unencrypted private key changed while migrating"},
  };
  for (const Case& c : cases) {
    // "seed" plays the key that the migration read earlier; c.settings are those found at the time
    // of the write.
    const runtime::Status checked = migration_still_needed(c.settings, "seed");
    EXPECT_EQ(checked.ok(), c.error == nullptr) << c.name;
    // The error is read only where one is expected, since a passing check has none.
    if (c.error) EXPECT_EQ(checked.error(), c.error) << c.name;
  }
}

// The record now in the settings must equal the one the password opened. A different record and a
// missing one are refused alike, so a deleted key is not brought back.
TEST(KeyStorageGuards, APasswordChangeReplacesOnlyTheRecordItOpened) {
  config::ConfigMap settings{{"SOLANA_PRIVATE_KEY_ENCRYPTED", "old record"}};
  ASSERT_TRUE(replace_sealed_record(settings, "old record", "new record").ok());
  EXPECT_EQ(settings.at("SOLANA_PRIVATE_KEY_ENCRYPTED"), "new record");

  // Taken by value because replace_sealed_record may change the map, and the elements of an
  // initializer list are const.
  for (config::ConfigMap changed : {config::ConfigMap{{"SOLANA_PRIVATE_KEY_ENCRYPTED", "newer record"}}, config::ConfigMap{}}) {
    const config::ConfigMap before = changed;
    const runtime::Status replaced = replace_sealed_record(changed, "old record", "resealed old record");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), "Encrypted key changed while the password was being changed");
    EXPECT_EQ(changed, before) << "the key saved meanwhile stays";
  }
}

}  // namespace
}  // namespace quorvel::wallet
