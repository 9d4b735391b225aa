/*
 * Calls the setup commands through a dispatcher and checks the JSON answer first, then what the
 * call left in the data folder and in the environment store. Each test starts from an emptied
 * folder, with the store's setup entries removed and no post-setup initializer installed, because
 * all three outlive a single fixture. Within a test nothing is cleaned up automatically, so tests
 * that loop over cases delete or rewrite settings.conf themselves. A successful setup is expected
 * to create the database, write the settings file, fill the store and start the post-setup work; a
 * refused one is expected to do none of these.
 */
#include "commands/setup_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gmock/gmock.h>

#include "commands/post_setup.hpp"
#include "config/config.hpp"
#include "config/env_store.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The entries a successful setup puts into the environment store. reset() removes exactly these,
// so a key that setup newly exports has to be added here, or its value leaks into the next test.
constexpr const char* kWritten[] = {"DATABASE_URL", "SOLANA_RPC_URL", "SOLANA_WS_URL", "BIRDEYE_API_KEY",
                                    "JUPITER_API_URL", "HELIUS_RPC_URL"};

// The three setup commands as a page calls them, run on the task runtime,
// against the test program's data folder.
class SetupCommands : public config::testing::DataFolderTest {
 protected:
  SetupCommands() : dispatcher(commands::spawn_on_runtime) { add_setup_commands(dispatcher); }

  // reset() walks dir(), which belongs to the base fixture, so the base is set up before it and
  // torn down after it.
  void SetUp() override {
    DataFolderTest::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    DataFolderTest::TearDown();
  }

  // The answer is an object with a single key: "ok" with the command's result, or "err" with its
  // error text. Tests compare the whole object where they can, so an unexpected extra key fails
  // too.
  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher, command, std::move(args));
  }
  // Wraps the fields under the "config" argument the command expects. Tests that need a malformed
  // argument list use call() directly.
  json setup(json config) { return call("setup_application", {{"config", std::move(config)}}); }

  static json done() { return json{{"ok", "Application setup completed successfully"}}; }
  static fs::path database() { return dir() / "quorvel.db"; }
  // Reads the file back through the real loader. A load error is recorded as a failure and an
  // empty map is returned, so a later at() throws instead of the code dereferencing a failed
  // result.
  static config::ConfigMap settings() {
    auto loaded = config::load_config();
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    return loaded.ok() ? *loaded : config::ConfigMap{};
  }

  // Declared before the dispatcher, so it is built first and destroyed last; the dispatcher spawns
  // its commands on this runtime.
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher;

 private:
  // Dropping the initializer matters beyond tidiness: one test installs a lambda that refers to a
  // local counter, and it must not be called once that test has returned. The data folder itself
  // stays, only its contents go.
  static void reset() {
    set_post_setup_initializer({});
    for (const char* key : kWritten) config::EnvStore::remove(key);
    for (const auto& entry : fs::directory_iterator(dir())) fs::remove_all(entry.path());
  }
};

TEST_F(SetupCommands, SetupIsNeededUntilTheSettingsNameADatabase) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no settings.conf
    json answer;
  };
  // What counts is that the exact key is present, not that its value is usable: "DATABASE_URL="
  // already answers false, while a longer key or one in lower case still answers true. Blanks
  // around the key are ignored. The byte \xff never occurs in UTF-8, so the last file gives an
  // error instead of a yes or no.
  const Case cases[] = {
      {"no settings file", std::nullopt, json{{"ok", true}}},
      {"empty file", "", json{{"ok", true}}},
      {"only comments", "# Quorvel V2 Configuration\n# DATABASE_URL=sqlite:/x.db\n", json{{"ok", true}}},
      {"only other keys", "SOLANA_RPC_URL=https://rpc.example\nDATABASE_URLX=1\n", json{{"ok", true}}},
      {"key in other case", "database_url=sqlite:/x.db\n", json{{"ok", true}}},
      {"key with empty value", "DATABASE_URL=\n", json{{"ok", false}}},
      {"padded key", "   DATABASE_URL = sqlite:/x.db  \n", json{{"ok", false}}},
      {"unreadable file", "DATABASE_URL=sqlite:/x.db\n\xff\n",
       json{{"err", "Failed to read config file: file is not valid UTF-8"}}},
  };
  // A database left behind does not count as set up.
  write("quorvel.db", "");
  for (const auto& c : cases) {
    // Without this, a case that has no settings would see the file of the case before it.
    fs::remove(dir() / "settings.conf");
    if (c.settings) write("settings.conf", *c.settings);
    EXPECT_EQ(call("check_setup_needed"), c.answer) << c.name;
  }
}

