#pragma once

#include <cstdint>
#include <string>

// The display texts of a token record.
namespace quorvel::cache {

// "$" and 4 decimals from 1 up, 6 decimals from 0.0001 up, else 8.
std::string format_price(double price);
// "$2.5M" from a million up, "$1.2K" from a thousand up, else "$" and no
// decimals.
std::string format_money(double value);
// Plain up to 999, else thousands with one decimal and "K".
std::string format_transaction_count(std::int64_t count);
// "+" before a positive change; two decimals and "%".
std::string format_change(double percent);
// Minutes ("45m") under an hour, hours ("1.5h") under a day, else days.
std::string format_age(std::int64_t elapsed_ms);
// "< 1m" under a minute, minutes under an hour, else hours.
std::string format_last_activity(std::int64_t elapsed_ms);

}  // namespace quorvel::cache
