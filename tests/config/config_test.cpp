/*
 * Pins down how settings.conf is written, read back, turned into typed settings and updated. The
 * save tests compare the text on disk, the load tests the parsed map, and the AppConfig tests the
 * fallbacks used when a value is absent or does not parse. The update tests run the whole load,
 * change and save cycle, including from several threads. The tests work on one real file in the
 * test data folder, so they write it directly when they need a starting state.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "support/data_folder_fixture.hpp"

namespace quorvel::config {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::DataFolderTest;
using testing::FileSizeLimit;

// The database path depends on the test folder, so the text is built on call and not kept as a
// constant. It ends with an empty line, and the optional blocks of the later tests are appended
// straight after it.
std::string fixed_part() {
  return "# Quorvel V2 Configuration\n"
         "WEBSOCKET_URL=\n"
         "PUMPAPI_BASE_URL=\n"
         "SOLANA_RPC_URL=https://api.mainnet-beta.solana.com\n"
         "SOLANA_WS_URL=wss://api.mainnet-beta.solana.com\n"
         "\n"
         "HELIUS_RPC_URL=\n"
         "QUICKNODE_RPC_URL=\n"
         "\n"
         "# Database Configuration\n"
         "DATABASE_URL=sqlite:" +
         (DataFolderTest::dir() / "quorvel.db").string() +
         "\n"
         "\n"
         "# Trading Configuration\n"
         "DEFAULT_SLIPPAGE=1\n"
         "DEFAULT_PRIORITY_FEE=0.00005\n"
         "DEFAULT_TRADING_MODE=local\n"
         "BIRDEYE_API_KEY=your_birdeye_api_key_here\n"
         "JUPITER_API_URL=https://quote-api.jup.ag/v6\n"
         "\n"
         "# Data Retention Settings\n"
         "MIN_TRANSACTIONS=50\n"
         "MIN_TOKEN_AGE_HOURS=12\n"
         "MAX_RETENTION_HOURS=48\n"
         "MAX_TOKENS_STORED=500\n"
         "\n"
         "# HTTP Settings\n"
         "METADATA_FETCH_TIMEOUT_SECONDS=3\n"
         "\n";
}

class SaveConfig : public DataFolderTest {};

TEST_F(SaveConfig, EmptyMapWritesTheFixedLayoutWithDefaults) {
  ASSERT_TRUE(save_config({}).ok());
  EXPECT_EQ(read("settings.conf"), fixed_part());
}

TEST_F(SaveConfig, MapValuesReplaceDefaultsInPlace) {
  // An empty value still counts as given: DEFAULT_SLIPPAGE becomes an empty entry and does not go
  // back to 1.
  ASSERT_TRUE(save_config({{"HELIUS_RPC_URL", "https://rpc.example/?api-key=k"},
                           {"DEFAULT_SLIPPAGE", ""},
                           {"DATABASE_URL", "sqlite:/data/q.db"}})
                  .ok());
  std::string expected = fixed_part();
  // Replaces the first match only. The searched text must be present, since replace throws when
  // find returns npos.
  auto put = [&](const std::string& from, const std::string& to) { expected.replace(expected.find(from), from.size(), to); };
  put("HELIUS_RPC_URL=\n", "HELIUS_RPC_URL=https://rpc.example/?api-key=k\n");
  put("DEFAULT_SLIPPAGE=1\n", "DEFAULT_SLIPPAGE=\n");
  put("DATABASE_URL=sqlite:" + (dir() / "quorvel.db").string(), "DATABASE_URL=sqlite:/data/q.db");
  EXPECT_EQ(read("settings.conf"), expected);
}

TEST_F(SaveConfig, OptionalKeysFollowInTheirOrder) {
  struct Case {
    ConfigMap map;
    std::string tail;
  };
  // The order of the tail comes from the layout, not from the map: the bot token precedes the chat
  // id although it sorts as the smaller key anyway, while ENCRYPTION_ENABLED follows the encrypted
  // key that sorts after it. A public key alone gets no heading.
  const Case cases[] = {
      {{{"TELEGRAM_CHAT_ID", "42"}}, "\n# Telegram Notifications\nTELEGRAM_CHAT_ID=42\n"},
      {{{"TELEGRAM_CHAT_ID", "42"}, {"TELEGRAM_BOT_TOKEN", "t"}},
       "\n# Telegram Notifications\nTELEGRAM_BOT_TOKEN=t\nTELEGRAM_CHAT_ID=42\n"},
      {{{"SOLANA_PUBLIC_KEY", "Pub"}, {"ENCRYPTION_ENABLED", "true"}, {"SOLANA_PRIVATE_KEY_ENCRYPTED", "{\"c\":1}"}},
       "# Encrypted Private Key\nSOLANA_PRIVATE_KEY_ENCRYPTED={\"c\":1}\nENCRYPTION_ENABLED=true\nSOLANA_PUBLIC_KEY=Pub\n"},
      {{{"SOLANA_PUBLIC_KEY", "Pub"}}, "SOLANA_PUBLIC_KEY=Pub\n"},
      {{{"SOLANA_PRIVATE_KEY", "plainsecret"}, {"SOLANA_PUBLIC_KEY", "Pub"}},
       "# WARNING: Legacy private key detected but not saved for security\n"
       "# Please migrate to encrypted storage using save_encrypted_private_key\n"
       "SOLANA_PUBLIC_KEY=Pub\n"},
      // Keys outside the layout follow it in key order; an empty key has nothing to keep.
      {{{"SOL_USDT_STREAM_URL", "wss://own.example/ws"}, {"IPFS_GATEWAYS", "https://g.example/ipfs/"},
        {"", "empty key"}, {"TELEGRAM_CHAT_ID", "42"}},
       "\n# Telegram Notifications\nTELEGRAM_CHAT_ID=42\n"
       "\n# Other Settings\nIPFS_GATEWAYS=https://g.example/ipfs/\nSOL_USDT_STREAM_URL=wss://own.example/ws\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_config(c.map).ok());
    // Comparing the whole text also catches a stray line between the fixed part and the tail.
    EXPECT_EQ(read("settings.conf"), fixed_part() + c.tail) << c.tail;
  }
}

// The first save says that the key was left out; the file it writes holds
// neither key nor warning, so the second says nothing.
TEST_F(SaveConfig, APlainKeyUnderEitherLegacyNameIsNeverWrittenAndIsWarnedOfOnce) {
  const std::string warning =
      "\n# WARNING: Legacy private key detected but not saved for security\n"
      "# Please migrate to encrypted storage using save_encrypted_private_key\n";
  for (const std::string key : {"SOLANA_PRIVATE_KEY", "PRIVATE_KEY"}) {
    write("settings.conf", key + "=plainsecret\nOWN_KEY=v\n");
    // The second round loads what the first one saved, so it starts from a file without the plain
    // key.
    for (int save = 0; save < 2; ++save) {
      auto map = load_config();
      ASSERT_TRUE(map.ok());
      ASSERT_TRUE(save_config(*map).ok());
      const std::string text = read("settings.conf");
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("plainsecret"))) << key;
      // Searching for "PRIVATE_KEY=" also finds "SOLANA_PRIVATE_KEY=", so the shorter name cannot
      // come back under the longer one.
      EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(key + "="))) << key;
      EXPECT_EQ(text.find(warning) != std::string::npos, save == 0) << key << " save " << save;
      // Looks for the bare heading too, so that a warning worded or spaced differently would not
      // slip past the check above.
      EXPECT_EQ(text.find("# WARNING") != std::string::npos, save == 0) << key << " save " << save;
      EXPECT_THAT(text, ::testing::EndsWith("\n# Other Settings\nOWN_KEY=v\n")) << key;
    }
  }
}

TEST_F(SaveConfig, RoundTripKeepsEntriesAndAddsMissingDefaults) {
  // The values carry characters with a meaning in the file: "b=t" must split at its first "="
  // only, and the "#" inside the JSON must not start a comment.
  const ConfigMap map = {{"SOLANA_RPC_URL", "https://rpc.example"}, {"TELEGRAM_BOT_TOKEN", "b=t"}, {"OWN_KEY", "v"},
                         {"TELEGRAM_CHAT_ID", "-100"}, {"SOLANA_PUBLIC_KEY", "Pub"},
                         {"ENCRYPTION_ENABLED", "true"}, {"SOLANA_PRIVATE_KEY_ENCRYPTED", "{\"a\":\"#\"}"}};
  ASSERT_TRUE(save_config(map).ok());
  const std::string text = read("settings.conf");
  auto back = load_config();
  ASSERT_TRUE(back.ok());
  // The layout writes defaults for keys the map lacks, so the loaded map is larger than the saved
  // one: the defaults overlaid with the map's own entries.
  ConfigMap expected = default_config_map();
  for (const auto& [k, v] : map) expected[k] = v;
  EXPECT_EQ(*back, expected);
  // Saving what was loaded must give the same bytes, or the file would drift with repeated
  // updates.
  ASSERT_TRUE(save_config(*back).ok());
  EXPECT_EQ(read("settings.conf"), text);
}

TEST_F(SaveConfig, KeyHoldingANulByteIsWrittenWholeAndReplacesNoOtherKey) {
  // The length is explicit because a C string would end at the NUL: 16 characters of name, the NUL
  // and the "x" make 18.
  const std::string key("DEFAULT_SLIPPAGE\0x", 18);
  ASSERT_TRUE(save_config({{key, "99"}}).ok());
  auto back = load_config();
  ASSERT_TRUE(back.ok());
  // A comparison that stopped at the NUL would take the two keys for one and put 99 here.
  EXPECT_EQ(back->at("DEFAULT_SLIPPAGE"), "1");
  EXPECT_EQ(back->at(key), "99");
}

TEST_F(SaveConfig, TextThatWouldBreakItsLineIsRefusedAndTheOldFileKept) {
  write("settings.conf", "OLD=1\n");
  // Written as it stands, the first value would add a second line that loads as a key of its own.
  // A lone carriage return matters as well, because the loader ends a line there.
  for (const char* value : {"https://x\nSOLANA_PRIVATE_KEY=injected", "a\rb"}) {
    auto saved = save_config({{"HELIUS_RPC_URL", value}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to write config file: the value of HELIUS_RPC_URL holds a line break");
  }
  auto saved = save_config({{"TELEGRAM_CHAT_ID", "1\n2"}});
  EXPECT_FALSE(saved.ok());
  // Keys outside the layout follow the same rule, for the value and for the name. A key "A=B" with
  // value "c" would load as "A" with value "B=c".
  for (const ConfigMap& map : {ConfigMap{{"OWN_URL", "a\nb"}}, ConfigMap{{"OWN\nSOLANA_PRIVATE_KEY", "x"}},
                               ConfigMap{{"A=B", "c"}}}) {
    EXPECT_FALSE(save_config(map).ok());
  }
  EXPECT_EQ(save_config({{"A=B", "c"}}).error(), "Failed to write config file: a key holds a line break or \"=\"");
  // The file from the start of the test is still there after the whole series of refusals.
  EXPECT_EQ(read("settings.conf"), "OLD=1\n");
}

TEST_F(SaveConfig, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = "# previous\nSOLANA_PRIVATE_KEY_ENCRYPTED={\"kept\":true}\n";
  write("settings.conf", old);
  // Enough room for part of the new text, not all of it.
  for (rlim_t room : {rlim_t{0}, rlim_t{100}}) {
    // Starts as a failure with a text of its own, so the error check below passes only if
    // save_config really ran and gave its own message.
    runtime::Status saved = runtime::Status::failure("not run");
    {
      // The inner block ends the limit's lifetime before the checks, so that they do not run under
      // it.
      FileSizeLimit limit(room);
      saved = save_config({{"SOLANA_PRIVATE_KEY_ENCRYPTED", "{\"new\":true}"}});
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Failed to write config file: File too large");
    EXPECT_EQ(read("settings.conf"), old);
    EXPECT_EQ(hidden_files(), 0u);
  }
}

TEST_F(SaveConfig, FileIsPrivateEvenWhenTheOldOneWasNot) {
  // The old file is made readable by others on purpose: a save that kept the existing mode would
  // leave 0644.
  write("settings.conf", "A=1\n");
  ::chmod((dir() / "settings.conf").c_str(), 0644);
  ASSERT_TRUE(save_config({}).ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "settings.conf").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

class LoadConfig : public DataFolderTest {};

TEST_F(LoadConfig, MissingFileIsAnEmptyMap) {
  // A missing file is a normal first start and succeeds with no entries, unlike a file that exists
  // but cannot be read.
  auto map = load_config();
  ASSERT_TRUE(map.ok());
  EXPECT_TRUE(map->empty());
}

TEST_F(LoadConfig, LineRules) {
  struct Case {
    const char* text;
    ConfigMap expected;
  };
  // A line splits at its first "=" and both sides are trimmed, including Unicode spaces: C2 A0 is
  // the no-break space and E3 80 80 the ideographic one. A line without "=" is skipped, "#" marks
  // a comment only at the start of a line, and quotes stay in the value. The last of two equal
  // keys wins, and keys differ by case. LF, CRLF and a lone CR each end a line.
  const Case cases[] = {
      {"  KEY  =  a=b=c  \n", {{"KEY", "a=b=c"}}},
      {"EMPTY=\n", {{"EMPTY", ""}}},
      {"=value\n", {{"", "value"}}},
      {"KEY_ALONE\nA=1", {{"A", "1"}}},
      {"   # comment=1\n#x=2\nA=1 # not a comment\n", {{"A", "1 # not a comment"}}},
      {"Q=\"quoted\"\n", {{"Q", "\"quoted\""}}},
      {"A=1\nA=2\n", {{"A", "2"}}},
      {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"A=1\rB=2 \r C=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"\t A \t=\xC2\xA0v\xE3\x80\x80\n", {{"A", "v"}}},
      {"a=1\nA=2\n", {{"A", "2"}, {"a", "1"}}},
      {"\n\n   \n", {}},
  };
  for (const auto& c : cases) {
    write("settings.conf", c.text);
    auto map = load_config();
    ASSERT_TRUE(map.ok()) << c.text;
    EXPECT_EQ(*map, c.expected) << c.text;
  }
}

TEST_F(LoadConfig, UnreadableFileIsAnError) {
  // A folder in the file's place makes reading fail even for root, whom permission bits would not
  // stop.
  std::filesystem::create_directory(dir() / "settings.conf");
  auto map = load_config();
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error(), "Failed to read config file: Is a directory");
}

TEST_F(LoadConfig, InvalidUtf8IsAnError) {
  // The bytes FF and FE never occur in valid UTF-8.
  write("settings.conf", "A=\xFF\xFE\n");
  auto map = load_config();
  ASSERT_FALSE(map.ok());
  EXPECT_THAT(map.error(), ::testing::StartsWith("Failed to read config file: "));
}

class AppConfigLoad : public DataFolderTest {};

TEST_F(AppConfigLoad, MissingFileGivesEveryFallback) {
  const AppConfig c = AppConfig::load();
  EXPECT_EQ(c.database_path, (dir() / "quorvel.db").string());
  EXPECT_EQ(c.websocket_url, kDefaultWebsocketUrl);
  EXPECT_EQ(c.pumpapi_base_url, kDefaultPumpApiBaseUrl);
  EXPECT_EQ(c.solana_rpc_url, kDefaultSolanaRpcUrl);
  EXPECT_EQ(c.min_transactions, 50);
  EXPECT_EQ(c.min_token_age_hours, 12);
  EXPECT_EQ(c.max_retention_hours, 48);
  EXPECT_EQ(c.max_tokens_stored, 500);
  EXPECT_EQ(c.metadata_fetch_timeout_seconds, 3u);
  // The fallback for an absent key is 20, while the layout that save_config writes holds 1. With
  // no file the map is empty, so the field's own fallback applies.
  EXPECT_EQ(c.default_slippage, 20.0);
  EXPECT_EQ(c.default_priority_fee, 0.00005);
  EXPECT_EQ(c.default_trading_mode, "local");
}

TEST_F(AppConfigLoad, UnreadableFileFallsBackToTheDefaultMap) {
  // Here loading fails instead of giving an empty map, and the default map takes over. That is why
  // slippage is 1 in this test and 20 in the one above.
  std::filesystem::create_directory(dir() / "settings.conf");
  const AppConfig c = AppConfig::load();
  EXPECT_EQ(c.default_slippage, 1.0);
  EXPECT_EQ(c.database_path, (dir() / "quorvel.db").string());
}

TEST_F(AppConfigLoad, TypedValues) {
  struct Case {
    const char* line;
    std::int64_t min_transactions;
    std::uint64_t timeout;
    double priority_fee;
  };
  // The whole text must parse, or the field takes its fallback of 50, 3 or 0.00005. Integers
  // accept a leading "+" but no exponent or decimal point, and the unsigned timeout refuses "-1".
  // The fee accepts "1e-3", ".5" and "-2.". The largest 64-bit values are kept, while one more,
  // such as 9223372036854775808, falls back and does not wrap or clamp. The smallest value is
  // spelled as a subtraction because its digits alone do not fit a signed literal.
  const Case cases[] = {
      {"MIN_TRANSACTIONS=+7\nMETADATA_FETCH_TIMEOUT_SECONDS=+9\nDEFAULT_PRIORITY_FEE=1e-3", 7, 9, 0.001},
      {"MIN_TRANSACTIONS=-5\nMETADATA_FETCH_TIMEOUT_SECONDS=-1\nDEFAULT_PRIORITY_FEE=abc", -5, 3, 0.00005},
      {"MIN_TRANSACTIONS=1e3\nMETADATA_FETCH_TIMEOUT_SECONDS=1e3\nDEFAULT_PRIORITY_FEE=.5", 50, 3, 0.5},
      {"MIN_TRANSACTIONS=7.0\nMETADATA_FETCH_TIMEOUT_SECONDS=7.0\nDEFAULT_PRIORITY_FEE=-2.", 50, 3, -2.0},
      {"MIN_TRANSACTIONS=abc\nMETADATA_FETCH_TIMEOUT_SECONDS=\nDEFAULT_PRIORITY_FEE=", 50, 3, 0.00005},
      {"MIN_TRANSACTIONS=+\nMETADATA_FETCH_TIMEOUT_SECONDS=1 000\nDEFAULT_PRIORITY_FEE=1,5", 50, 3, 0.00005},
      {"MIN_TRANSACTIONS=9223372036854775807\nMETADATA_FETCH_TIMEOUT_SECONDS=18446744073709551615", 9223372036854775807,
       18446744073709551615u, 0.00005},
      {"MIN_TRANSACTIONS=9223372036854775808\nMETADATA_FETCH_TIMEOUT_SECONDS=18446744073709551616", 50, 3, 0.00005},
      {"MIN_TRANSACTIONS=-9223372036854775808", -9223372036854775807 - 1, 3, 0.00005},
  };
  for (const auto& c : cases) {
    write("settings.conf", c.line);
    const AppConfig config = AppConfig::load();
    EXPECT_EQ(config.min_transactions, c.min_transactions) << c.line;
    EXPECT_EQ(config.metadata_fetch_timeout_seconds, c.timeout) << c.line;
    EXPECT_EQ(config.default_priority_fee, c.priority_fee) << c.line;
  }
}

TEST_F(AppConfigLoad, SlippageAcceptsInfinityAndNan) {
  write("settings.conf", "DEFAULT_SLIPPAGE=inf\nDEFAULT_PRIORITY_FEE=NaN\n");
  const AppConfig c = AppConfig::load();
  EXPECT_TRUE(std::isinf(c.default_slippage));
  // NaN is unequal to itself, so an equality check could not succeed here.
  EXPECT_TRUE(std::isnan(c.default_priority_fee));
}

TEST_F(AppConfigLoad, DatabaseUrl) {
  struct Case {
    const char* line;
    std::string path;
  };
  // With the "sqlite:" prefix, later occurrences are removed too: "sqlite:/a/sqlite:b.db" becomes
  // "/a/b.db". Without the prefix the text is left alone. An empty entry gives an empty path, not
  // the default one.
  const Case cases[] = {
      {"DATABASE_URL=sqlite:/srv/q.db", "/srv/q.db"},
      {"DATABASE_URL=/srv/q.db", "/srv/q.db"},
      {"DATABASE_URL=sqlite:", ""},
      {"DATABASE_URL=sqlite:/a/sqlite:b.db", "/a/b.db"},
      {"DATABASE_URL=/a/sqlite:b.db", "/a/sqlite:b.db"},
      {"DATABASE_URL=", ""},
  };
  for (const auto& c : cases) {
    write("settings.conf", c.line);
    EXPECT_EQ(AppConfig::load().database_path, c.path) << c.line;
  }
}

TEST_F(AppConfigLoad, PresentTextsAreTakenEvenWhenEmpty) {
  // For text settings only absence brings the fallback; a key that is present and empty stays
  // empty.
  write("settings.conf", "DEFAULT_TRADING_MODE=\nSOLANA_RPC_URL=\nWEBSOCKET_URL=wss://stream.example/\n");
  const AppConfig c = AppConfig::load();
  EXPECT_EQ(c.default_trading_mode, "");
  EXPECT_EQ(c.solana_rpc_url, "");
  EXPECT_EQ(c.websocket_url, "wss://stream.example/");
}

class UpdateConfig : public DataFolderTest {};

TEST_F(UpdateConfig, ConcurrentUpdatesLoseNoKey) {
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([i] {
      auto done = update_config([i](ConfigMap& map) {
        // Appending depends on the value just loaded. If two updates overlapped between load and
        // save, the later save would drop the other's digit.
        map["TELEGRAM_CHAT_ID"] += std::to_string(i);
        return runtime::Status{};
      });
      EXPECT_TRUE(done.ok()) << done.error();
    });
  }
  for (auto& t : writers) t.join();
  auto map = load_config();
  ASSERT_TRUE(map.ok());
  std::string digits = map->at("TELEGRAM_CHAT_ID");
  // The threads finish in no fixed order, so only the set of digits can be compared. One digit per
  // writer limits kWriters to 10.
  std::sort(digits.begin(), digits.end());
  EXPECT_EQ(digits, "01234567");
}

TEST_F(UpdateConfig, FailedChangeSavesNothing) {
  write("settings.conf", "A=1\n");
  auto done = update_config([](ConfigMap& map) {
    // The map is changed before the failure is returned, which shows that the change is discarded
    // and not saved halfway.
    map["HELIUS_RPC_URL"] = "https://changed";
    return runtime::Status::failure("refused");
  });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "refused");
  EXPECT_EQ(read("settings.conf"), "A=1\n");
}

TEST_F(UpdateConfig, UnreadableFileIsNotOverwritten) {
  std::filesystem::create_directory(dir() / "settings.conf");
  // The change itself succeeds, so only the failed load can stop the update. Going on with an
  // empty map would lose the stored entries.
  auto done = update_config([](ConfigMap&) { return runtime::Status{}; });
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Failed to read config file: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir() / "settings.conf"));
}

}  // namespace
}  // namespace quorvel::config
