/*
 * Checks how a settings map becomes a configuration summary, with the database path, two key flags
 * and two RPC addresses, and how that summary is written as JSON.
 */
#include "commands/current_config_info.hpp"

#include <gtest/gtest.h>

namespace quorvel::commands {
namespace {

TEST(CurrentConfigInfo, FromSettings) {
  struct Case {
    const char* name;
    config::ConfigMap settings;
    CurrentConfigInfo expected;
  };
  // Taken from default_database_path() itself, so the expected value for an empty map is not a
  // path fixed in the test.
  const std::string fallback_db = config::default_database_path();
  // The two key settings come out as flags: "ENC" and "plain" are reported as true and their text
  // is left out.
  const Case cases[] = {
      {"everything set",
       {{"DATABASE_URL", "sqlite:/data/q.db"},
        {"SOLANA_PRIVATE_KEY_ENCRYPTED", "ENC"},
        {"SOLANA_PRIVATE_KEY", "plain"},
        {"HELIUS_RPC_URL", "https://rpc.example/?api-key=k"},
        {"QUICKNODE_RPC_URL", "https://qn.example"}},
       {"/data/q.db", true, true, "https://rpc.example/?api-key=k", "https://qn.example"}},
      {"blank keys count as absent",
       {{"DATABASE_URL", "/plain/path.db"}, {"SOLANA_PRIVATE_KEY_ENCRYPTED", "   "}, {"SOLANA_PRIVATE_KEY", "\t"}},
       {"/plain/path.db", false, false, "", ""}},
      {"nothing set", {}, {fallback_db, false, false, "", ""}},
      {"every sqlite: removed", {{"DATABASE_URL", "sqlite:a/sqlite:b.db"}}, {"a/b.db", false, false, "", ""}},
  };
  for (const auto& c : cases) {
    // Both sides go through to_json(), so one comparison covers the five members and a failure
    // prints the two texts.
    const CurrentConfigInfo info = CurrentConfigInfo::from_settings(c.settings);
    EXPECT_EQ(info.to_json(), c.expected.to_json()) << c.name;
  }
}

TEST(CurrentConfigInfo, TextForm) {
  const CurrentConfigInfo info{"/data/q.db", true, false, "", "https://qn.example"};
  EXPECT_EQ(info.to_json(),
            R"({"db_path":"/data/q.db","has_encrypted_key":true,"has_legacy_key":false,"helius_rpc":"",)"
            R"("quicknode_rpc":"https://qn.example"})");
}

}  // namespace
}  // namespace quorvel::commands
