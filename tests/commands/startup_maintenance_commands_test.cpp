/*
 * Checks the maintenance, assistant, status and opening commands by the JSON they answer and the
 * lines they log. One fixture gives the commands a fresh database, a data folder and a clock that
 * stands still; the App is missing until a test calls publish_app(), which lets the same fixture
 * cover the errors given without it. The other replaces the program that opens addresses and
 * folders with a recorder. Much of the state involved is global, such as the App, the loading
 * phase, the stream state and the notifier, so tests or TearDown put it back.
 */
#include "commands/startup_maintenance_commands.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/pool_token_store.hpp"
#include "cache/token_sources.hpp"
#include "commands/initialization_state.hpp"
#include "config/initial_loading_state.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/process_launcher.hpp"
#include "stream/anti_clone/filter.hpp"
#include "stream/connection_state.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/db_files.hpp"
#include "support/fake_opener.hpp"
#include "support/log_capture.hpp"
#include "support/recording_notifier.hpp"
#include "upkeep/cleanup_starter.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The reading of the manual clock in milliseconds. Stored timestamps are given relative to it, so
// ages and cut-offs come out the same on every run.
constexpr std::int64_t kNowMs = 1'767'225'600'000;
constexpr std::int64_t kHourMs = 3'600'000;

// The commands as a page calls them, on the test program's data folder and
// a fresh database, published as the App's pool once a test asks for it.
class StartupMaintenanceCommands : public config::testing::DataFolderTest {
 protected:
  StartupMaintenanceCommands() { add_startup_maintenance_commands(dispatcher); }

  // The pool is created here but not published; publish_app() hands the App a shared reference to
  // it.
  void SetUp() override {
    DataFolderTest::SetUp();
    db_path = database::testing::fresh_db_path();
    auto created = database::DatabasePool::create(db_path);
    ASSERT_TRUE(created.ok()) << created.error();
    pool = std::make_shared<database::DatabasePool>(std::move(created).value());
  }
  // Clears the global holders while the fixture still has its own reference to the pool, and
  // before the base fixture finishes with the data folder.
  void TearDown() override {
    cache::set_pool_token_store_reads(nullptr);
    app_access::clear_global_app();
    database::clear_database_pool();
    DataFolderTest::TearDown();
  }

  json call(const std::string& command, json args = json::object()) {
    return ::quorvel::testing::call_command(dispatcher, command, std::move(args));
  }
  // Makes the App visible to the commands, with nothing but the pool set by the test. A test that
  // leaves this call out sees the answers given when there is no App.
  void publish_app() {
    app::App app;
    app.db_pool = pool;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }
  // Works on a connection of its own beside the pool. The timeout lets it wait up to ten seconds
  // for a lock the pool may hold, where it would otherwise fail at once.
  void sql(const std::string& statements) const {
    auto db = database::testing::raw_connection(db_path);
    db.setBusyTimeout(10'000);
    db.exec(statements);
  }
  // A token created at `fetched_at` with one stored trade at each of `trades`.
  void store_token(const std::string& mint, std::int64_t fetched_at, const std::vector<std::int64_t>& trades) const {
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at) VALUES ('" + mint + "', 'u', " +
        std::to_string(fetched_at) + ")");
    // Numbers the trades so that their signatures differ: two trades of MintA become MintA0 and
    // MintA1.
    int n = 0;
    for (std::int64_t at : trades) {
      sql("INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
          "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) VALUES ('" +
          mint + std::to_string(n++) + "', '" + mint + "', 'w', 'buy', 1, 1, 1, 1, 1, 1, 'p', " +
          std::to_string(at) + ")");
    }
  }

  ::quorvel::testing::LogCapture log;
  // Stands at kNowMs unless moved, which makes the timestamps in answers exact values to compare
  // with.
  runtime::ManualWallClock wall{kNowMs};
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher{commands::spawn_on_runtime};
  std::string db_path;
  std::shared_ptr<database::DatabasePool> pool;
};

