/*
 * Runs the settings commands by name and checks their JSON answers, which hold either "ok" or
 * "err", together with what they leave behind. Three stores are watched: config rows in the
 * database, the settings.conf file and the process's EnvStore. Commands that write rows need
 * publish_app() first, while those for key removal, RPC settings and the current configuration
 * work on the file and the EnvStore without it. Many tests prepare a state, call a command and
 * then read the stores back, since a refused call must leave them as they were. The log is also
 * searched, for success messages and for secrets that must not appear in it.
 */
#include <gmock/gmock.h>

#include "wallet_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using namespace testing;

constexpr const char* kNoApp = "App not initialized";

// Adds short readers for the config rows and the settings file to the wallet fixture, so a test
// can compare what was stored and not only what was answered.
class SettingsCommandsTest : public WalletCommandsTest {
 protected:
  // The value comes back in SQL literal form: text in quotes, '' for a stored empty text and NULL
  // for a key that was never written. The key is spliced into the query, so it must hold no single
  // quote.
  std::string row(const std::string& key) const {
    return stored("SELECT value FROM config WHERE key = '" + key + "'");
  }
  // Loads the file anew on each call, so it shows what the last command wrote. A failed load is
  // recorded as a test failure and gives an empty map, on which at() then throws.
  config::ConfigMap settings() const {
    auto loaded = config::load_config();
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? *loaded : config::ConfigMap{};
  }
  // Takes JSON values instead of strings so that a test can also send a wrong type, such as the
  // number 5.
  json rpc(const json& helius, const json& quicknode) {
    return call("update_rpc_settings", {{"heliusRpc", helius}, {"quicknodeRpc", quicknode}});
  }
};

TEST_F(SettingsCommandsTest, ConfigRowsNeedTheApp) {
  // The arguments are complete, so the absent app is the only thing left to fail on.
  const std::pair<const char*, json> calls[] = {
      {"update_config", {{"key", "k"}, {"value", "v"}}},
      {"save_helius_rpc_url", {{"rpcUrl", "https://x"}}},
      {"save_ai_api_keys", {{"keys", json::object()}}},
  };
  for (const auto& [command, args] : calls) EXPECT_EQ(call(command, args), (json{{"err", kNoApp}})) << command;
  // Arguments are checked before the app is looked up: without an app, the missing value is still
  // what gets reported.
  EXPECT_EQ(call("update_config", {{"key", "k"}}),
            (json{{"err", "invalid args `value` for command `update_config`: command update_config missing required key "
                          "value"}}));
}

