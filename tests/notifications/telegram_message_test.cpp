/*
 * Checks the MarkdownV2 text of a closed trade, once as a whole against a golden file and then by
 * single lines where a value decides the marks or the escaping. Two builders supply a complete
 * trade and complete stats; the tests change their own copies and pick lines by index, which works
 * because the message keeps the same number of lines.
 */
#include "notifications/telegram/trade_message.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "support/text_lines.hpp"

namespace quorvel::notifications::telegram {
namespace {


// The texts carry reserved characters on purpose: an underscore in the symbol, a dot and
// parentheses in the name, a hyphen in the strategy. The golden text thereby covers their escaping
// too.
TradeClosedNotification message_trade() {
  TradeClosedNotification trade;
  trade.trade_id = "T1";
  trade.token_symbol = "CAT_1";
  trade.token_name = "A.B (x)";
  trade.mint = "So1Mint111";
  trade.close_reason = "take_profit";
  trade.strategy = "momentum-v2";
  trade.mode = "simulation";
  trade.buy_price = 0.000012345;
  trade.sell_price = 0.0000234;
  trade.amount_sol = 1.0;
  trade.sol_received = 1.5;
  // Agrees with the amounts above: 1.5 received less 1.0 put in is 0.5, or 50 percent.
  trade.pnl_sol = 0.5;
  trade.pnl_percent = 50.0;
  trade.duration_minutes = 17;
  trade.total_fees_sol = 0.01;
  return trade;
}

// The figures fit together: 3 wins of 4 trades are 75 percent, and 1.25 over 4 trades averages
// 0.3125.
GlobalTradingStats session_stats() {
  GlobalTradingStats stats;
  stats.total_trades = 4;
  stats.winning_trades = 3;
  stats.losing_trades = 1;
  stats.win_rate = 75.0;
  stats.total_pnl_sol = 1.25;
  stats.avg_pnl_sol = 0.3125;
  stats.best_trade_pnl = 0.5;
  stats.best_trade_pct = 50.0;
  stats.worst_trade_pnl = -0.25;
  stats.worst_trade_pct = -25.0;
  stats.current_balance_sol = 10.75;
  return stats;
}

// Needs the environment variable to be set. A file that can't be opened gives an empty string,
// which shows up as a mismatch in the comparison.
std::string golden(const char* name) {
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/telegram/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(EscapeMarkdownV2, EveryReservedCharacterAndTheBackslashGetOne) {
  EXPECT_EQ(escape_markdown_v2("_*[]()~`>#+-=|{}.!"), R"(\_\*\[\]\(\)\~\`\>\#\+\-\=\|\{\}\.\!)");
  EXPECT_EQ(escape_markdown_v2(R"(a\b)"), R"(a\\b)");
  EXPECT_EQ(escape_markdown_v2("plain ünï 🐱"), "plain ünï 🐱");
}

TEST(TradeClosedMessage, MatchesTheGoldenText) {
  EXPECT_EQ(format_trade_closed_message(message_trade(), session_stats()), golden("trade_closed_message.txt"));
}

// A profit has to be above zero, and the mode is compared with its case, so "Real" gets the
// simulation mark and text.
TEST(TradeClosedMessage, MarksFollowTheResultAndTheExactMode) {
  struct Case {
    const char* name;
    double pnl;
    const char* mode;
    std::string first_line;
    std::string mode_line;
    const char* trend;
  };
  const Case cases[] = {
      {"zero is a loss", 0.0, "simulation", "❌ *Trade Closed \\- LOSS* 🎮", "🎮 *Mode:* SIMULATION", "📉"},
      {"real", 0.25, "real", "✅ *Trade Closed \\- PROFIT* 💰", "🎮 *Mode:* REAL", "📈"},
      {"only lower-case real", -0.5, "Real", "❌ *Trade Closed \\- LOSS* 🎮", "🎮 *Mode:* SIMULATION", "📉"},
  };
  for (const Case& c : cases) {
    TradeClosedNotification trade = message_trade();
    trade.pnl_sol = c.pnl;
    trade.mode = c.mode;
    const auto lines = quorvel::testing::lines_of(format_trade_closed_message(trade, session_stats()));
    // Asserted rather than expected, because the indexing below would run past the end of a
    // shorter message.
    ASSERT_EQ(lines.size(), 31u) << c.name;
    EXPECT_EQ(lines[0], c.first_line) << c.name;
    EXPECT_EQ(lines[7], c.mode_line) << c.name;
    EXPECT_THAT(lines[3], ::testing::EndsWith(c.trend)) << c.name;
  }
}

TEST(TradeClosedMessage, FiguresAndOutsideTextsAreEscaped) {
  TradeClosedNotification trade = message_trade();
  // Backslash and asterisk each get a backslash of their own, so C\* turns into C\\\* in the
  // message.
  trade.token_symbol = R"(C\*)";
  trade.buy_price = 0.0;
  trade.sell_price = -1.0;
  trade.pnl_sol = -0.5;
  trade.pnl_percent = -50.0;
  trade.sol_received = 0.5;
  GlobalTradingStats stats = session_stats();
  stats.best_trade_pnl = -0.1;
  const auto lines = quorvel::testing::lines_of(format_trade_closed_message(trade, stats));
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[2], R"(🪙 *Token:* C\\\* \(A\.B \(x\)\))");
  EXPECT_EQ(lines[3], R"(💰 *P\&L:* \-0\.500000000 SOL \(\-50\.00%\) 📉)");
  EXPECT_EQ(lines[10], R"(├─ Entry: $0\.000000000000)");
  // The exit price of -1.0 is shown as zero, just like the entry price of 0.0, with twelve
  // decimals and an escaped point.
  EXPECT_EQ(lines[11], R"(├─ Exit: $0\.000000000000)");
  // A negative best trade shows its own sign only.
  EXPECT_EQ(lines[27], R"(├─ Best Trade: \-0\.100000000 SOL \(50\.00%\))");
}

}  // namespace
}  // namespace quorvel::notifications::telegram
