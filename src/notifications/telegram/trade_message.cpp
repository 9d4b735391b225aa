/*
 * Builds the MarkdownV2 text for a closed trade. Symbols, names, reasons and formatted decimals
 * pass through the escaping function before they enter the template, while the template's literal
 * text carries its own backslashes. A value must be escaped exactly once: a second pass would
 * escape the backslashes too and make them visible. The explorer link is assembled apart, since
 * its brackets are real markup.
 */
#include "notifications/telegram/trade_message.hpp"

#include <fmt/format.h>

#include "config/address_setting.hpp"
#include "config/config.hpp"

namespace quorvel::notifications::telegram {
namespace {

constexpr std::string_view kReserved = "\\_*[]()~`>#+-=|{}.!";

// Escaping comes after formatting because the point and the minus are reserved: -1.5 with 2
// decimals becomes "\-1\.50".
std::string fixed(double value, int decimals) { return escape_markdown_v2(fmt::format("{:.{}f}", value, decimals)); }

// Zero, negative and NaN prices all fail the comparison and show as 0 with 12 decimals.
std::string price(double value) { return fixed(value > 0.0 ? value : 0.0, 12); }

std::string explorer_link(const std::string& mint) {
  const std::string base = config::address_setting(config::kTokenExplorerUrlSetting, config::kDefaultTokenExplorerUrl);
  std::string escaped;
  for (const char c : base) {
    // Only the dots of the base address are escaped, so "a.b/x" becomes "a\.b/x"; the mint is
    // inserted as it stands.
    if (c == '.') escaped += '\\';
    escaped += c;
  }
  return fmt::format("🔗 [View on GMGN]({}/sol/token/{})", escaped, mint);
}

}  // namespace

std::string escape_markdown_v2(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (kReserved.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string format_trade_closed_message(const TradeClosedNotification& trade, const GlobalTradingStats& stats) {
  const bool profit = trade.pnl_sol > 0.0;
  // Only the exact text "real" counts as real; each other mode is shown as SIMULATION.
  const bool real = trade.mode == "real";
  std::string rule;
  // The line character takes several bytes in UTF-8, so it is appended as a string and cannot be
  // given to the fill constructor as one char.
  for (int i = 0; i < 20; ++i) rule += "━";
  // The plus is escaped by hand because it skips the escaping function. A negative best trade gets
  // no prefix, as its number brings its own minus.
  const std::string best_sign = stats.best_trade_pnl < 0.0 ? "" : "\\+";
  // fmt fills the fields by position, so a field added to the text needs its argument at the same
  // place in the list below.
  return fmt::format(
      "{} *Trade Closed \\- {}* {}\n"
      "\n"
      "🪙 *Token:* {} \\({}\\)\n"
      "💰 *P\\&L:* {} SOL \\({}%\\) {}\n"
      "📊 *Strategy:* {}\n"
      "⏱️ *Duration:* {} min\n"
      "📍 *Reason:* {}\n"
      "🎮 *Mode:* {}\n"
      "\n"
      "💵 *Trade Details:*\n"
      "├─ Entry: ${}\n"
      "├─ Exit: ${}\n"
      "├─ Invested: {} SOL\n"
      "└─ Received: {} SOL\n"
      "\n"
      "{}\n"
      "📊 *Global Stats \\(Session\\)*\n"
      "{}\n"
      "\n"
      "📈 *Performance:*\n"
      "├─ Total Trades: {}\n"
      "├─ Win Rate: {}% \\({}/{}\\)\n"
      "├─ Total P\\&L: {} SOL\n"
      "├─ Avg P\\&L: {} SOL\n"
      "└─ Balance: {} SOL\n"
      "\n"
      "🎯 *Best/Worst:*\n"
      "├─ Best Trade: {}{} SOL \\({}%\\)\n"
      "└─ Worst Trade: {} SOL \\({}%\\)\n"
      "\n"
      "{}\n",
      profit ? "✅" : "❌", profit ? "PROFIT" : "LOSS", real ? "💰" : "🎮",  //
      escape_markdown_v2(trade.token_symbol), escape_markdown_v2(trade.token_name),
      fixed(trade.pnl_sol, 9), fixed(trade.pnl_percent, 2), profit ? "📈" : "📉",  //
      escape_markdown_v2(trade.strategy), trade.duration_minutes, escape_markdown_v2(trade.close_reason),
      escape_markdown_v2(real ? "REAL" : "SIMULATION"),  //
      price(trade.buy_price), price(trade.sell_price), fixed(trade.amount_sol, 9), fixed(trade.sol_received, 9),
      rule, rule,  //
      escape_markdown_v2(std::to_string(stats.total_trades)), fixed(stats.win_rate, 1),
      escape_markdown_v2(std::to_string(stats.winning_trades)), escape_markdown_v2(std::to_string(stats.total_trades)),
      fixed(stats.total_pnl_sol, 9), fixed(stats.avg_pnl_sol, 9), fixed(stats.current_balance_sol, 9),  //
      best_sign, fixed(stats.best_trade_pnl, 9), fixed(stats.best_trade_pct, 2),  //
      fixed(stats.worst_trade_pnl, 9), fixed(stats.worst_trade_pct, 2),  //
      explorer_link(trade.mint));
}

}  // namespace quorvel::notifications::telegram