TEST_F(SetupCommands, ConfigDirectoryPathIsTheDataFolder) {
  EXPECT_EQ(call("get_config_directory_path"), (json{{"ok", dir().string()}}));
}

// An empty db_path selects quorvel.db in the data folder. The test then follows one setup through
// its results: the database file, the settings file and the environment store.
TEST_F(SetupCommands, EmptyDatabasePathSetsUpTheDefaultDatabase) {
  ASSERT_EQ(setup({{"db_path", ""}, {"helius_rpc_url", "https://rpc.example/?api-key=k"}}), done());
  EXPECT_EQ(call("check_setup_needed"), (json{{"ok", false}}));

  struct stat st {};
  ASSERT_EQ(::stat(database().c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0) << "the schema is written";
  // The URL is the scheme followed directly by the absolute path, with no slashes added, so
  // /data/quorvel.db becomes sqlite:/data/quorvel.db.
  const std::string url = "sqlite:" + database().string();
  const config::ConfigMap written = settings();
  EXPECT_EQ(written.at("DATABASE_URL"), url);
  EXPECT_EQ(written.at("HELIUS_RPC_URL"), "https://rpc.example/?api-key=k");
  EXPECT_EQ(written.at("SOLANA_RPC_URL"), config::kDefaultSolanaRpcUrl);
  EXPECT_EQ(written.at("SOLANA_WS_URL"), config::kDefaultSolanaWsUrl);
  EXPECT_EQ(written.at("JUPITER_API_URL"), config::kDefaultJupiterApiUrl);
  // No such key was passed, so the file gets this placeholder text and not an empty value.
  EXPECT_EQ(written.at("BIRDEYE_API_KEY"), "your_birdeye_api_key_here");
  EXPECT_EQ(written.at("MAX_TOKENS_STORED"), "500") << "the rest of the layout takes its defaults";

  // The six entries of kWritten must carry the same values in the store as in the file.
  EXPECT_EQ(config::EnvStore::get("DATABASE_URL"), url);
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), "https://rpc.example/?api-key=k");
  EXPECT_EQ(config::EnvStore::get("SOLANA_RPC_URL"), config::kDefaultSolanaRpcUrl);
  EXPECT_EQ(config::EnvStore::get("SOLANA_WS_URL"), config::kDefaultSolanaWsUrl);
  EXPECT_EQ(config::EnvStore::get("JUPITER_API_URL"), config::kDefaultJupiterApiUrl);
  EXPECT_EQ(config::EnvStore::get("BIRDEYE_API_KEY"), "your_birdeye_api_key_here");
  EXPECT_EQ(config::EnvStore::get("MAX_TOKENS_STORED"), std::nullopt) << "only the setup's own entries are exported";
}