// Builds the full refusal for an absent argument; the key and the command each appear twice in it.
// The test below uses it both to match that text and to rule it out.
std::string missing(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " +
         key;
}

TEST_F(StartupMaintenanceCommands, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  // The App is present, so a refusal here cannot come from its absence.
  publish_app();
  const json all_four = {{"maxRetentionHours", 1}, {"maxTokens", 1}, {"minTransactions", 0}, {"minAgeHours", 0}};
  // Both helpers take the arguments by value, so each case changes a copy and all_four stays
  // complete.
  auto without = [](json args, const char* key) {
    args.erase(key);
    return args;
  };
  auto with = [](json args, const char* key, json value) {
    args[key] = std::move(value);
    return args;
  };
  struct Case {
    const char* command;
    json args;
    std::string key;  // the refused argument
    bool is_missing;
  };
  // Names are matched per command: force_recalculate_token wants "mint" but whitelist_token wants
  // "mintAddress". Numbers are not converted from text or rounded, and tradingData must be a
  // string even when it holds JSON. For daysBack a fraction, a negative number and 4294967296, one
  // more than an unsigned 32-bit number can hold, are refused.
  const Case cases[] = {
      {"force_recalculate_token", json::object(), "mint", true},
      {"clean_old_data", without(all_four, "minTransactions"), "minTransactions", true},
      {"clean_old_data", without(all_four, "minAgeHours"), "minAgeHours", true},
      {"clean_old_data", with(all_four, "maxTokens", 12.5), "maxTokens", false},
      {"clean_old_data", with(all_four, "maxRetentionHours", "1"), "maxRetentionHours", false},
      {"whitelist_token", {{"mintAddress", 5}}, "mintAddress", false},
      {"whitelist_token", {{"mint", "M"}}, "mintAddress", true},
      {"get_ai_trading_advice", {{"tradingData", "{}"}}, "aiService", true},
      {"get_ai_trading_advice", {{"aiService", "gemini"}, {"tradingData", json::object()}}, "tradingData", false},
      {"get_ai_analysis_data", {{"daysBack", 7.5}}, "daysBack", false},
      {"get_ai_analysis_data", {{"daysBack", -1}}, "daysBack", false},
      {"get_ai_analysis_data", {{"daysBack", 4'294'967'296LL}}, "daysBack", false},
      {"test_ai_api_key", {{"service", "openai"}}, "apiKey", true},
      {"open_url", {{"url", nullptr}}, "url", false},
  };
  for (const auto& c : cases) {
    const json answer = call(c.command, c.args);
    const std::string head = "invalid args `" + c.key + "` for command `" + c.command + "`: ";
    ASSERT_TRUE(answer.contains("err")) << c.command << " " << c.args.dump() << " -> " << answer.dump();
    if (c.is_missing) {
      EXPECT_EQ(answer["err"], missing(c.key, c.command)) << c.args.dump();
    } else {
      EXPECT_THAT(answer["err"].get<std::string>(), ::testing::StartsWith(head)) << c.args.dump();
      // The text for a missing key starts with the same head, so the prefix check alone would not
      // tell a wrong type from an absent argument.
      EXPECT_NE(answer["err"], missing(c.key, c.command));
    }
  }
  // Nothing ran: no token was recalculated, no data cleaned.
  EXPECT_FALSE(log.contains("Force recalculating"));
}

// publish_app() is left out on purpose. The arguments are complete, so each call gets past the
// argument checks and fails on the absent App or database. The wording is not uniform:
// get_database_stats has a text of its own.
TEST_F(StartupMaintenanceCommands, WithoutTheApplicationEachAnswersItsOwnText) {
  const json four = {{"maxRetentionHours", 1}, {"maxTokens", 1}, {"minTransactions", 0}, {"minAgeHours", 0}};
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"get_database_stats", json::object(), "Database not available"},
      {"get_database_stats_detailed", json::object(), "App not initialized"},
      {"clean_old_data", four, "App not initialized"},
      {"get_ai_api_keys", json::object(), "App not initialized"},
      {"get_ai_trading_advice", {{"aiService", "gemini"}, {"tradingData", "{}"}}, "App not initialized"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), (json{{"err", c.error}})) << c.command;
}

TEST_F(StartupMaintenanceCommands, TheLoadingStateThroughItsPhases) {
  struct Step {
    void (*move)();
    bool loading;
    int phase;
    const char* message;
  };
  // The order matters, since the loading state is global and each step starts from what the one
  // before left. The second start shows that a finished state goes back to phase 0, and a forced
  // stop ends in the same phase as a normal finish. The last step also leaves loading switched off
  // for the tests that follow.
  const Step steps[] = {
      {config::start_initial_loading, true, 0, "Initialisation..."},
      {config::set_phase_cleanup, true, 1, "Nettoyage des anciens tokens..."},
      {config::set_phase_cache, true, 2, "Chargement du cache..."},
      {config::finish_initial_loading, false, 3, "Prêt"},
      {config::start_initial_loading, true, 0, "Initialisation..."},
      {config::force_stop_initial_loading, false, 3, "Prêt"},
  };
  for (const auto& step : steps) {
    step.move();
    const json answer = call("get_initialization_state");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    // isComplete and showDialog follow from the loading flag alone: the dialog shows exactly while
    // loading, and complete is its opposite. The timestamp is the manual clock's reading, not the
    // time of the phase change.
    EXPECT_EQ(answer["ok"], (json{{"isComplete", !step.loading},
                                  {"isLoading", step.loading},
                                  {"message", step.message},
                                  {"phase", step.phase},
                                  {"showDialog", step.loading},
                                  {"timestamp", kNowMs}}));
  }
  EXPECT_TRUE(log.contains("📊 [INIT-STATE] Frontend requesting state: loading=false, phase=3, complete=true, "
                           "showDialog=false"));
  // Numbers past the last phase get a general text instead of failing.
  EXPECT_EQ(initialization_phase_text(4), "En cours...");
  EXPECT_EQ(initialization_phase_text(255), "En cours...");
  EXPECT_EQ(call("get_cleanup_status"), (json{{"ok", upkeep::periodic_cleanup_status()}}));
}

TEST_F(StartupMaintenanceCommands, DatabaseCountsAndTheSizeOfTheNamedFile) {
  publish_app();
  store_token("MintA", kNowMs, {kNowMs - 1000, kNowMs - 2 * 86'400'000LL});
  store_token("MintB", kNowMs, {kNowMs - 2 * 86'400'000LL});
  // Two tokens and three trades in all. The last number counts only the trade that is one second
  // old; the two from two days ago are left out of it.
  EXPECT_EQ(call("get_database_stats"), (json{{"ok", json::array({2, 3, 1})}}));

  const fs::path sized = dir() / "sized.db";
  // One byte more than 1024 * 1024, which still rounds to 1.0 MB.
  write("sized.db", std::string(1'048'577, 'x'));
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    const char* size;
  };
  // The size is taken from the file that DATABASE_URL names, not from the open pool: the counts
  // come from the real database while the size is that of a file full of x. The scheme is
  // optional, and a missing file or an empty value gives "Unknown" without failing the command.
  const Case cases[] = {
      {"scheme and path", "DATABASE_URL=sqlite:" + sized.string() + "\n", "1.0 MB"},
      {"path without scheme", "DATABASE_URL=" + sized.string() + "\n", "1.0 MB"},
      {"no such file", "DATABASE_URL=sqlite:" + (dir() / "gone.db").string() + "\n", "Unknown"},
      {"empty value", "DATABASE_URL=\n", "Unknown"},
  };
  for (const auto& c : cases) {
    if (c.settings) write("settings.conf", *c.settings);
    // Compares the raw text and not parsed JSON, so the order of the keys is checked too.
    EXPECT_EQ(::quorvel::testing::answer_text(dispatcher, "get_database_stats_detailed"),
              std::string(R"({"tokens":2,"transactions":3,"metadata":0,"db_size":")") + c.size + "\"}")
        << c.name;
  }
  fs::remove(sized);
}

