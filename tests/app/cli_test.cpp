/*
 * Runs parse_cli and check_bridge_token over tables of input, each row giving the accepted result
 * or the refusal expected. The option rows cover both spellings of --port and the edges of its
 * range; the token rows cover the length limit and the permitted characters.
 */
#include "app/cli.hpp"

#include <gmock/gmock.h>

namespace quorvel::app {
namespace {

TEST(Cli, Options) {
  struct Case {
    std::vector<const char*> args;
    // Rows that expect a refusal stop here. Their other fields are zero-initialised and never
    // compared, as the loop goes on to the next row.
    bool ok;
    bool help;
    bool serve;
    std::uint16_t port;
  };
  const Case cases[] = {
      {{}, true, false, false, 0},
      {{"--help"}, true, true, false, 0},
      {{"--serve"}, true, false, true, 0},
      {{"--serve", "--port", "8123"}, true, false, true, 8123},
      {{"--port=65535"}, true, false, false, 65535},
      {{"--port", "0"}, true, false, false, 0},
      {{"--port"}, false},
      {{"--port", "65536"}, false},
      {{"--port", "-1"}, false},
      {{"--port", "12x"}, false},
      {{"--port="}, false},
      {{"--bogus"}, false},
      {{"serve"}, false},
  };
  for (const auto& c : cases) {
    // The parser gets a full argument vector, so the program name comes first and an empty row
    // still has one entry.
    std::vector<const char*> argv = {"quorvel"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto parsed = parse_cli(static_cast<int>(argv.size()), argv.data());
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    // Has to be an ASSERT: the checks below dereference the result, which holds no options after a
    // refusal.
    ASSERT_EQ(parsed.ok(), c.ok) << shown;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->help, c.help) << shown;
    EXPECT_EQ(parsed->serve, c.serve) << shown;
    EXPECT_EQ(parsed->port, c.port) << shown;
  }
}

TEST(Cli, BridgeTokensMustFitInAnAddressAndBeHardToGuess) {
  // One short of the minimum: with "b" added it is 32 long and accepted. The same 31 with a
  // forbidden character also reach 32, so the character alone can cause the refusal.
  const std::string thirty_one(31, 'a');
  struct Case {
    std::string token;
    std::string error;  // empty: accepted
  };
  const std::string charset = "QUORVEL_BRIDGE_TOKEN may hold only letters, digits, '-', '.', '_' and '~'";
  const Case cases[] = {
      {thirty_one + "b", ""},
      {"A1-._~" + std::string(26, 'x'), ""},
      {"4c261c99bb1c10cd9e5f3efc587182abd9ec2c61da032fc181d9994a64091abe", ""},
      {thirty_one, "QUORVEL_BRIDGE_TOKEN is too short to be safe: it needs at least 32 characters, it has 31"},
      {"a", "QUORVEL_BRIDGE_TOKEN is too short to be safe: it needs at least 32 characters, it has 1"},
      {"", charset},
      {thirty_one + " ", charset},
      {thirty_one + "&", charset},
      {thirty_one + "#", charset},
      {thirty_one + "/", charset},
      {thirty_one + "ö", charset},
  };
  for (const auto& c : cases) {
    const runtime::Status checked = check_bridge_token(c.token);
    EXPECT_EQ(checked.ok() ? "" : checked.error(), c.error) << c.token;
  }
}

}  // namespace
}  // namespace quorvel::app