TEST_F(SetupCommands, DatabasePathsAndTheirFolders) {
  const fs::path nested = dir() / "new" / "deeper" / "trading.db";
  ASSERT_EQ(setup({{"db_path", nested.string()}}), done());
  EXPECT_TRUE(fs::is_regular_file(nested));
  // The mask keeps just the read, write and execute bits. A folder that setup creates is open to
  // its owner alone, mode 0700.
  EXPECT_EQ(fs::status(nested.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(settings().at("DATABASE_URL"), "sqlite:" + nested.string());
  // With a path given, the default database must not be created as well.
  EXPECT_FALSE(fs::exists(database()));

  // A relative path lies in the data folder, whatever folder the process runs in.
  fs::create_directory(dir() / "elsewhere");
  // The working folder belongs to the whole process. It is put back before any assertion, because
  // a failing ASSERT returns at once and would leave later tests inside a folder that reset()
  // deletes.
  const fs::path before = fs::current_path();
  fs::current_path(dir() / "elsewhere");
  const json bare = setup({{"db_path", "bare.db"}});
  const json below = setup({{"db_path", "sub/below.db"}});
  fs::current_path(before);
  ASSERT_EQ(bare, done());
  ASSERT_EQ(below, done());
  EXPECT_TRUE(fs::is_regular_file(dir() / "bare.db"));
  EXPECT_TRUE(fs::is_regular_file(dir() / "sub" / "below.db"));
  // Still empty, so neither relative path was resolved against the working folder.
  EXPECT_TRUE(fs::is_empty(dir() / "elsewhere"));
  // The later of the two setups decides the URL, and the relative path is stored as an absolute
  // one.
  EXPECT_EQ(settings().at("DATABASE_URL"), "sqlite:" + (dir() / "sub" / "below.db").string());
}

TEST_F(SetupCommands, AnHttpsHeliusUrlIsStoredAsGivenOrNotAtAll) {
  struct Case {
    std::optional<json> helius;  // none: the key is left out of the call
    std::optional<std::string> stored;
  };
  // A missing key, null and an empty string all mean that no URL was given. The space in the last
  // URL is kept as it is, neither encoded nor refused.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {json(nullptr), std::nullopt},
      {"", std::nullopt},
      {"https://rpc.example/?api-key=a b", "https://rpc.example/?api-key=a b"},
  };
  for (const auto& c : cases) {
    fs::remove(dir() / "settings.conf");
    // Both places are cleared, since setup keeps a URL it finds in an earlier file, and a stored
    // entry would hide that a later case exports nothing.
    config::EnvStore::remove("HELIUS_RPC_URL");
    json config = {{"db_path", ""}};
    if (c.helius) config["helius_rpc_url"] = *c.helius;
    ASSERT_EQ(setup(config), done()) << config.dump();
    // Not given shows differently in the two places: the file holds the key with an empty value,
    // while the store has no entry at all.
    EXPECT_EQ(settings().at("HELIUS_RPC_URL"), c.stored.value_or("")) << config.dump();
    EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), c.stored) << config.dump();
  }
}

// A private key in the call does not stop the setup, but it must not reach the file, the store,
// standard output or the log. Any string draws the warning, even an empty one; null does not.
TEST_F(SetupCommands, PrivateKeyIsOnlyWarnedAbout) {
  const char* kWarning =
      "Legacy private key detected in setup config - skipping for security. Use encrypted storage instead.";
  for (const char* key : {"", "4NMwxzmYj2uvHuq8xoqhY8RXg63KSVJM1DXkpbmkUY7YQWuoyQgFnnzn6yo3CMnqZasnNPNuAT2TLwQsCaKkUddp"}) {
    fs::remove(dir() / "settings.conf");
    ::testing::internal::CaptureStdout();
    // Created anew in each round, so the count of warnings starts from zero.
    quorvel::testing::LogCapture log;
    ASSERT_EQ(setup({{"db_path", ""}, {"private_key", key}}), done());
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.count(kWarning), 1u);
    // The raw text is searched as well as the parsed map, because a key written into a comment or
    // under another name would not show up as SOLANA_PRIVATE_KEY.
    const std::string file = read("settings.conf");
    EXPECT_EQ(settings().count("SOLANA_PRIVATE_KEY"), 0u);
    EXPECT_EQ(config::EnvStore::get("SOLANA_PRIVATE_KEY"), std::nullopt);
    // Searching for an empty string matches at position 0, so these checks make sense only for the
    // key that has text.
    if (*key) {
      EXPECT_EQ(file.find(key), std::string::npos);
      EXPECT_EQ(printed.find(key), std::string::npos);
      for (const auto& line : log.lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
  }
  quorvel::testing::LogCapture log;
  ASSERT_EQ(setup({{"db_path", ""}, {"private_key", nullptr}}), done());
  EXPECT_EQ(log.count(kWarning), 0u);
}

TEST_F(SetupCommands, SetupOverAnEarlierFileKeepsItsOtherSettings) {
  // The earlier file mixes the situations a merge has to tell apart: a URL that is replaced, an
  // endpoint with a value, an endpoint without one, a Helius URL this call does not mention, and
  // keys that setup does not handle itself.
  write("settings.conf",
        "DATABASE_URL=sqlite:/old/place.db\n"
        "SOLANA_RPC_URL=http://127.0.0.1:1/rpc\n"
        "SOLANA_WS_URL=\n"
        "HELIUS_RPC_URL=https://old.example/?api-key=old\n"
        "QUICKNODE_RPC_URL=https://quicknode.example/k\n"
        "MAX_TOKENS_STORED=900\n"
        "SOLANA_PRIVATE_KEY_ENCRYPTED=c2VhbGVk\n"
        "ENCRYPTION_ENABLED=true\n"
        "TELEGRAM_BOT_TOKEN=123:bot\n"
        "TELEGRAM_CHAT_ID=42\n");
  ASSERT_EQ(setup({{"db_path", ""}}), done());
  const config::ConfigMap kept = settings();
  EXPECT_EQ(kept.at("DATABASE_URL"), "sqlite:" + database().string());
  EXPECT_EQ(kept.at("SOLANA_RPC_URL"), "http://127.0.0.1:1/rpc") << "a configured endpoint stays";
  EXPECT_EQ(kept.at("SOLANA_WS_URL"), config::kDefaultSolanaWsUrl) << "an empty one takes the default";
  EXPECT_EQ(kept.at("HELIUS_RPC_URL"), "https://old.example/?api-key=old");
  EXPECT_EQ(kept.at("QUICKNODE_RPC_URL"), "https://quicknode.example/k");
  EXPECT_EQ(kept.at("MAX_TOKENS_STORED"), "900");
  EXPECT_EQ(kept.at("SOLANA_PRIVATE_KEY_ENCRYPTED"), "c2VhbGVk");
  EXPECT_EQ(kept.at("ENCRYPTION_ENABLED"), "true");
  EXPECT_EQ(kept.at("TELEGRAM_BOT_TOKEN"), "123:bot");
  EXPECT_EQ(kept.at("TELEGRAM_CHAT_ID"), "42");
  // An endpoint kept from the file is exported like a default would be, whereas the kept Helius
  // URL is not, because this call did not pass one.
  EXPECT_EQ(config::EnvStore::get("SOLANA_RPC_URL"), "http://127.0.0.1:1/rpc");
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), std::nullopt) << "not given to this setup";
  EXPECT_EQ(config::EnvStore::get("TELEGRAM_BOT_TOKEN"), std::nullopt);

  // A second run over the merged file shows that a URL passed in the call wins over the kept one.
  ASSERT_EQ(setup({{"db_path", ""}, {"helius_rpc_url", "https://new.example/?api-key=new"}}), done());
  EXPECT_EQ(settings().at("HELIUS_RPC_URL"), "https://new.example/?api-key=new");
}

