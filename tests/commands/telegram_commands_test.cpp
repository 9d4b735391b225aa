/*
 * Runs the Telegram setup, test and disable commands through a real dispatcher, with a local HTTP
 * server answering as the Bot API. Three pieces of state are watched together: the settings file,
 * the notifier cell and the requests the server recorded. A setup sends its test message first,
 * then saves the keys, then puts the notifier in the cell, so a failure at one step leaves the
 * later ones undone. The cell is shared beyond one test, so the fixture empties it before and
 * after each.
 */
#include "commands/telegram_commands.hpp"

#include <chrono>
#include <future>
#include <memory>

#include <gmock/gmock.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "fakes/http_server.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using ::quorvel::testing::err;
using ::quorvel::testing::ok;
namespace telegram = notifications::telegram;

// Each doubled backslash sends a single one, since Telegram's MarkdownV2 wants "!" and "." escaped
// in plain text.
constexpr const char* kTestMessage =
    "🤖 *Quorvel Telegram Notifications Enabled\\!*\n\n✅ Connection test successful\\.\n\n"
    "You will receive notifications for all closed trades\\.";
constexpr const char* kEnabled = "Telegram notifications enabled successfully. Test message sent!";

// The three commands as a page calls them, against a loopback Bot API that
// accepts the bots "good" and "second" and refuses "bad".
class TelegramCommands : public config::testing::DataFolderTest {
 protected:
  TelegramCommands() : dispatcher(commands::spawn_on_runtime) { add_telegram_commands(dispatcher); }

  void SetUp() override {
    config::testing::DataFolderTest::SetUp();
    saved_api_url_ = config::EnvStore::get(config::kTelegramApiUrlSetting);
    ASSERT_TRUE(config::EnvStore::set(config::kTelegramApiUrlSetting, api_->url("")).ok());
    // The bot token is part of the request path, so one canned answer per path decides which
    // tokens count as accepted.
    for (const char* bot : {"/botgood/sendMessage", "/botsecond/sendMessage"}) {
      api_->on("POST", bot, fakes::FakeResponse::json({{"ok", true}}));
    }
    api_->on("POST", "/botbad/sendMessage", fakes::FakeResponse::text("Unauthorized", 401));
    empty_cell();
  }
  void TearDown() override {
    empty_cell();
    if (saved_api_url_) (void)config::EnvStore::set(config::kTelegramApiUrlSetting, *saved_api_url_);
    config::testing::DataFolderTest::TearDown();
  }
  // The first star unwraps the result of try_write, the second the guard inside it. Nobody else
  // may hold the cell when this runs.
  static void empty_cell() { **telegram::telegram_notifier_cell().try_write() = nullptr; }

  json call(const std::string& command, json args = json::object()) {
    return quorvel::testing::call_command(dispatcher, command, std::move(args));
  }
  json setup(const char* bot, const char* chat) { return call("setup_telegram_notifications", {{"botToken", bot}, {"chatId", chat}}); }
  std::size_t sent_by(const char* bot) const {
    return api_->requests("POST", std::string("/bot") + bot + "/sendMessage").size();
  }
  // A settings file that fails to load gives an empty map, just like a file without the two keys.
  static std::map<std::string, std::string> telegram_keys() {
    std::map<std::string, std::string> keys;
    auto loaded = config::load_config();
    if (!loaded.ok()) return keys;
    for (const char* key : {"TELEGRAM_BOT_TOKEN", "TELEGRAM_CHAT_ID"}) {
      if (loaded->count(key)) keys[key] = loaded->at(key);
    }
    return keys;
  }

  // Members are destroyed in reverse order, so the runtime, declared first, outlives both the
  // server and the dispatcher that spawns on it.
  runtime::ScopedRuntime runtime_;
  std::unique_ptr<fakes::HttpServer> api_ = std::make_unique<fakes::HttpServer>();
  commands::Dispatcher dispatcher;
  std::optional<std::string> saved_api_url_;
};

TEST_F(TelegramCommands, SetupSavesAndInstallsOnlyWhatTheBotApiAccepted) {
  EXPECT_EQ(setup("good", "-42"), ok(kEnabled));
  const auto requests = api_->requests("POST", "/botgood/sendMessage");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].json().at("text"), kTestMessage);
  // The size is in bytes, not characters: the robot takes four and the check mark three.
  EXPECT_EQ(std::string(kTestMessage).size(), 137u);
  EXPECT_EQ(telegram_keys(), (std::map<std::string, std::string>{{"TELEGRAM_BOT_TOKEN", "good"}, {"TELEGRAM_CHAT_ID", "-42"}}));

  // A refused bot changes neither the file nor the notifier in force.
  EXPECT_EQ(setup("bad", "1"), err("Telegram API error: Unauthorized"));
  EXPECT_EQ(telegram_keys().at("TELEGRAM_BOT_TOKEN"), "good");
  EXPECT_EQ(call("test_telegram_notification"), ok("Test notification sent successfully"));
  // One message came from the setup and one from the test command, which shows that the refused
  // setup left "good" installed.
  EXPECT_EQ(sent_by("good"), 2u);

  // A second setup replaces the first.
  EXPECT_EQ(setup("second", "7"), ok(kEnabled));
  EXPECT_EQ(call("test_telegram_notification"), ok("Test notification sent successfully"));
  EXPECT_EQ(sent_by("second"), 2u);
  EXPECT_EQ(telegram_keys().at("TELEGRAM_CHAT_ID"), "7");
}