TEST_F(StartupMaintenanceCommands, OldTradesGoExceptThoseOfTheNewestTokens) {
  publish_app();
  struct Case {
    const char* name;
    std::int64_t retention_hours;
    std::int64_t keep;
    std::int64_t removed;
  };
  // Each round stores five trades: one two hours old for each of the three tokens, and one a
  // second old for Old1 and Old2. With one hour and one token kept, the two old trades of Old1 and
  // Old2 go. With -1 the cut-off lies an hour ahead, so all four of their trades go. The largest
  // 64-bit number of hours does not fit into milliseconds, and nothing is removed. Keeping three
  // tokens covers them all.
  const Case cases[] = {
      {"older than an hour, newest token kept", 1, 1, 2},
      {"a negative retention moves the cut-off ahead", -1, 1, 4},
      {"a retention too long to count back", std::numeric_limits<std::int64_t>::max(), 0, 0},
      {"every token kept", 1, 3, 0},
  };
  for (const auto& c : cases) {
    // Starts from empty tables, as the number removed depends on exactly the rows stored below.
    sql("DELETE FROM raw_transactions; DELETE FROM tokens_metadata");
    store_token("Old1", kNowMs - 3 * kHourMs, {kNowMs - 2 * kHourMs, kNowMs - 1000});
    store_token("Old2", kNowMs - 2 * kHourMs, {kNowMs - 2 * kHourMs, kNowMs - 1000});
    store_token("Newest", kNowMs - kHourMs, {kNowMs - 2 * kHourMs});
    const json answer = call("clean_old_data", {{"maxRetentionHours", c.retention_hours},
                                                {"maxTokens", c.keep},
                                                {"minTransactions", 0},
                                                {"minAgeHours", 0}});
    // The tokens themselves stay in all four cases; only their trades are removed.
    EXPECT_EQ(answer, (json{{"ok", {{"removed_tokens", 0}, {"removed_transactions", c.removed}}}})) << c.name;
  }
}

