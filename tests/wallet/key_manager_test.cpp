/*
 * Runs saving and loading of the encrypted private key against a real settings.conf in a test data
 * folder. Saving encrypts the key, then updates the settings in one step that also drops the plain
 * key; loading checks that encryption is enabled, parses the record and decrypts it. The tests
 * compare the settings, the file's exact text, the errors and the log lines. Wrong passwords are
 * counted across loads, so the order of loads matters: a right password ends a run of wrong ones,
 * and a long enough run delays the next try.
 */
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "config/config.hpp"
#include "config/data_files.hpp"
#include "runtime/runtime.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "utils/json/convert.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/key_manager.hpp"

namespace quorvel::wallet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kSeed58 = "BbMQkQYZspmkytduTWvXEtc4mMURjsekJDvty2WtKeSb";
constexpr const char* kPublic58 = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";
constexpr const char* kPassword = "correct horse";

class KeyManager : public config::testing::DataFolderTest {
 protected:
  // Waits for the asynchronous save to finish. It is static, so a lambda on another thread can
  // call it without capturing the test object. A null still_valid means that no extra check of the
  // settings is asked for.
  static runtime::Status save(std::string_view key, std::string_view password = kPassword, SettingsCheck still_valid = nullptr) {
    return runtime::block_on(save_private_key_encrypted(SecretText(key), SecretText(password), std::move(still_valid)));
  }
  static runtime::Result<SecretText> load(std::string_view password = kPassword) {
    return runtime::block_on(load_private_key_encrypted(SecretText(password)));
  }
  // Parses the file anew on each call, so the tests see what was written and not a value held from
  // before.
  static config::ConfigMap settings() { return config::load_config().value(); }
  // A record made with libsodium's least work, for the loads.
  static std::string quick_record(std::string_view key, std::string_view password = kPassword) {
    // load is given a password and no KeyDerivation, so the record itself has to carry the cost it
    // was made with. That is why records made with less work than a real save uses still open.
    const EncryptedPrivateKey record =
        runtime::block_on(encrypt_private_key(SecretText(key), SecretText(password), KeyDerivation{8, 1})).value();
    return utils::json::to_text(record);
  }

  runtime::ScopedRuntime runtime_;
};

TEST_F(KeyManager, SaveEncryptsDropsThePlainKeyAndKeepsEveryOtherSetting) {
  write("settings.conf",
        "HELIUS_RPC_URL=https://rpc.example/?api-key=K\nSOLANA_PRIVATE_KEY=" + std::string(kSeed58) +
            "\nTELEGRAM_CHAT_ID=42\n");
  // Capturing starts before the save, so the lines of both the save and the later load are
  // searched for secrets.
  quorvel::testing::LogCapture log;
  ASSERT_TRUE(save(kSeed58).ok());

  const config::ConfigMap after = settings();
  EXPECT_EQ(after.count("SOLANA_PRIVATE_KEY"), 0u);
  EXPECT_EQ(after.at("SOLANA_PUBLIC_KEY"), kPublic58);
  EXPECT_EQ(after.at("ENCRYPTION_ENABLED"), "true");
  EXPECT_EQ(after.at("HELIUS_RPC_URL"), "https://rpc.example/?api-key=K");
  EXPECT_EQ(after.at("TELEGRAM_CHAT_ID"), "42");
  const std::string file = read("settings.conf");
  // Dropping the setting is not enough: the key must not remain anywhere in the file's text, for
  // instance in a comment or an old line.
  EXPECT_THAT(file, Not(HasSubstr(kSeed58)));
  EXPECT_THAT(file, HasSubstr("# Encrypted Private Key\nSOLANA_PRIVATE_KEY_ENCRYPTED={\"encoded_key\":\""));
  const EncryptedPrivateKey record =
      utils::json::from_text<EncryptedPrivateKey>(after.at("SOLANA_PRIVATE_KEY_ENCRYPTED")).value();
  EXPECT_EQ(record.version, 2u);
  // password_hash names the scheme and its cost settings; nothing derived from the password is
  // expected in it.
  EXPECT_EQ(record.password_hash, "v2:argon2id:m=262144,t=3");

  runtime::Result<SecretText> loaded = load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->view(), kSeed58);

  std::vector<std::string> own_lines;
  for (const std::string& line : log.lines()) {
    // The sealed key and its salt count as secrets here too, beside the plain key and the
    // password.
    for (const std::string& secret : {std::string(kSeed58), std::string(kPassword), record.encoded_key, record.salt}) {
      EXPECT_THAT(line, Not(HasSubstr(secret)));
    }
    // ElementsAre below wants an exact list in order, so lines from other modules are left out.
    // The search for secrets above has already covered them.
    if (line.find("quorvel_v2_lib::security::key_manager]") != std::string::npos) own_lines.push_back(line);
  }
  EXPECT_THAT(own_lines, ElementsAre(HasSubstr("🔐 Saving encrypted private key..."),
                                    HasSubstr("✅ Public key extracted and saved"),
                                    HasSubstr("✅ Private key encrypted and saved successfully"),
                                    HasSubstr("🔓 Loading encrypted private key..."),
                                    HasSubstr("✅ Private key decrypted successfully")));
}