TEST_F(SettingsCommandsTest, ConfigRowsAreWrittenWhole) {
  publish_app();
  const std::string tos_key = std::string("accepted_tos_v1:") + kPublicKey;
  EXPECT_EQ(call("update_config", {{"key", tos_key}, {"value", R"({"accepted":true})"}}), (json{{"ok", nullptr}}));
  // Sets both times back to 1, so that the next write shows in them even if it falls within the
  // same clock tick.
  sql("UPDATE config SET created_at = 1, updated_at = 1 WHERE key = '" + tos_key + "'");
  EXPECT_EQ(call("update_config", {{"key", tos_key}, {"value", "second"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(row(tos_key), "'second'");
  // created_at moves as well, so a second write renews the whole row and does not keep the time of
  // the first.
  EXPECT_EQ(stored("SELECT updated_at > 1 AND created_at > 1 FROM config WHERE key = '" + tos_key + "'"), "1");

  EXPECT_EQ(call("save_helius_rpc_url", {{"rpcUrl", ""}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(row("HELIUS_RPC_URL"), "''");
  EXPECT_FALSE(std::filesystem::exists(dir() / "settings.conf")) << "the endpoints in use stay as they are";
}

TEST_F(SettingsCommandsTest, AiKeysTakeOnlyTextMembers) {
  publish_app();
  // The last three members are the rows expected after the case has run, not only what the case
  // itself wrote.
  struct Case {
    const char* name;
    json keys;
    const char* gemini;
    const char* openai;
    const char* anthropic;
  };
  // The cases share one database and build on each other: 'G-1' from the third is still there
  // after the fourth, which does not name gemini. Members that are not text are skipped without an
  // error, whereas an empty text is written and so blanks the key.
  const Case cases[] = {
      {"a list", json::array({"g", "o"}), "NULL", "NULL", "NULL"},
      {"a text", "gemini", "NULL", "NULL", "NULL"},
      {"a text and a number", {{"gemini", "G-1"}, {"openai", 7}}, "'G-1'", "NULL", "NULL"},
      {"null and an object", {{"openai", nullptr}, {"anthropic", json::object()}}, "'G-1'", "NULL", "NULL"},
      {"all three, one removed", {{"gemini", "G-2"}, {"openai", "O-1"}, {"anthropic", ""}}, "'G-2'", "'O-1'", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("save_ai_api_keys", {{"keys", c.keys}}), (json{{"ok", nullptr}})) << c.name;
    EXPECT_EQ(row("ai_api_key_gemini"), c.gemini) << c.name;
    EXPECT_EQ(row("ai_api_key_openai"), c.openai) << c.name;
    EXPECT_EQ(row("ai_api_key_anthropic"), c.anthropic) << c.name;
  }
  EXPECT_TRUE(log.contains("✅ AI API keys saved successfully"));
  // Key values must stay out of the log, even when the save succeeds.
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("O-1")));
}

TEST_F(SettingsCommandsTest, AFailedWriteNamesItsServiceAndStopsThere) {
  publish_app();
  // The trigger refuses one key only, so the save fails midway, after gemini and before anthropic.
  sql("CREATE TRIGGER refuse_openai BEFORE INSERT ON config WHEN NEW.key = 'ai_api_key_openai' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const json answer = call("save_ai_api_keys", {{"keys", {{"gemini", "G"}, {"openai", "O"}, {"anthropic", "A"}}}});
  EXPECT_THAT(answer.at("err").get<std::string>(), ::testing::StartsWith("Failed to save OpenAI API key: "));
  // The keys are saved one by one with no rollback: gemini stays written, and anthropic is not
  // tried after the failure.
  EXPECT_EQ(row("ai_api_key_gemini"), "'G'");
  EXPECT_EQ(row("ai_api_key_anthropic"), "NULL");
  // Refuses every insert from here on, so the two single-row commands show their own error
  // prefixes.
  sql("CREATE TRIGGER refuse_all BEFORE INSERT ON config BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THAT(call("update_config", {{"key", "k"}, {"value", "v"}}).at("err").get<std::string>(),
              ::testing::StartsWith("Failed to update config: "));
  EXPECT_THAT(call("save_helius_rpc_url", {{"rpcUrl", "https://x"}}).at("err").get<std::string>(),
              ::testing::StartsWith("Failed to save Helius RPC URL: "));
}

TEST_F(SettingsCommandsTest, KeyRemovalKeepsEveryOtherSetting) {
  // The key record is stored among unrelated settings, which the removal has to carry over when it
  // rewrites the file.
  store_key(kPair, helius_line() + "QUICKNODE_RPC_URL=https://qn.example/KEY/\nTELEGRAM_BOT_TOKEN=123:bot\n"
                                   "TELEGRAM_CHAT_ID=42\nSOLANA_PUBLIC_KEY=" + kPublicKey + "\n");
  // A plain key in the EnvStore has to go too; otherwise it would remain in the process after the
  // file was cleaned.
  ASSERT_TRUE(config::EnvStore::set("SOLANA_PRIVATE_KEY", "legacy").ok());
  const json removed = {{"ok", "Encrypted private key removed successfully"}};
  EXPECT_EQ(call("remove_encrypted_private_key", {{"password", kPassword}}), removed);
  const config::ConfigMap after = settings();
  // The encrypted record, the plain key and the flag go together, so no flag is left that speaks
  // of a missing record.
  for (const char* gone : {"SOLANA_PRIVATE_KEY_ENCRYPTED", "SOLANA_PRIVATE_KEY", "ENCRYPTION_ENABLED"}) {
    EXPECT_FALSE(after.contains(gone)) << gone;
  }
  EXPECT_EQ(after.at("HELIUS_RPC_URL"), helius.url(std::string("/?api-key=") + kApiKey));
  EXPECT_EQ(after.at("QUICKNODE_RPC_URL"), "https://qn.example/KEY/");
  EXPECT_EQ(after.at("TELEGRAM_BOT_TOKEN"), "123:bot");
  EXPECT_EQ(after.at("TELEGRAM_CHAT_ID"), "42");
  EXPECT_EQ(after.at("SOLANA_PUBLIC_KEY"), kPublicKey);
  EXPECT_EQ(config::EnvStore::get("SOLANA_PRIVATE_KEY"), std::nullopt);
  EXPECT_EQ(call("has_encrypted_private_key"), (json{{"ok", false}}));
  EXPECT_TRUE(log.contains("🗑️ Removing encrypted private key..."));
  EXPECT_TRUE(log.contains("✅ Encrypted private key removed successfully"));

  // Nothing stored (no password to ask for), and then no file at all: still a success, and a file.
  EXPECT_EQ(call("remove_encrypted_private_key"), removed);
  // Without the file there is no record either, so again no password is asked for.
  std::filesystem::remove(dir() / "settings.conf");
  EXPECT_EQ(call("remove_encrypted_private_key"), removed);
  EXPECT_TRUE(settings().contains("DATABASE_URL"));
}

TEST_F(SettingsCommandsTest, KeyRemovalNeedsThePasswordOfTheStoredKey) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  const std::string prefix = "Failed to remove encrypted private key: ";
  // A missing, null or empty password gives one and the same message; only a password that was
  // tried and failed gives the other.
  const Case cases[] = {
      {"no password", json::object(), prefix + "the password of the stored key is required"},
      {"null password", {{"password", nullptr}}, prefix + "the password of the stored key is required"},
      {"empty password", {{"password", ""}}, prefix + "the password of the stored key is required"},
      {"wrong password", {{"password", "correct horse battery!"}}, prefix + "the password does not open the stored key"},
  };
  store_key(kPair);
  // A copy of the whole file, so the loop can show that a refusal changes not a single byte.
  const std::string stored = read("settings.conf");
  for (const auto& c : cases) {
    EXPECT_EQ(call("remove_encrypted_private_key", c.args), (json{{"err", c.error}})) << c.name;
    EXPECT_EQ(read("settings.conf"), stored) << c.name;
  }
  EXPECT_FALSE(log.contains("✅ Encrypted private key removed successfully"));

  // A record that no password could open any more stands in nobody's way.
  write("settings.conf", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=not a record\n");
  // No password is passed: the text cannot be read as a record, so there is nothing to check one
  // against, and demanding it would make the entry impossible to remove.
  EXPECT_EQ(call("remove_encrypted_private_key"), (json{{"ok", "Encrypted private key removed successfully"}}));
}

TEST_F(SettingsCommandsTest, KeyRemovalFaults) {
  // The byte 0xff never occurs in UTF-8, so the load fails; the file must then stay as it is,
  // since rewriting it would lose settings that could not be read.
  const std::string unreadable = "ENCRYPTION_ENABLED=true\n\xff\n";
  write("settings.conf", unreadable);
  EXPECT_EQ(call("remove_encrypted_private_key"),
            (json{{"err", "Failed to remove encrypted private key: Failed to load config: Failed to read config file: "
                          "file is not valid UTF-8"}}));
  EXPECT_EQ(read("settings.conf"), unreadable);

  store_key(kPair);
  // Stays in force until the end of the test and makes the save fail for want of room, while
  // reading still works for the check below.
  const config::testing::FileSizeLimit limit(16);
  const json answer = call("remove_encrypted_private_key", {{"password", kPassword}});
  EXPECT_THAT(answer.at("err").get<std::string>(),
              ::testing::StartsWith("Failed to remove encrypted private key: Failed to save config: "));
  // A failed save must not cost the user the key: the old record is still there and the file still
  // loads.
  EXPECT_TRUE(settings().contains("SOLANA_PRIVATE_KEY_ENCRYPTED")) << "the old file stands";
}

TEST_F(SettingsCommandsTest, RpcSettingsAreCheckedInOrder) {
  // A file from before, so that a refused call that wrote anything would show.
  write("settings.conf", "QUICKNODE_RPC_URL=https://old.example/\n");
  const std::string helius_error = "Helius RPC URL must start with https://";
  const std::string quicknode_error = "QuickNode RPC URL must start with https://";
  struct Case {
    json helius;
    json quicknode;
    std::string error;
  };
  // Blank arguments are ruled out first, then the Helius URL is checked before the QuickNode one,
  // so with two bad URLs only Helius is named. The prefix is compared as given: a leading space or
  // capital letters fail. The explicit length of 20 keeps the NUL and the x after it in the
  // string; that URL passes the prefix check and is refused only when the environment is set.
  const Case cases[] = {
      {"", "", "At least one RPC endpoint is required"},
      {"   ", " \t", "At least one RPC endpoint is required"},
      {"http://a.example", "ftp://b", helius_error},
      {" https://a.example", "", helius_error},
      {"HTTPS://a.example", "", helius_error},
      {"", "http://b.example", quicknode_error},
      {"https://a.example", "https:/b", quicknode_error},
      {std::string("https://a.example/\0x", 20), "", "Failed to set environment variable: The value of HELIUS_RPC_URL "
                                                     "holds a NUL character"},
      {5, "", "invalid args `heliusRpc` for command `update_rpc_settings`: invalid type: integer `5`, expected a "
              "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(rpc(c.helius, c.quicknode), (json{{"err", c.error}})) << c.helius.dump();
  EXPECT_EQ(read("settings.conf"), "QUICKNODE_RPC_URL=https://old.example/\n") << "nothing written";
  // No refused URL reaches the EnvStore, where it would have been used by the running process.
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), std::nullopt);
  // An empty text is allowed for one endpoint, but leaving the argument out is not, so a caller
  // has to send both.
  EXPECT_EQ(call("update_rpc_settings", {{"heliusRpc", "https://a.example"}}),
            (json{{"err", "invalid args `quicknodeRpc` for command `update_rpc_settings`: command update_rpc_settings "
                          "missing required key quicknodeRpc"}}));
}

TEST_F(SettingsCommandsTest, RpcSettingsSaveWhatIsGivenAsItIs) {
  write("settings.conf", "QUICKNODE_RPC_URL=https://old.example/\nWEBSOCKET_URL=wss://stream.example\n");
  // The blank at the end is deliberate: it must survive in the file's line and in the EnvStore.
  const std::string helius = std::string("https://h.example/?api-key=") + kApiKey + " ";
  EXPECT_EQ(rpc(helius, "  "), (json{{"ok", "RPC settings updated successfully"}}));
  // The file's reader trims values; the line itself keeps the blank.
  EXPECT_THAT(read("settings.conf"), ::testing::HasSubstr("HELIUS_RPC_URL=" + helius + "\n"));
  // A blank argument means "leave it alone" and not "remove it", so the old endpoint remains in
  // the file.
  EXPECT_EQ(settings().at("QUICKNODE_RPC_URL"), "https://old.example/");
  EXPECT_EQ(settings().at("WEBSOCKET_URL"), "wss://stream.example");
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), helius);
  EXPECT_EQ(config::EnvStore::get("QUICKNODE_RPC_URL"), std::nullopt) << "a blank argument leaves the EnvStore alone";

  // The same the other way round: only QuickNode is replaced, and the Helius value set above is
  // kept.
  EXPECT_EQ(rpc("", "https://new.example/"), (json{{"ok", "RPC settings updated successfully"}}));
  EXPECT_EQ(settings().at("QUICKNODE_RPC_URL"), "https://new.example/");
  EXPECT_EQ(config::EnvStore::get("QUICKNODE_RPC_URL"), "https://new.example/");
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), helius);
  // The Helius URL carries the API key, so the log of both saves is searched for it.
  expect_no_secret(log.lines());
}

TEST_F(SettingsCommandsTest, CurrentConfigRefreshesTheEnvStoreWithoutSecrets) {
  // The answer when there is no settings file: the database path falls back to quorvel.db in the
  // data directory, and the rest is false or empty.
  const json none = {{"ok",
                      {{"db_path", (dir() / "quorvel.db").string()},
                       {"has_encrypted_key", false},
                       {"has_legacy_key", false},
                       {"helius_rpc", ""},
                       {"quicknode_rpc", ""}}}};
  EXPECT_EQ(call("get_current_config"), none);
  EXPECT_EQ(config::EnvStore::get("DATABASE_URL"), std::nullopt) << "nothing set without a file";

  // The encrypted entry is present but empty, so it must not count as a key, while the plain one
  // is reported as the legacy key.
  write("settings.conf", std::string("DATABASE_URL=/plain/quorvel.db\nSOLANA_PRIVATE_KEY_ENCRYPTED=\n"
                                     "SOLANA_PRIVATE_KEY=") + kPair + "\nTELEGRAM_BOT_TOKEN=123:bot\nTELEGRAM_CHAT_ID=42\n" +
                             helius_line());
  // Compares the raw answer text, which also fixes the order of the members; two JSON objects
  // would compare equal in any order.
  EXPECT_EQ(::quorvel::testing::answer_text(dispatcher, "get_current_config"),
            R"({"db_path":"/plain/quorvel.db","has_encrypted_key":false,"has_legacy_key":true,"helius_rpc":")" +
                helius.url(std::string("/?api-key=") + kApiKey) + R"(","quicknode_rpc":""})");
  EXPECT_EQ(config::EnvStore::get("DATABASE_URL"), "/plain/quorvel.db");
  EXPECT_EQ(config::EnvStore::get("TELEGRAM_CHAT_ID"), "42");
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), helius.url(std::string("/?api-key=") + kApiKey));
  // Secrets in the file are left out of the EnvStore. The Telegram token is one of them, although
  // the chat id beside it is copied.
  for (const char* secret : {"SOLANA_PRIVATE_KEY", "SOLANA_PRIVATE_KEY_ENCRYPTED", "TELEGRAM_BOT_TOKEN"}) {
    EXPECT_EQ(config::EnvStore::get(secret), std::nullopt) << secret;
  }

  write("settings.conf", "DATABASE_URL=sqlite:/a/sqlite:b.db\nSOLANA_PRIVATE_KEY_ENCRYPTED=  \n");
  // Each "sqlite:" is taken out, not only the one in front: "sqlite:/a/sqlite:b.db" becomes
  // "/a/b.db".
  EXPECT_EQ(call("get_current_config").at("ok").at("db_path"), "/a/b.db");
  // A value of blanks alone counts as no key.
  EXPECT_EQ(call("get_current_config").at("ok").at("has_encrypted_key"), false);

  // The explicit length of 24 keeps the NUL in the text; a plain literal would end at it and leave
  // a valid URL.
  write("settings.conf", std::string("WEBSOCKET_URL=wss://a\0b\n", 24));
  EXPECT_EQ(call("get_current_config"),
            (json{{"err", "Failed to set environment variable: The value of WEBSOCKET_URL holds a NUL character"}}));
  // One bad byte fails the whole read, even though the line before it is well formed.
  write("settings.conf", "DATABASE_URL=x\n\xff\n");
  EXPECT_EQ(call("get_current_config"), (json{{"err", "Failed to read config file: file is not valid UTF-8"}}));
}

}  // namespace
}  // namespace quorvel::commands