TEST_F(TelegramCommands, SetupWithAnUnwritableFileKeepsTheNotifierInForce) {
  ASSERT_EQ(setup("good", "1"), ok(kEnabled));
  // The byte 0xff never occurs in UTF-8, so the save fails when it first reads the existing file.
  write("settings.conf", "OWN=\xff\n");
  EXPECT_EQ(setup("second", "2"),
            err("Failed to save Telegram config: Failed to read config file: file is not valid UTF-8"));
  EXPECT_EQ(sent_by("second"), 1u);  // the test message went out all the same
  EXPECT_EQ(call("test_telegram_notification"), ok("Test notification sent successfully"));
  EXPECT_EQ(sent_by("good"), 2u);
}

TEST_F(TelegramCommands, TestLoadsSavedSettingsIntoAnEmptyCell) {
  quorvel::testing::LogCapture log;
  EXPECT_EQ(call("test_telegram_notification"), err(kTelegramNotConfigured));
  EXPECT_EQ(log.count(std::string("WARN ")), 1u);
  EXPECT_TRUE(log.contains(std::string("⚠️ ") + kTelegramNotConfigured));

  // The keys are written behind the commands' back, so the cell is still empty and the next call
  // has to load them. The call after that finds the notifier which the load left in the cell.
  write("settings.conf", "TELEGRAM_BOT_TOKEN=good\nTELEGRAM_CHAT_ID=5\n");
  EXPECT_EQ(call("test_telegram_notification"), ok("Test notification sent successfully"));
  EXPECT_TRUE(log.contains("📱 [TEST] Using freshly loaded notifier"));
  EXPECT_EQ(call("test_telegram_notification"), ok("Test notification sent successfully"));
  EXPECT_TRUE(log.contains("📱 [TEST] Using existing notifier from memory"));
  EXPECT_EQ(sent_by("good"), 2u);
}

TEST_F(TelegramCommands, DisableEmptiesTheCellAndRemovesTheKeys) {
  EXPECT_EQ(call("disable_telegram_notifications"), ok("Telegram notifications disabled"));  // nothing to remove
  ASSERT_EQ(setup("good", "1"), ok(kEnabled));
  EXPECT_EQ(call("disable_telegram_notifications"), ok("Telegram notifications disabled"));
  EXPECT_TRUE(telegram_keys().empty());
  // This needs both the cell and the keys gone: with the keys still saved, the command would load
  // them again and send.
  EXPECT_EQ(call("test_telegram_notification"), err(kTelegramNotConfigured));
  EXPECT_EQ(sent_by("good"), 1u);
}

TEST_F(TelegramCommands, TheTestSendHoldsTheCellAgainstWriters) {
  // The long delay keeps the send pending while the cell is probed.
  api_->on("POST", "/botslow/sendMessage", fakes::FakeResponse::json({{"ok", true}}).after(std::chrono::minutes(10)));
  write("settings.conf", "TELEGRAM_BOT_TOKEN=slow\nTELEGRAM_CHAT_ID=5\n");
  auto answer = std::async(std::launch::async, [this] { return call("test_telegram_notification"); });
  // Only once the request has arrived is the send known to be under way, so probing earlier could
  // find the cell still free.
  ASSERT_TRUE(api_->wait_for_requests(1, std::chrono::seconds(30)));
  EXPECT_FALSE(telegram::telegram_notifier_cell().try_write());
  // This must come before get(), which could otherwise block on the delayed reply.
  api_.reset();  // the Bot API goes away: the send ends
  const json answered = answer.get();
  ASSERT_TRUE(answered.contains("err"));
  EXPECT_THAT(answered.at("err").get<std::string>(), ::testing::StartsWith("Failed to send Telegram message: "));
  EXPECT_TRUE(telegram::telegram_notifier_cell().try_write());
}

TEST_F(TelegramCommands, SetupNeedsBothArguments) {
  EXPECT_EQ(call("setup_telegram_notifications", {{"botToken", "good"}}),
            err("invalid args `chatId` for command `setup_telegram_notifications`: command "
                "setup_telegram_notifications missing required key chatId"));
  // The missing argument is refused before anything is sent.
  EXPECT_EQ(sent_by("good"), 0u);
}

}  // namespace
}  // namespace quorvel::commands