// A save does not need a valid key: "not-a-key" is encrypted like any other text. When no public
// key can be derived, SOLANA_PUBLIC_KEY keeps its former value and the log line about it is
// missing.
TEST_F(KeyManager, KeysAreStoredAsGivenAndThePublicKeyOnlyWhenOneDerives) {
  struct Case {
    const char* name;
    std::string key;
    std::string public_key;  // SOLANA_PUBLIC_KEY afterwards
  } cases[] = {
      {"JSON array in blanks", "  [157,97,177,157,239,253,90,96,186,132,74,244,146,236,44,196,68,73,197,105,123,50,"
                               "105,25,112,59,172,3,28,174,127,96] \n",
       kPublic58},
      {"Base58 behind a blank: no public key, the old one kept", std::string(" ") + kSeed58, "OldPublicKey"},
      {"not a key at all", "not-a-key", "OldPublicKey"},
  };
  for (const Case& c : cases) {
    // Each round starts from a file without an encrypted record, so nothing the round before saved
    // can affect the result.
    write("settings.conf", "SOLANA_PUBLIC_KEY=OldPublicKey\n");
    quorvel::testing::LogCapture log;
    ASSERT_TRUE(save(c.key).ok()) << c.name;
    EXPECT_EQ(settings().at("SOLANA_PUBLIC_KEY"), c.public_key) << c.name;
    EXPECT_EQ(log.contains("✅ Public key extracted and saved"), c.public_key == kPublic58) << c.name;
  }
  // The last save's key, blanks and all.
  write("settings.conf", "");
  ASSERT_TRUE(save(" \tkey with blanks \n").ok());
  // The temporary result lives until the end of the whole statement, so the view into it is still
  // valid while it is compared.
  EXPECT_EQ(load().value().view(), " \tkey with blanks \n");
}

// A refusal may come from the key, the password, the unreadable file or the caller's check, and in
// each case the file must stay the same byte for byte. Treating an unreadable file as empty would
// lose the record that it still holds.
TEST_F(KeyManager, RefusedSavesLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    std::string password;
    std::string error;
    SettingsCheck still_valid = nullptr;
  } cases[] = {
      {"blank key", "A=1\n", " \t\n", kPassword, "Private key cannot be empty"},
      {"empty key", "A=1\n", "", kPassword, "Private key cannot be empty"},
      {"seven-byte password", "A=1\n", kSeed58, "1234567",
       "Failed to encrypt private key: Password must be at least 8 characters"},
      {"a file that cannot be read", "A=\xff\xfe\nSOLANA_PRIVATE_KEY_ENCRYPTED=kept\n", kSeed58, kPassword,
       "Failed to load config: Failed to read config file: file is not valid UTF-8"},
      {"a check that refuses the settings as they are now", "A=1\nSOLANA_PRIVATE_KEY_ENCRYPTED=newer\n", kSeed58,
       kPassword, "saved meanwhile",
       [](const config::ConfigMap& now) {
         // The check is handed the settings as they are at the time of the update. Its error
         // reaches the caller unchanged, without a "Failed to" prefix.
         return now.contains(kEncryptedKeySetting) ? runtime::make_error("saved meanwhile") : runtime::Status{};
       }},
  };
  for (const Case& c : cases) {
    write("settings.conf", c.file);
    runtime::Status saved = save(c.key, c.password, c.still_valid);
    ASSERT_FALSE(saved.ok()) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    EXPECT_EQ(read("settings.conf"), c.file) << c.name;
  }
}

