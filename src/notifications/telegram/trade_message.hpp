#pragma once

#include <string>
#include <string_view>

#include "notifications/trade_closed.hpp"

namespace quorvel::notifications::telegram {

// `text` with a backslash before every character that MarkdownV2 reserves,
// the backslash itself included: outside texts (token names) can then neither
// add markup nor get the message refused.
std::string escape_markdown_v2(std::string_view text);

// The notice of one closed trade, in MarkdownV2, with the session statistics
// of its mode and a link to the token's explorer page.
std::string format_trade_closed_message(const TradeClosedNotification& trade, const GlobalTradingStats& stats);

}  // namespace quorvel::notifications::telegram
