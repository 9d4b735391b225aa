/*
 * Exercises the Telegram settings from the file on disk to the message sent: loading, saving and
 * removing the two keys, installing a notifier at start-up, and a closed trade that goes out
 * through the saved settings. Tests write the settings file directly and then call the functions
 * that read it, with printing to capture their output. The settings file, the notifier cell and
 * the API address lie outside the fixture, so SetUp and TearDown bring them into a known state
 * around each test.
 */
#include "notifications/telegram/telegram_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "fakes/http_server.hpp"
#include "notifications/notify_trade_closed.hpp"
#include "notifications/telegram/telegram_cell.hpp"
#include "notifications/telegram/trade_message.hpp"
#include "runtime/runtime.hpp"
#include "support/text_lines.hpp"

namespace quorvel::notifications::telegram {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// QUORVEL_DATA_DIR must be set, as a path can't be made from the null pointer getenv gives
// otherwise.
fs::path settings_file() { return fs::path(std::getenv("QUORVEL_DATA_DIR")) / "settings.conf"; }

// Replaces the whole file. The stream is a temporary, so it is flushed and closed before the next
// statement reads the settings; binary mode keeps bytes such as 0xff and the line ends as given.
void write_settings(const std::string& text) { std::ofstream(settings_file(), std::ios::binary) << text; }

std::string read_settings() {
  std::ifstream in(settings_file(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A settings file per test and an empty notifier cell; the Bot API address
// pointed at a plain loopback fake while the test runs.
class TelegramSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the next line overwrites it, so that TearDown can put the earlier address back.
    saved_api_url_ = config::EnvStore::get(config::kTelegramApiUrlSetting);
    ASSERT_TRUE(config::EnvStore::set(config::kTelegramApiUrlSetting, api_.url("")).ok());
    empty_cell();
  }
  void TearDown() override {
    // The cell is reached through a free function and outlives the fixture; a notifier left in it
    // would be found by the next user of the cell.
    empty_cell();
    // A file that doesn't exist is no error for remove, so a test need not have written one.
    fs::remove(settings_file());
    if (saved_api_url_) (void)config::EnvStore::set(config::kTelegramApiUrlSetting, *saved_api_url_);
  }
  // The first star opens the optional that try_write answers, the second reaches the stored
  // pointer through the guard. try_write doesn't wait, so the cell must be free when this is
  // called.
  static void empty_cell() { **telegram_notifier_cell().try_write() = nullptr; }

  template <class F>
  auto printing(F&& call) {
    ::testing::internal::CaptureStdout();
    // The outcome is kept so that the capture can be ended before returning; the call therefore
    // has to return a value and can't be void.
    auto outcome = call();
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return outcome;
  }

  runtime::ScopedRuntime runtime_;
  fakes::HttpServer api_;
  std::optional<std::string> saved_api_url_;
  std::vector<std::string> printed;
};

TEST_F(TelegramSettingsTest, LoadingNeedsBothKeysAndShowsOnlyTheirNames) {
  struct Case {
    const char* file;
    runtime::Result<NotifierSettings> expected;
    const char* keys_line;
  };
  // A key only has to be present: empty values load as empty strings. The token is looked for
  // before the chat id, so an empty file reports the token. Key names are printed in sorted order,
  // with A first although it comes last in its file.
  const Case cases[] = {
      {"TELEGRAM_BOT_TOKEN=tok-secret\nTELEGRAM_CHAT_ID=-100\nA=1\n", NotifierSettings{"tok-secret", "-100"},
       R"(📱 [TELEGRAM-CONFIG] Keys present: ["A", "TELEGRAM_BOT_TOKEN", "TELEGRAM_CHAT_ID"])"},
      {"TELEGRAM_BOT_TOKEN=\nTELEGRAM_CHAT_ID=\n", NotifierSettings{"", ""},
       R"(📱 [TELEGRAM-CONFIG] Keys present: ["TELEGRAM_BOT_TOKEN", "TELEGRAM_CHAT_ID"])"},
      {"TELEGRAM_BOT_TOKEN=tok-secret\n", runtime::Result<NotifierSettings>::failure("TELEGRAM_CHAT_ID not found in config"),
       R"(📱 [TELEGRAM-CONFIG] Keys present: ["TELEGRAM_BOT_TOKEN"])"},
      {"", runtime::Result<NotifierSettings>::failure("TELEGRAM_BOT_TOKEN not found in config"),
       "📱 [TELEGRAM-CONFIG] Keys present: []"},
  };
  for (const Case& c : cases) {
    write_settings(c.file);
    const runtime::Result<NotifierSettings> loaded = printing([] { return load_telegram_config(); });
    ASSERT_EQ(loaded.ok(), c.expected.ok()) << c.file;
    if (loaded.ok()) {
      EXPECT_EQ(loaded->bot_token, c.expected->bot_token);
      EXPECT_EQ(loaded->chat_id, c.expected->chat_id);
    } else {
      EXPECT_EQ(loaded.error(), c.expected.error());
    }
    EXPECT_THAT(printed, Contains(c.keys_line)) << c.file;
    // The file text in the failure messages above is the test's own; the loader's output must not
    // contain the token's value.
    for (const auto& line : printed) EXPECT_THAT(line, Not(HasSubstr("tok-secret")));
  }
}

TEST_F(TelegramSettingsTest, SavingAndRemovingKeepTheOtherSettings) {
  // Holds an old chat id to be replaced, no token, and two other keys that have to come through
  // unchanged.
  write_settings("MAX_TOKENS_STORED=77\nOWN_KEY=x\nTELEGRAM_CHAT_ID=old\n");
  ASSERT_TRUE(save_telegram_config("tok", "-5").ok());
  auto saved = config::load_config();
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->at("TELEGRAM_BOT_TOKEN"), "tok");
  EXPECT_EQ(saved->at("TELEGRAM_CHAT_ID"), "-5");
  EXPECT_EQ(saved->at("MAX_TOKENS_STORED"), "77");
  EXPECT_EQ(saved->at("OWN_KEY"), "x");

  ASSERT_TRUE(remove_telegram_config().ok());
  ASSERT_TRUE(remove_telegram_config().ok());  // absent keys are no error
  auto removed = config::load_config();
  ASSERT_TRUE(removed.ok());
  // The sum of both counts is zero only if neither key is left.
  EXPECT_EQ(removed->count("TELEGRAM_BOT_TOKEN") + removed->count("TELEGRAM_CHAT_ID"), 0u);
  EXPECT_EQ(removed->at("OWN_KEY"), "x");
}

TEST_F(TelegramSettingsTest, AnUnreadableFileIsNeverOverwritten) {
  // The byte 0xff makes the file invalid as UTF-8, so reading it fails before the other settings
  // can be carried over.
  const std::string unreadable = "OWN_KEY=\xff\n";
  write_settings(unreadable);
  const runtime::Status saved = printing([] { return save_telegram_config("tok", "1"); });
  ASSERT_FALSE(saved.ok());
  // Each layer puts its own prefix before the cause, and saving and removing differ only in the
  // outermost one.
  EXPECT_EQ(saved.error(), "Failed to save Telegram config: Failed to read config file: file is not valid UTF-8");
  const runtime::Status removed = remove_telegram_config();
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "Failed to remove Telegram config: Failed to read config file: file is not valid UTF-8");
  // Compared byte for byte after both calls: each gave up at the failed read and wrote nothing, so
  // OWN_KEY is not lost.
  EXPECT_EQ(read_settings(), unreadable);
}