TEST_F(KeyManager, AFailedWriteIsReported) {
  write("settings.conf", "A=1\n");
  runtime::Status saved;
  {
    // The sealed record alone is longer than 64 bytes, so the new file cannot fit, while the old
    // one of 4 bytes does. The limit's scope ends before the result and the file are looked at.
    config::testing::FileSizeLimit limit(64);
    saved = save(kSeed58);
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to save config: Failed to write config file: File too large");
  // The old content must survive whole, which a save that cut the file short before writing would
  // not manage.
  EXPECT_EQ(read("settings.conf"), "A=1\n");
}

// The save reads the settings only once its record exists, in one update:
// a setting written while it encrypts survives it.
TEST_F(KeyManager, ASettingWrittenWhileTheSaveEncryptsSurvives) {
  write("settings.conf", "A=1\n");
  quorvel::testing::LogCapture log;
  // Declared outside the block on purpose: the destructor of a future from std::async waits for
  // its task. If the assertion inside the block fails, the lock is released first and the save can
  // end; the other way round the test would hang.
  std::future<runtime::Status> saving;
  {
    // Held here, the lock keeps a sound save from reading the file before
    // the new setting is in.
    const auto lock = config::lock_data_files();
    saving = std::async(std::launch::async, [] { return save(kSeed58); });
    // The save logs this line before it needs the lock, so seeing it proves that the save has
    // begun while the file is still held.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return log.contains("🔐 Saving encrypted private key..."); }));
    write("settings.conf", "A=1\nTELEGRAM_CHAT_ID=7\n");
  }
  // Must come after the block, as the save cannot finish while this thread holds the lock.
  ASSERT_TRUE(saving.get().ok());
  const config::ConfigMap after = settings();
  EXPECT_EQ(after.at("TELEGRAM_CHAT_ID"), "7");
  EXPECT_EQ(after.at("ENCRYPTION_ENABLED"), "true");
}

TEST_F(KeyManager, LoadFaultsAreReportedAndNothingIsWritten) {
  const std::string record = quick_record(kSeed58);
  // Only the version is changed; the rest of the record stays valid and the password is right, so
  // the refusal can come from nothing but the version.
  const std::string old_version = [] {
    EncryptedPrivateKey r = utils::json::from_text<EncryptedPrivateKey>(quick_record(kSeed58)).value();
    r.version = 1;
    return utils::json::to_text(r);
  }();
  // The flag must be exactly "true", so "TRUE" counts as not enabled. A plain key pasted as the
  // record is refused with its type and position but without its text: 44 characters and two
  // quotes end at column 46. For "not json", the n could begin null, and the o at column 2 rules
  // that out.
  struct Case {
    const char* name;
    std::string file;
    std::string password;
    std::string error;
    SettingsCheck still_valid = nullptr;
  } cases[] = {
      {"encryption not enabled", "SOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n", kPassword,
       "Encryption is not enabled. Use legacy method or enable encryption first."},
      {"enabled in capitals", "ENCRYPTION_ENABLED=TRUE\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n", kPassword,
       "Encryption is not enabled. Use legacy method or enable encryption first."},
      {"no record", "ENCRYPTION_ENABLED=true\n", kPassword, "No encrypted private key found"},
      {"record not JSON", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=not json\n", kPassword,
       "Failed to parse encrypted key: expected ident at line 1 column 2"},
      {"plain key pasted as the record", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=\"" + std::string(kSeed58) +
       "\"\n", kPassword, "Failed to parse encrypted key: invalid type: string, expected struct EncryptedPrivateKey at line 1 column 46"},
      {"wrong password", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n", "correct horsf",
       "Failed to decrypt private key: Invalid password"},
      {"version 1", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + old_version + "\n", kPassword,
       "Failed to decrypt private key: Unsupported encryption version: 1"},
      {"unreadable file", "ENCRYPTION_ENABLED=true\n\xff\n", kPassword,
       "Failed to load config: Failed to read config file: file is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    write("settings.conf", c.file);
    quorvel::testing::LogCapture log;
    runtime::Result<SecretText> loaded = load(c.password);
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(loaded.error(), c.error) << c.name;
    EXPECT_EQ(read("settings.conf"), c.file) << c.name;
    EXPECT_FALSE(log.contains("decrypted successfully")) << c.name;
  }

  // The one wrong password in the table is too few to cause a wait, and the same record still
  // opens after all those failures.
  write("settings.conf", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record + "\n");
  EXPECT_EQ(load().value().view(), kSeed58);
}

TEST_F(KeyManager, WrongPasswordsInARowMakeTheNextTryWait) {
  write("settings.conf", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + quick_record(kSeed58) + "\n");
  // A right password ends any run of wrong ones, so the count below starts at zero whatever ran
  // before.
  ASSERT_TRUE(load().ok()) << "no wrong password of an earlier test counts";
  // Makes one try fewer than kFreeWrongTries, and these get the plain error. The next wrong one
  // completes the run, and its error announces the wait: four plain errors, then the fifth with
  // the longer text.
  for (std::size_t i = 1; i < PasswordTries::kFreeWrongTries; ++i) {
    EXPECT_EQ(load("correct horsf").error(), "Failed to decrypt private key: Invalid password") << i;
  }
  EXPECT_EQ(load("correct horsf").error(),
            "Failed to decrypt private key: Invalid password; 5 wrong passwords in a row, so the next try first waits 1 s");
  // The right password has to wait as well. Only a lower bound is checked, because decryption adds
  // time of its own.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(load().ok());
  EXPECT_GE(std::chrono::steady_clock::now() - started, PasswordTries::kFirstWait);
  EXPECT_EQ(load("correct horsf").error(), "Failed to decrypt private key: Invalid password") << "the right one starts afresh";
  ASSERT_TRUE(load().ok());
}

}  // namespace
}  // namespace quorvel::wallet