TEST_F(SetupCommands, FailuresLeaveTheSettingsAsTheyWere) {
  // These two provoke real file system errors: a folder cannot be created below a plain file, and
  // a folder cannot be opened as a database.
  write("blocker", "a file, not a folder");
  fs::create_directory(dir() / "a_folder");
  const std::string earlier = "DATABASE_URL=sqlite:/kept/place.db\n";
  struct Case {
    const char* name;
    json config;
    std::string error;  // the answer begins with it
  };
  // Strings with a NUL are built with an explicit length, 6 and 20 characters, since a plain
  // literal would end at the NUL and the case would test a harmless shorter value.
  const Case cases[] = {
      {"root", {{"db_path", "/"}}, "Invalid database path"},
      {"NUL in path", {{"db_path", (dir() / "cut").string() + std::string("\0/q.db", 6)}}, "Invalid database path"},
      {"folder below a file", {{"db_path", (dir() / "blocker" / "sub" / "q.db").string()}},
       "Failed to create database directory: Not a directory"},
      {"line break in path", {{"db_path", (dir() / "two\nlines.db").string()}},
       "Failed to write config file: the value of DATABASE_URL holds a line break"},
      {"NUL in the RPC URL", {{"db_path", ""}, {"helius_rpc_url", std::string("https://rpc\0.example", 20)}},
       "Failed to set environment variable: The value of HELIUS_RPC_URL holds a NUL character"},
      {"plain http RPC URL", {{"db_path", ""}, {"helius_rpc_url", "http://rpc.example/no-tls"}},
       "Helius RPC URL must start with https://"},
      {"RPC URL that is no URL", {{"db_path", ""}, {"helius_rpc_url", "not a url at all"}},
       "Helius RPC URL must start with https://"},
      {"database is a folder", {{"db_path", (dir() / "a_folder").string()}}, "Failed to initialize database: "},
  };
  for (const auto& c : cases) {
    // The starting state is restored in every round, so what is checked below can only come from
    // the case at hand.
    write("settings.conf", earlier);
    fs::remove(database());
    int started = 0;
    // Counts how often the post-setup work starts. It refers to this round's counter, is replaced
    // in the next round and is dropped by reset() at the end.
    set_post_setup_initializer([&started]() -> runtime::Task<void> {
      ++started;
      co_return;
    });
    const json answer = setup(c.config);
    ASSERT_TRUE(answer.contains("err")) << c.name << ": " << answer.dump();
    EXPECT_THAT(answer["err"].get<std::string>(), ::testing::StartsWith(c.error)) << c.name;
    EXPECT_EQ(read("settings.conf"), earlier) << c.name;
    EXPECT_EQ(config::EnvStore::get("DATABASE_URL"), std::nullopt) << c.name;
    EXPECT_FALSE(fs::exists(database())) << c.name;
    EXPECT_EQ(started, 0) << c.name;
  }
  // Several cases passed a Helius URL, and none of them may have left it behind.
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), std::nullopt);
}

