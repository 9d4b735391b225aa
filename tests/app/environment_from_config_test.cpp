/*
 * Checks how init_environment_from_config copies settings from settings.conf into the process-wide
 * EnvStore. Each case first puts a marker value in the store, writes the file and runs the
 * function, then compares the store, the returned text and the captured log. A marker that
 * survives means the file did not supply that setting. The log is also searched for the keys and
 * tokens contained in the addresses, which must not appear there.
 */
#include "app/environment_from_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "support/log_capture.hpp"

namespace quorvel::app {
namespace {

// Replaces the whole file. Binary mode keeps the bytes as given, which the unreadable-file test
// needs, and the temporary stream is closed at the end of the statement, before the file is read.
void write_settings(const std::string& content) {
  std::ofstream(std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "settings.conf", std::ios::binary)
      << content;
}

// The expected log lines begin at their 🔗 sign and are compared in order. A logged HELIUS address
// is reduced to scheme and host; in the long case the first 50 characters are shown, followed by
// "...".
struct Case {
  const char* settings;
  const char* helius;     // the EnvStore value afterwards
  const char* quicknode;  // likewise
  std::vector<std::string> lines;
};

// Before each case both names hold "from the process".
const std::vector<Case> kCases = {
    {"HELIUS_RPC_URL=https://mainnet.helius-rpc.com/?api-key=k123\nQUICKNODE_RPC_URL=https://q.example/tok456/\n",
     "https://mainnet.helius-rpc.com/?api-key=k123", "https://q.example/tok456/",
     {"🔗 Loaded HELIUS_RPC_URL from config: https://mainnet.helius-rpc.com",
      "🔗 Loaded QUICKNODE_RPC_URL from config"}},
    {"HELIUS_RPC_URL=   \nQUICKNODE_RPC_URL=\n", "from the process", "from the process", {}},
    {"OTHER=1\n", "from the process", "from the process", {}},
    {"QUICKNODE_RPC_URL=https://q.example/\n", "from the process", "https://q.example/",
     {"🔗 Loaded QUICKNODE_RPC_URL from config"}},
    {"HELIUS_RPC_URL=https://a-very-long-host-name-of-some-rpc-provider.example.com:8899/path\n",
     "https://a-very-long-host-name-of-some-rpc-provider.example.com:8899/path", "from the process",
     {"🔗 Loaded HELIUS_RPC_URL from config: https://a-very-long-host-name-of-some-rpc-provider..."}},
};

TEST(EnvironmentFromConfig, CopiesTheRpcEndpointsThatHoldAValue) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.settings);
    // The store keeps its values between cases, so both markers are set afresh; otherwise a value
    // from the previous case could pass for one loaded now.
    ASSERT_TRUE(config::EnvStore::set("HELIUS_RPC_URL", "from the process").ok());
    ASSERT_TRUE(config::EnvStore::set("QUICKNODE_RPC_URL", "from the process").ok());
    write_settings(c.settings);
    quorvel::testing::LogCapture log;
    EXPECT_EQ(init_environment_from_config(), "Environment variables initialized from config");
    EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), c.helius);
    EXPECT_EQ(config::EnvStore::get("QUICKNODE_RPC_URL"), c.quicknode);
    std::vector<std::string> loaded;
    for (const auto& line : log.lines()) {
      if (line.find("🔗 Loaded") == std::string::npos) continue;
      EXPECT_THAT(line, ::testing::HasSubstr("quorvel_v2_lib::modules::commands"));
      // Drops the level and module in front, which were checked separately just above.
      loaded.push_back(line.substr(line.find("🔗")));
    }
    EXPECT_EQ(loaded, c.lines);
    // Goes over the whole log, not just the lines picked above, so that a key or token in a
    // warning would be noticed as well.
    for (const auto& line : log.lines()) {
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("k123")));
      EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("tok456")));
    }
  }
}

TEST(EnvironmentFromConfig, TheFileWinsForEveryAddressSettingItHolds) {
  for (const std::string_view name : config::kEnvironmentSettings) {
    SCOPED_TRACE(name);
    const std::string key(name);
    // Remembered because the loop overwrites it. An unset name is kept as an empty optional, so
    // that it can be removed afterwards and not left set to the marker.
    const std::optional<std::string> saved = config::EnvStore::get(name);
    // Three files per name: one with a value, one with blanks only and one without the name. The
    // last two must both leave the marker in place.
    for (const auto& [line, expected] : std::vector<std::pair<std::string, std::string>>{
             {key + "=https://own.example/x?key=k9\n", "https://own.example/x?key=k9"},
             {key + "=  \n", "from the process"},
             {"OTHER=1\n", "from the process"}}) {
      ASSERT_TRUE(config::EnvStore::set(name, "from the process").ok());
      write_settings(line);
      quorvel::testing::LogCapture log;
      EXPECT_EQ(init_environment_from_config(), "Environment variables initialized from config");
      EXPECT_EQ(config::EnvStore::get(name), expected);
      EXPECT_FALSE(log.contains("k9"));
    }
    // Put back as the test program started: the price stream's address stays a closed port.
    if (saved) {
      ASSERT_TRUE(config::EnvStore::set(name, *saved).ok());
    } else {
      config::EnvStore::remove(name);
    }
  }
  // Leaves no settings behind in the data directory for whatever runs next in this process.
  std::filesystem::remove(std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "settings.conf");
}

TEST(EnvironmentFromConfig, AnUnreadableFileLeavesTheEnvironmentAlone) {
  ASSERT_TRUE(config::EnvStore::set("HELIUS_RPC_URL", "from the process").ok());
  // The setting itself is well formed; the bytes 0xFF and 0xFE never occur in UTF-8 and are what
  // makes the reading fail.
  write_settings("HELIUS_RPC_URL=https://x.example/\xff\xfe\n");
  quorvel::testing::LogCapture log;
  EXPECT_EQ(init_environment_from_config(), "Using default environment (config file not found)");
  // Nothing is copied from a file that fails to read, not even the part of the address before the
  // bad bytes.
  EXPECT_EQ(config::EnvStore::get("HELIUS_RPC_URL"), "from the process");
  EXPECT_TRUE(log.contains("⚠️ Could not load config file, using default environment: Failed to read config file"));
}

TEST(EnvironmentFromConfig, AMissingFileIsAnEmptySettingsMap) {
  std::filesystem::remove(std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "settings.conf");
  quorvel::testing::LogCapture log;
  // Unlike the unreadable file, a missing one counts as success: the normal text is returned and
  // no warning is logged.
  EXPECT_EQ(init_environment_from_config(), "Environment variables initialized from config");
  EXPECT_FALSE(log.contains("Could not load config file"));
}

}  // namespace
}  // namespace quorvel::app
