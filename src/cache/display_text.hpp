#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The display texts of a token record.
namespace quorvel::cache {

// A price in SOL per token, followed by " SOL": 4 decimals from 1 up, 6
// from 0.0001 up, else four significant digits (at most 20 decimals).
std::string format_price(double price);
// US dollars: "$2.5M" from a million up, "$1.2K" from a thousand up, else
// "$" and no decimals.
std::string format_money(double value);
// An amount of SOL in the same steps: "2.5M SOL", "1.2K SOL", "42 SOL".
std::string format_sol_amount(double value);
// Plain up to 999, else thousands with one decimal and "K".
std::string format_transaction_count(std::int64_t count);
// "+" before a positive change; two decimals and "%".
std::string format_change(double percent);
// Minutes ("45m") under an hour, hours ("1.5h") under a day, else days.
std::string format_age(std::int64_t elapsed_ms);
// "< 1m" under a minute, minutes under an hour, else hours.
std::string format_last_activity(std::int64_t elapsed_ms);

}  // namespace quorvel::cache
