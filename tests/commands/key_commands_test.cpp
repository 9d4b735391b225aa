/*
 * Runs the commands that inspect, check and load a stored wallet key, using the wallet fixture's
 * settings file and log. One group of cases passes key text straight to a command; the others
 * write `settings.conf` first and then compare answers that depend on which entries are there and
 * on the password given. The expected error texts include the prefixes added on the way up, so
 * they also pin which step refused. Each test ends by checking that no secret reached the log.
 */
#include <gmock/gmock.h>

#include "wallet_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using namespace testing;

// The shared answer for text that is neither blank nor a usable key; a wrong JSON type is refused
// earlier, with the frame's own message.
constexpr const char* kFormat = "Invalid private key format. Expected base58 string or JSON array of 32 or 64 bytes";

// The 64 bytes of kPair as a JSON array.
std::string pair_array(std::size_t count = 64, int last = -1) {
  static constexpr unsigned char kBytes[64] = {
      0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
      0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60,
      0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
      0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
  json values = json::array();
  // The index wraps at 64, so a count above that would repeat bytes from the start rather than
  // read past the table.
  for (std::size_t i = 0; i < count; ++i) values.push_back(kBytes[i % 64]);
  // A negative `last` keeps the array as it is; otherwise it replaces the final element, so
  // `pair_array(64, 256)` ends in a number that fits no byte. This needs a count of at least 1, as
  // an empty array has no last element.
  if (last >= 0) values.back() = last;
  // Returned as text, since the command takes its key argument as a string even when that string
  // holds an array.
  return values.dump();
}

TEST_F(WalletCommandsTest, ExtractPublicKeyTakesTheSeedOfEveryAcceptedForm) {
  struct Case {
    const char* name;
    json key;
    json answer;
  };
  // Several forms share this one answer because the address comes from the first 32 bytes alone.
  // The foreign second half shows it: the other half of the pair is not compared with the seed.
  const json address = {{"ok", {{"publicKey", kPublicKey}}}};
  const json refused = {{"err", kFormat}};
  // Blanks are tolerated around a JSON array but not around Base58 text, while text of blanks
  // alone is reported as empty, not as badly formatted. Length must be exactly 32 or 64: 31 and 33
  // are both refused. "0OIl" is made of the four characters the Base58 alphabet leaves out.
  const Case cases[] = {
      {"32-byte seed", kSeed, address},
      {"64-byte pair", kPair, address},
      // The second RFC 8032 key's public half after the first one's seed.
      {"foreign second half",
       "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmmAKmRtx9Zv4guQziLvixpzbwmuov52LhLMddT2YyY2gT", address},
      {"second RFC 8032 seed", "6AoKS5iPKnvmJrknxwLPvHMcMR8jPxQVqT5wbrUnJNQz",
       {{"ok", {{"publicKey", "586Z7H2vpX9qNhN2T4e9Utugie3ogjbxzGaMtM3E6HR5"}}}}},
      {"JSON array with blanks around", "  " + pair_array() + " \n", address},
      {"JSON array of the seed", pair_array(32), address},
      {"Base58 with a trailing blank", std::string(kPair) + " ", refused},
      {"Base58 with a leading blank", std::string(" ") + kSeed, refused},
      {"33 bytes", pair_array(33), refused},
      {"31 bytes", pair_array(31), refused},
      {"a value above 255", pair_array(64, 256), refused},
      {"text after the array", pair_array() + "x", refused},
      {"not Base58", "0OIl", refused},
      {"blank", " \t\n", {{"err", "Private key cannot be empty"}}},
      {"empty", "", {{"err", "Private key cannot be empty"}}},
      {"a number",
       5,
       {{"err", "invalid args `privateKey` for command `extract_public_key`: invalid type: integer `5`, expected a "
                "string"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call("extract_public_key", {{"privateKey", c.key}}), c.answer) << c.name;
  EXPECT_EQ(call("extract_public_key", {{"private_key", kSeed}}),
            (json{{"err", "invalid args `privateKey` for command `extract_public_key`: command extract_public_key "
                          "missing required key privateKey"}}));
  expect_no_secret(log.lines());
}

TEST_F(WalletCommandsTest, KeyStorageStatusFollowsTheSettingsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no settings.conf
    json status;
    // Expected from `has_encrypted_private_key`, which wants the entry and the enabled flag
    // together; in every case it equals `secure_storage`, not `has_encrypted_key`.
    bool has_encrypted;
  };
  // Two members are derived from the flags. With both keys present and encryption off,
  // `migration_needed` is true && !true, so false, and `secure_storage` is true && false, so false
  // as well.
  const auto status = [](bool enabled, bool encrypted, bool legacy, json public_key) {
    return json{{"encryption_enabled", enabled},   {"has_encrypted_key", encrypted}, {"has_legacy_key", legacy},
                {"migration_needed", legacy && !encrypted}, {"public_key", std::move(public_key)},
                {"secure_storage", encrypted && enabled}};
  };
  // Encryption is on only for the exact text `true`; `TRUE` and `1` leave it off. A key counts as
  // present by its entry, even when the value is empty or does not parse. The byte 0xff is not
  // valid UTF-8 and voids the whole file, good lines included. Without a stored public key it is
  // derived from the legacy key, but a stored one wins, even an empty one.
  const Case cases[] = {
      {"no file", std::nullopt, status(false, false, false, nullptr), false},
      {"empty file", "", status(false, false, false, nullptr), false},
      {"unreadable file", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED={}\n\xff\n",
       status(false, false, false, nullptr), false},
      {"encrypted, enabled, public key stored",
       "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED={}\nSOLANA_PUBLIC_KEY=Stored\n",
       status(true, true, false, "Stored"), true},
      {"enabled in capitals", "ENCRYPTION_ENABLED=TRUE\nSOLANA_PRIVATE_KEY_ENCRYPTED={}\n",
       status(false, true, false, nullptr), false},
      {"enabled as a digit", "ENCRYPTION_ENABLED=1\nSOLANA_PRIVATE_KEY_ENCRYPTED={}\n",
       status(false, true, false, nullptr), false},
      {"empty encrypted value", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=\n",
       status(true, true, false, nullptr), true},
      {"legacy key only", std::string("SOLANA_PRIVATE_KEY=") + kPair + "\n",
       status(false, false, true, kPublicKey), false},
      {"legacy key that does not parse", "SOLANA_PRIVATE_KEY=not a key\n", status(false, false, true, nullptr), false},
      {"legacy key beside a stored public key",
       std::string("SOLANA_PRIVATE_KEY=") + kPair + "\nSOLANA_PUBLIC_KEY=\n", status(false, false, true, ""), false},
      {"both keys", std::string("SOLANA_PRIVATE_KEY=") + kPair + "\nSOLANA_PRIVATE_KEY_ENCRYPTED={}\n",
       status(false, true, true, kPublicKey), false},
  };
  for (const auto& c : cases) {
    // Without this the file of the case before would still be there for a case that wants none.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(dir() / "settings.conf");
    // An empty string still writes a file, which is a different case from no file at all.
    if (c.settings) write("settings.conf", *c.settings);
    EXPECT_EQ(call("get_encryption_status"), (json{{"ok", c.status}})) << c.name;
    EXPECT_EQ(call("has_encrypted_private_key"), (json{{"ok", c.has_encrypted}})) << c.name;
  }
  expect_no_secret(log.lines());
}

TEST_F(WalletCommandsTest, PasswordCheckAndLoadOfTheStoredKey) {
  store_key(kPair);
  EXPECT_EQ(call("verify_encryption_password", {{"password", kPassword}}), (json{{"ok", true}}));
  // A wrong password is a valid answer of false here, whereas the load below turns the same
  // password into an error.
  EXPECT_EQ(call("verify_encryption_password", {{"password", "wrong"}}), (json{{"ok", false}}));
  // The load answers with the public key alone; the decrypted key is not part of the answer.
  EXPECT_EQ(call("load_encrypted_private_key", {{"password", kPassword}}),
            (json{{"ok", {{"publicKey", kPublicKey}}}}));
  EXPECT_EQ(call("load_encrypted_private_key", {{"password", "wrong"}}),
            (json{{"err", "Failed to load encrypted private key: Failed to decrypt private key: Invalid password"}}));
  // Loading does not unlock the wallet: after a successful and a failed load both caches are still
  // empty.
  EXPECT_FALSE(wallet::get_cached_private_key().has_value()) << "nothing is cached";
  EXPECT_FALSE(wallet::get_cached_public_key().has_value());
  EXPECT_TRUE(log.contains("✅ Private key decrypted successfully"));
  expect_no_secret(log.lines());
}

// Both read the settings afresh; only the load asks for encryption to be on.
TEST_F(WalletCommandsTest, FaultsOfTheStoredKey) {
  const std::string record = record_of(kPair, kPassword);
  // Only the version of a genuine record is changed, so the refusal can come from nothing but the
  // version.
  json old_version = json::parse(record);
  old_version["version"] = 1;
  struct Case {
    const char* name;
    std::string settings;
    // The two answers are kept apart because the commands differ in their checks and in how many
    // prefixes they add.
    json verify;
    json load;
  };
  const std::string parse_fault = "Failed to parse encrypted key: ";
  // With encryption off, or written in capitals, the password check still succeeds, while the load
  // refuses before it decrypts. For the unsupported version the load adds one more layer, "Failed
  // to decrypt private key", to the fault that the check reports directly.
  const Case cases[] = {
      {"encryption off", "SOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n", {{"ok", true}},
       {{"err", "Failed to load encrypted private key: Encryption is not enabled. Use legacy method or enable "
                "encryption first."}}},
      {"encryption in capitals", "ENCRYPTION_ENABLED=TRUE\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n",
       {{"ok", true}},
       {{"err", "Failed to load encrypted private key: Encryption is not enabled. Use legacy method or enable "
                "encryption first."}}},
      {"no key", "ENCRYPTION_ENABLED=true\n",
       {{"err", "Failed to verify password: No encrypted private key found"}},
       {{"err", "Failed to load encrypted private key: No encrypted private key found"}}},
      {"unreadable file", "ENCRYPTION_ENABLED=true\n\xff\n",
       {{"err", "Failed to verify password: Failed to load config: Failed to read config file: file is not valid "
                "UTF-8"}},
       {{"err", "Failed to load encrypted private key: Failed to load config: Failed to read config file: file is "
                "not valid UTF-8"}}},
      {"another version", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" +
                              old_version.dump() + "\n",
       {{"err", "Failed to verify password: Unsupported encryption version: 1"}},
       {{"err", "Failed to load encrypted private key: Failed to decrypt private key: Unsupported encryption "
                "version: 1"}}},
  };
  for (const auto& c : cases) {
    write("settings.conf", c.settings);
    EXPECT_EQ(call("verify_encryption_password", {{"password", kPassword}}), c.verify) << c.name;
    EXPECT_EQ(call("load_encrypted_private_key", {{"password", kPassword}}), c.load) << c.name;
  }
  // An empty record is still a key that is there: both fail on reading it.
  write("settings.conf", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=\n");
  // Only the start of the message is compared, as the rest is the parser's own wording. `at`
  // throws if the answer has no `err`, so an unexpected success fails the test too.
  EXPECT_THAT(call("verify_encryption_password", {{"password", kPassword}}).at("err").get<std::string>(),
              ::testing::StartsWith("Failed to verify password: " + parse_fault));
  EXPECT_THAT(call("load_encrypted_private_key", {{"password", kPassword}}).at("err").get<std::string>(),
              ::testing::StartsWith("Failed to load encrypted private key: " + parse_fault));
  expect_no_secret(log.lines());
}

}  // namespace
}  // namespace quorvel::commands