TEST_F(StartupMaintenanceCommands, TokenUpkeep) {
  publish_app();
  // Recalculation reads tokens through this store, so it is installed over the same pool. TearDown
  // takes it out again.
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(*pool));
  // The blank at the end is deliberate: the log line below must show the mint exactly as it was
  // passed.
  EXPECT_EQ(call("force_recalculate_token", {{"mint", "No Such Mint "}}),
            (json{{"err", "Failed to recalculate token: Token metadata not found"}}));
  EXPECT_TRUE(log.contains("❌ Failed to recalculate token No Such Mint : Token metadata not found"));

  // A single trade is too little for any indicator, so the recalculation succeeds and reports None
  // for each of them.
  store_token("MintA", kNowMs, {kNowMs - 1000});
  EXPECT_EQ(call("force_recalculate_token", {{"mint", "MintA"}}), (json{{"ok", "Token MintA recalculated successfully"}}));
  EXPECT_TRUE(log.contains("🔄 Force recalculating token: MintA"));
  EXPECT_TRUE(log.contains("✅ Token recalculated - RSI: None, BOLL: None/None/None"));

  const json report = call("intelligent_token_cleanup");
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(report["ok"]["status"], "success");
  // The one token here is fresh, so the cleanup has nothing to remove and must still report
  // success.
  EXPECT_EQ(report["ok"]["message"],
            "Intelligent cleanup completed! Removed 0 cache tokens, 0 DB tokens, 0 transactions, 0 metadata entries. "
            "Performance improved: No");

  // A second token of the same name and symbol within two hours is a clone.
  const auto filter = stream::anti_clone::get_anti_clone_filter();
  // The filter counts in seconds while the clock reads milliseconds.
  const std::int64_t now_secs = kNowMs / 1000;
  // True means the token was let through. The fallback values are chosen so that a failed check
  // also fails the assertion: false where true is expected, and true where false is expected.
  ASSERT_TRUE(runtime::block_on(filter->check_token("Original1", "Cat", "CAT", std::nullopt, now_secs)).value_or(false));
  ASSERT_FALSE(runtime::block_on(filter->check_token("Clone1", "Cat", "CAT", std::nullopt, now_secs + 1)).value_or(true));
  // The address is matched exactly, with no trimming and no change of case. The first exact match
  // takes the entry out, so the same call answers false the second time.
  EXPECT_EQ(call("whitelist_token", {{"mintAddress", " Clone1"}}), (json{{"ok", false}}));
  EXPECT_EQ(call("whitelist_token", {{"mintAddress", "clone1"}}), (json{{"ok", false}}));
  EXPECT_EQ(call("whitelist_token", {{"mintAddress", "Clone1"}}), (json{{"ok", true}}));
  EXPECT_EQ(call("whitelist_token", {{"mintAddress", "Clone1"}}), (json{{"ok", false}}));
  EXPECT_EQ(log.count("✅ Token Clone1 removed from clone blacklist"), 1u);
  // The earlier refusals name a different text, one with a leading blank and one in lower case, so
  // only the last call adds to this count.
  EXPECT_EQ(log.count("⚠️ Token Clone1 was not in clone blacklist"), 1u);
}