TEST_F(TelegramSettingsTest, StartUpInstallsANotifierOnlyFromCompleteSettings) {
  write_settings("TELEGRAM_BOT_TOKEN=tok\n");
  const runtime::Status incomplete = printing([] { return runtime::block_on(init_telegram_from_saved_config()); });
  // Incomplete settings are reported in the output but are no failure, so start-up can go on
  // without a notifier.
  EXPECT_TRUE(incomplete.ok());
  EXPECT_THAT(printed, Contains("📱 [TELEGRAM] No saved configuration found: TELEGRAM_CHAT_ID not found in config"));
  EXPECT_FALSE(runtime::block_on(get_global_telegram_notifier()));

  // Written over the incomplete file within the same test, so the second call starts from the cell
  // the first one left empty.
  write_settings("TELEGRAM_BOT_TOKEN=tok\nTELEGRAM_CHAT_ID=7\n");
  const runtime::Status complete = printing([] { return runtime::block_on(init_telegram_from_saved_config()); });
  EXPECT_TRUE(complete.ok());
  EXPECT_THAT(printed, Contains("✅ [TELEGRAM] Configuration loaded and initialized successfully"));
  EXPECT_TRUE(runtime::block_on(get_global_telegram_notifier()));
}

TEST_F(TelegramSettingsTest, AClosedTradeGoesOutThroughTheSavedSettings) {
  // The path carries the token from the settings, so a request found there shows that the saved
  // token was used.
  api_.on("POST", "/bottok/sendMessage", fakes::FakeResponse::json({{"ok", true}}));
  write_settings("TELEGRAM_BOT_TOKEN=tok\nTELEGRAM_CHAT_ID=-100\n");
  // The real Telegram module takes part here, so loading, creating, storing and sending all run
  // together; the cell starts empty, which forces the load.
  set_notifier_module(telegram_notifier_module());
  TradeClosedNotification trade;
  trade.trade_id = "T9";
  trade.mint = "Mint9";
  trade.mode = "real";
  GlobalTradingStats stats;
  const runtime::Status sent = printing([&] { return runtime::block_on(notify_trade_closed(trade, stats)); });
  // Withdrawn ahead of the first assertion that can end the test, so a failure doesn't leave the
  // module registered.
  set_notifier_module(nullptr);
  ASSERT_TRUE(sent.ok()) << sent.error();
  const auto requests = api_.requests("POST", "/bottok/sendMessage");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].json().at("text"), format_trade_closed_message(trade, stats));
  // Compared with a number: the id was text in the settings file and is sent as an integer.
  EXPECT_EQ(requests[0].json().at("chat_id"), -100);
  EXPECT_THAT(printed, Contains("✅ [TELEGRAM] Notification sent successfully for trade T9"));
  EXPECT_TRUE(runtime::block_on(get_global_telegram_notifier()));  // kept for the next close
}

}  // namespace
}  // namespace quorvel::notifications::telegram
