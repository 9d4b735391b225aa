#include "cache/display_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::cache {
namespace {

constexpr std::int64_t kSecond = 1'000;
constexpr std::int64_t kMinute = 60 * kSecond;

TEST(DisplayText, Prices) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5000 SOL"},         {1.0, "1.0000 SOL"},         {0.0002, "0.000200 SOL"},
      {0.0001, "0.000100 SOL"},    {0.00009, "0.00009000 SOL"}, {0.0, "0.00000000 SOL"},
      {0.00000003, "0.00000003000 SOL"},
      // A new token's price: its digits, not a rounded 0.00000007.
      {0.0000000669, "0.00000006690 SOL"}, {1e-30, "0.00000000000000000000 SOL"},
  };
  for (const auto& [price, text] : cases) EXPECT_EQ(format_price(price), text) << price;
}

TEST(DisplayText, Money) {
  const std::pair<double, const char*> cases[] = {
      {2'500'000.0, "$2.5M"}, {1'000'000.0, "$1.0M"}, {999'999.0, "$1000.0K"}, {1'000.0, "$1.0K"},
      {1'250.0, "$1.2K"},     {999.0, "$999"},        {12.6, "$13"},          {0.0, "$0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_money(value), text) << value;
  const std::pair<double, const char*> sol[] = {{2'500'000.0, "2.5M SOL"}, {1'250.0, "1.2K SOL"}, {42.4, "42 SOL"}};
  for (const auto& [value, text] : sol) EXPECT_EQ(format_sol_amount(value), text) << value;
}

TEST(DisplayText, TransactionCounts) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1'000, "1.0K"}, {1'234, "1.2K"}, {25'000, "25.0K"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(format_transaction_count(count), text) << count;
}

TEST(DisplayText, Changes) {
  const std::pair<double, const char*> cases[] = {
      {12.345, "+12.35%"}, {0.0, "0.00%"}, {-3.5, "-3.50%"}, {0.001, "+0.00%"},
  };
  for (const auto& [change, text] : cases) EXPECT_EQ(format_change(change), text) << change;
}

TEST(DisplayText, Ages) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0m"},
      {59 * kMinute + 59 * kSecond, "59m"},
      {60 * kMinute, "1.0h"},
      {90 * kMinute, "1.5h"},
      {1'439 * kMinute, "24.0h"},
      {1'440 * kMinute, "1.0d"},
      {3 * 1'440 * kMinute, "3.0d"},
      // A first trade stamped after the clock counts as new.
      {-5 * kMinute, "0m"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(format_age(elapsed), text) << elapsed;
}

TEST(DisplayText, LastActivity) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {30 * kSecond, "< 1m"}, {59 * kSecond, "< 1m"}, {kMinute, "1m"},
      {59 * kMinute, "59m"},  {90 * kMinute, "1.5h"}, {3 * 1'440 * kMinute, "72.0h"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(format_last_activity(elapsed), text) << elapsed;
}

}  // namespace
}  // namespace quorvel::cache