TEST_F(StartupMaintenanceCommands, TheAssistantSettingsReadBack) {
  publish_app();
  // Services without a stored key are listed with an empty string, so the page receives all three
  // names. An empty stored value, as for openai below, looks the same.
  EXPECT_EQ(call("get_ai_api_keys"), (json{{"ok", {{"anthropic", ""}, {"gemini", ""}, {"openai", ""}}}}));
  sql("INSERT INTO config (key, value, created_at, updated_at) VALUES ('ai_api_key_gemini', 'gem-secret', 1, 1), "
      "('ai_api_key_openai', '', 1, 1)");
  EXPECT_EQ(call("get_ai_api_keys"), (json{{"ok", {{"anthropic", ""}, {"gemini", "gem-secret"}, {"openai", ""}}}}));
  EXPECT_EQ(call("get_ai_trading_advice", {{"aiService", "anthropic"}, {"tradingData", "{}"}}),
            (json{{"err", "No API key found for service: anthropic"}}));
  const json data = call("get_ai_analysis_data", {{"daysBack", 30}});
  ASSERT_TRUE(data.contains("ok") && data["ok"].is_string()) << data.dump();
  // The result is a string that itself holds JSON, so it needs a second parse.
  EXPECT_TRUE(json::parse(data["ok"].get<std::string>()).is_object());

  struct Case {
    const char* name;
    std::optional<std::string> settings;  // none: no settings.conf
    json config;
    bool enabled;
  };
  // Both values are trimmed, and is_configured needs both to have text left. Their form is not
  // examined, so "not a token" passes.
  const Case cases[] = {
      {"no settings file", std::nullopt, {{"bot_token", ""}, {"chat_id", ""}, {"is_configured", false}}, false},
      {"only the bot token", "TELEGRAM_BOT_TOKEN=123:bot-secret\n",
       {{"bot_token", "123:bot-secret"}, {"chat_id", ""}, {"is_configured", false}}, false},
      {"a blank bot token", "TELEGRAM_BOT_TOKEN=   \nTELEGRAM_CHAT_ID=42\n",
       {{"bot_token", ""}, {"chat_id", "42"}, {"is_configured", false}}, false},
      {"both, not checked", "TELEGRAM_BOT_TOKEN= not a token \nTELEGRAM_CHAT_ID=42\n",
       {{"bot_token", "not a token"}, {"chat_id", "42"}, {"is_configured", true}}, true},
  };
  for (const auto& c : cases) {
    fs::remove(dir() / "settings.conf");
    if (c.settings) write("settings.conf", *c.settings);
    EXPECT_EQ(call("get_telegram_config"), (json{{"ok", c.config}})) << c.name;
    EXPECT_EQ(call("is_telegram_enabled"), (json{{"ok", c.enabled}})) << c.name;
  }
  // An installed notifier counts whatever the file holds.
  fs::remove(dir() / "settings.conf");
  // The settings file is gone at this point, so a true answer can only come from the notifier.
  runtime::block_on(notifications::telegram::set_global_telegram_notifier(
      std::make_shared<::quorvel::testing::RecordingNotifier>(notifications::NotifierSettings{"t", "c"})));
  EXPECT_EQ(call("is_telegram_enabled"), (json{{"ok", true}}));
  // The notifier is global and would make Telegram look enabled in later tests.
  runtime::block_on(notifications::telegram::set_global_telegram_notifier(nullptr));

  // The stored Gemini key and the first bot token both contain the word "secret", so this catches
  // either of them in any line logged during the test.
  for (const auto& line : log.lines()) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("secret"))) << line;
  }
}

