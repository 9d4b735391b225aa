/*
 * Tests two helpers on lists: one splits text into words at Unicode white space, the other picks
 * the sells from a token's first two minutes.
 */
#include "backtesting/list_helpers.hpp"

#include <gtest/gtest.h>

#include "strategy/rug_checks.hpp"

namespace quorvel::backtesting {
namespace {

TEST(ListHelpersTest, WordsBetweenWhiteSpace) {
  using Words = std::vector<std::string_view>;
  // Runs of white space give no empty words, and text without words gives an empty list.
  const std::vector<std::pair<std::string, Words>> cases = {
      {" one  two\tthree ", {"one", "two", "three"}},
      {"   ", {}},
      {"", {}},
      {"a\u0085b", {"a", "b"}},            // next line
      {"a\u00a0b\u3000c", {"a", "b", "c"}},  // no-break and ideographic space
      {"a\u2028b\u202fc\u205fd", {"a", "b", "c", "d"}},
      {"a\u200bb", {"a\u200bb"}},  // a zero-width space is no white space
      {"\xff bad", {"\xff", "bad"}},  // a broken byte stays in its word
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(collect_instance_anti_clone(text), words) << text;
}

TEST(ListHelpersTest, SellsOfTheFirstTwoMinutesInclusive) {
  const auto trade = [](const char* wallet, const char* type, std::int64_t at) {
    return strategy::RugTransaction{"sig", wallet, type, 1000, 0.1, at};
  };
  // Counted from 1,000,000, two minutes end at 1,120,000, so "a" is in and "b" is 1 ms late. The
  // type must be exactly "sell".
  const std::vector<strategy::RugTransaction> trades{trade("a", "sell", 1'120'000), trade("b", "sell", 1'120'001),
                                                     trade("c", "buy", 1'000'500), trade("d", "Sell", 1'000'500),
                                                     trade("e", "sell", 1'000'000)};
  std::vector<std::string> wallets;
  for (const auto* t : select_early_sells(trades, 1'000'000)) wallets.push_back(t->trader_public_key);
  EXPECT_EQ(wallets, (std::vector<std::string>{"a", "e"}));
  // Start plus two minutes would overflow here. All three sells still count, those before the
  // start included.
  EXPECT_EQ(select_early_sells(trades, std::numeric_limits<std::int64_t>::max()).size(), 3u);
}

}  // namespace
}  // namespace quorvel::backtesting