// Setup merges into the earlier file, so it has to read it first. When that fails it must stop
// before it writes anything, or the settings in the unreadable file would be lost.
TEST_F(SetupCommands, AnUnreadableEarlierFileIsLeftAsItIs) {
  const std::string unreadable = "TELEGRAM_BOT_TOKEN=123:bot\n\xff\n";
  write("settings.conf", unreadable);
  EXPECT_EQ(setup({{"db_path", ""}}), (json{{"err", "Failed to read config file: file is not valid UTF-8"}}));
  EXPECT_EQ(read("settings.conf"), unreadable);
  EXPECT_FALSE(fs::exists(database()));
}

TEST_F(SetupCommands, ArgumentsAreCheckedFirst) {
  constexpr const char* kMissingConfig =
      "invalid args `config` for command `setup_application`: command setup_application missing required key config";
  struct Case {
    json args;
    const char* error;
  };
  // Argument names are case-sensitive, so "Config" counts as missing, and the fields inside config
  // are spelled with underscores, so "dbPath" does not supply db_path.
  const Case cases[] = {
      {json::object(), kMissingConfig},
      {json{{"Config", {{"db_path", ""}}}}, kMissingConfig},
      {json{{"config", nullptr}},
       "invalid args `config` for command `setup_application`: invalid type: null, expected struct SetupConfig"},
      {json{{"config", {{"dbPath", ""}}}}, "invalid args `config` for command `setup_application`: missing field `db_path`"},
      {json{{"config", {{"db_path", ""}, {"helius_rpc_url", 7}}}},
       "invalid args `config` for command `setup_application`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("setup_application", c.args), (json{{"err", c.error}})) << c.args.dump();
  }
  EXPECT_FALSE(fs::exists(dir() / "settings.conf"));
  EXPECT_FALSE(fs::exists(database()));
}

TEST_F(SetupCommands, PostSetupWorkRunsDetachedAfterTheAnswer) {
  // Two channels make the order observable without sleeping: the first holds the post-setup work
  // back until the test lets it go, the second carries its verdict out.
  auto [release_tx, release_rx] = runtime::Channel<int>::make();
  auto [done_tx, done_rx] = runtime::Channel<bool>::make();
  // Held by shared pointer so that copies of the initializer share the one receiver.
  auto release = std::make_shared<runtime::Channel<int>::Receiver>(std::move(release_rx));
  set_post_setup_initializer([release, tx = done_tx]() mutable -> runtime::Task<void> {
    // Runs after the command's own work: the settings and the database are there.
    const bool ready = fs::exists(database()) && config::load_config().ok() && config::load_config()->count("DATABASE_URL") == 1;
    // Suspends here until the test sends. If the sending side closed instead, the result would be
    // empty and the verdict false.
    auto released = co_await release->recv();
    (void)tx.send(ready && released.has_value());
  });
  // A setup that waited for this work would never return, as the release is sent only further
  // down.
  ASSERT_EQ(setup({{"db_path", ""}}), done()) << "answered while the work still waits";
  EXPECT_EQ(call("check_setup_needed"), (json{{"ok", false}}));
  ASSERT_TRUE(release_tx.send(1).ok());
  EXPECT_EQ(done_rx.recv_blocking(), true);
}

}  // namespace
}  // namespace quorvel::commands