// The page tells an empty stream address from a stream that is down, and
// shows the address without its path or query, where a key may sit.
TEST_F(StartupMaintenanceCommands, TheStreamStatusNamesTheSettingAndTheAddressOnly) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    bool connected;
    json status;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, false,
       {{"address", ""}, {"configured", false}, {"connected", false}, {"setting", "WEBSOCKET_URL"}}},
      {"a blank address", "WEBSOCKET_URL=   \n", true,
       {{"address", ""}, {"configured", false}, {"connected", false}, {"setting", "WEBSOCKET_URL"}}},
      {"an address, down", "WEBSOCKET_URL=wss://stream.example:8443/feed?api-key=secret\n", false,
       {{"address", "wss://stream.example:8443"}, {"configured", true}, {"connected", false},
        {"setting", "WEBSOCKET_URL"}}},
      {"an address, connected", "WEBSOCKET_URL=ws://127.0.0.1:9000/\n", true,
       {{"address", "ws://127.0.0.1:9000"}, {"configured", true}, {"connected", true}, {"setting", "WEBSOCKET_URL"}}},
  };
  for (const auto& c : cases) {
    fs::remove(dir() / "settings.conf");
    if (c.settings) write("settings.conf", *c.settings);
    // The flag sits behind an asynchronous lock. The guard is released when this small task ends,
    // before the command is called and needs the state itself.
    runtime::block_on([&]() -> runtime::Task<void> {
      auto state = co_await stream::websocket_state().lock();
      state->is_connected = c.connected;
    }());
    json expected = c.status;
    // Added here because it is the same in every case: the path is named even when the file does
    // not exist.
    expected["settings_file"] = (dir() / "settings.conf").string();
    EXPECT_EQ(call("get_stream_status"), (json{{"ok", expected}})) << c.name;
  }
  // The last case leaves the global state marked as connected, which later tests must not inherit.
  runtime::block_on(stream::reset_websocket_state());
}

// The opener's stand-in records what the commands hand it.
class OpeningCommands : public ::quorvel::testing::FakeOpener {
 protected:
  // The recording opener comes from the base class; this fixture adds the commands, a runtime and
  // a log. It needs no database, as neither of the two opening commands is given one here.
  OpeningCommands() { add_startup_maintenance_commands(dispatcher); }

  json call(const std::string& command, json args = json::object()) {
    return ::quorvel::testing::call_command(dispatcher, command, std::move(args));
  }

  ::quorvel::testing::LogCapture log;
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher{commands::spawn_on_runtime};
};

TEST_F(OpeningCommands, OnlyWebAddressesOpenAsOneArgument) {
  // The characters & | and ; would split the address or start further commands if it passed
  // through a shell, so it arrives whole only when handed over as one argument.
  const std::string url = "https://rpc.example/signup?plan=free&ref=a|b;c";
  struct Case {
    std::string url;
    bool opens;
  };
  // Refused are other schemes, an address without a scheme, one without a host and one with a
  // space in the host. They come before the valid one, so a run wrongly started for them would be
  // counted below.
  const Case cases[] = {
      {"file:///etc", false}, {"rpc.example/signup", false}, {"javascript:alert(1)", false},
      {"https://", false},    {"https://exa mple.org", false}, {url, true},
  };
  for (const auto& c : cases) {
    const json answer = call("open_url", {{"url", c.url}});
    if (c.opens) {
      EXPECT_EQ(answer, (json{{"ok", nullptr}})) << c.url;
    } else {
      ASSERT_TRUE(answer.contains("err")) << c.url;
      EXPECT_THAT(answer["err"].get<std::string>(), ::testing::StartsWith("Failed to open URL: ")) << c.url;
    }
  }
  const auto runs = calls(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "argc=1");
  EXPECT_EQ(runs[0][1], "arg=" + url);
  // The log names the address only up to the host; the query, which may carry private values, must
  // not appear.
  EXPECT_TRUE(log.contains("✅ Opened URL: https://rpc.example"));
  EXPECT_FALSE(log.contains("plan=free"));
}

TEST_F(OpeningCommands, TheDataFolderIsMadeAgainBeforeItOpens) {
  const fs::path data = std::getenv("QUORVEL_DATA_DIR");
  const fs::path moved = data.string() + ".moved";
  // Moves the real folder aside so that the command finds none and has to create it.
  fs::rename(data, moved);
  const json answer = call("open_config_directory");
  const bool remade = fs::is_directory(data);
  const auto mode = fs::status(data).permissions() & fs::perms::all;
  // The outcome is already stored in locals, so the original folder is put back before any
  // assertion can end the test. The remade one is removed first to free the name.
  fs::remove_all(data);
  fs::rename(moved, data);

  EXPECT_EQ(answer, (json{{"ok", nullptr}}));
  EXPECT_TRUE(remade);
  // The new folder must be open to its owner alone, mode 0700, and not have whatever the process's
  // default would give.
  EXPECT_EQ(mode, fs::perms::owner_all);
  const auto runs = calls(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "argc=1");
  EXPECT_EQ(runs[0][1], "arg=" + data.string());
}

TEST_F(OpeningCommands, NothingStartsOnTheServingMachineForABrowserPage) {
  const std::string folder = std::getenv("QUORVEL_DATA_DIR");
  // This switch is global, so both refused calls are made while it is off and it is turned on
  // again before the first assertion.
  shell::set_pages_in_own_windows(false);
  const json url = call("open_url", {{"url", "https://example.org/"}});
  const json dir = call("open_config_directory");
  // One run as the desktop's own window asks it marks when a refused one
  // would have shown up too.
  shell::set_pages_in_own_windows(true);
  ASSERT_TRUE(call("open_url", {{"url", "https://example.org/marker"}}).contains("ok"));

  EXPECT_EQ(url["err"], std::string("Failed to open URL: ") + shell::kNotOpenedForBrowser);
  // The refusal for the folder also names its path, so the person at the browser still learns
  // where it is.
  EXPECT_EQ(dir["err"], std::string("Failed to open directory: ") + shell::kNotOpenedForBrowser + "; the folder is " + folder);
  const auto runs = calls(1);
  // Exactly one run, and it is the marker's: the two refused calls started nothing.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_THAT(runs[0], ::testing::Contains("arg=https://example.org/marker"));
}

}  // namespace
}  // namespace quorvel::commands
