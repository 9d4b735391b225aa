/*
 * Tests the comparison functions used to sort backtest results, tokens, trades and plain numbers.
 * Each test sorts a small list through sorted_keys and compares the keys that come out, which
 * shows both the order and how ties fall. Descending orders over doubles must put not-a-number
 * last, since it compares false with everything and would otherwise break the sort.
 */
#include "backtesting/orderings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "backtesting/backtest_result.hpp"
#include "records/token_data.hpp"
#include "records/token_orderings.hpp"
#include "records/trade_record.hpp"
#include "records/trade_status_order.hpp"
#include "utils/number_orderings.hpp"

namespace quorvel::backtesting {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sort is stable, so items the ordering calls equal keep their input order, and the expected
// lists count on that. items[0] stands inside decltype, where it is not evaluated, so an empty
// list is fine.
template <class T, class Before, class Key>
auto sorted_keys(std::vector<T> items, Before before, Key key) {
  std::stable_sort(items.begin(), items.end(), before);
  std::vector<decltype(key(items[0]))> keys;
  for (const T& item : items) keys.push_back(key(item));
  return keys;
}

// total_trades serves as a tag that tells results apart after sorting; none of the orderings
// tested here goes by it.
BacktestResult result(double win_rate, int tag) {
  BacktestResult r;
  r.win_rate = win_rate;
  r.total_trades = static_cast<std::uint64_t>(tag);
  return r;
}

TEST(OrderingsTest, ResultsByTheNamedMetric) {
  const auto tags = [](const BacktestResult& r) { return r.total_trades; };
  const std::vector<BacktestResult> results = {result(50, 1), result(75, 2), result(50, 3)};
  EXPECT_EQ(sorted_keys(results, result_ordering_for("win_rate").value(), tags), (std::vector<std::uint64_t>{2, 1, 3}));
  // An empty list gives an empty list; the ordering is never called.
  EXPECT_EQ(sorted_keys(std::vector<BacktestResult>{}, results_by_win_rate, tags), std::vector<std::uint64_t>{});

  struct Named {
    const char* name;
    double BacktestResult::*key;
  };
  // Pairs each metric name with the field it must sort by. The other three fields keep their equal
  // defaults, so an ordering that read the wrong field would leave the list in input order, 0 to
  // 3, and fail.
  for (const Named& n : {Named{"pnl", &BacktestResult::total_pnl}, Named{"sharpe", &BacktestResult::sharpe_ratio},
                         Named{"win_rate", &BacktestResult::win_rate},
                         Named{"profit_factor", &BacktestResult::profit_factor}}) {
    std::vector<BacktestResult> list(4);
    const double keys[] = {1.0, kNaN, 3.0, 1.0};
    for (int i = 0; i < 4; ++i) {
      list[i].*n.key = keys[i];
      list[i].total_trades = static_cast<std::uint64_t>(i);
    }
    // Greatest first, equal keys in input order, not-a-number last.
    EXPECT_EQ(sorted_keys(list, result_ordering_for(n.name).value(), tags), (std::vector<std::uint64_t>{2, 0, 3, 1}))
        << n.name;
  }
  // Names must match exactly: the field names, another case and an empty name are refused, with
  // the name repeated in the error.
  for (const char* unknown : {"sharpe_ratio", "total_pnl", "PNL", ""}) {
    const auto ordering = result_ordering_for(unknown);
    ASSERT_FALSE(ordering.ok()) << unknown;
    EXPECT_EQ(ordering.error(), std::string("Unknown sort metric: ") + unknown);
  }
}

TEST(OrderingsTest, TokensForTheRadar) {
  std::vector<records::TokenData> tokens(4);
  // The three columns give three different orders, so a mixed-up field shows. By score, 30 leads,
  // the two 10s keep their input order and not-a-number ends the list: 2, 0, 3, 1.
  const double scores[] = {10, kNaN, 30, 10};
  const double volumes[] = {5, 7, 1, kNaN};
  const std::int64_t last[] = {100, 300, 200, 300};
  for (int i = 0; i < 4; ++i) {
    tokens[i].mint = std::to_string(i);
    tokens[i].comprehensive_score = scores[i];
    tokens[i].total_volume = volumes[i];
    tokens[i].last_transaction = last[i];
  }
  const auto mints = [](const records::TokenData& t) { return t.mint; };
  using Mints = std::vector<std::string>;
  // Unlike the result metrics, an unknown or missing name is no error here: it falls back to the
  // score, as does a known name in capitals.
  const std::vector<std::pair<std::optional<std::string>, Mints>> cases = {
      {std::nullopt, {"2", "0", "3", "1"}},          {"comprehensive_score", {"2", "0", "3", "1"}},
      {"total_volume", {"1", "0", "2", "3"}},        {"last_transaction", {"1", "3", "2", "0"}},
      {"TOTAL_VOLUME", {"2", "0", "3", "1"}},        {"price", {"2", "0", "3", "1"}},
  };
  for (const auto& [sort_by, expected] : cases) {
    EXPECT_EQ(sorted_keys(tokens, records::radar_ordering_for(sort_by), mints), expected) << sort_by.value_or("(none)");
  }
}

records::TradeRecord trade(std::string id, std::string status, std::int64_t open, std::optional<std::int64_t> close) {
  records::TradeRecord t;
  t.id = std::move(id);
  t.status = std::move(status);
  t.openDate = open;
  t.closeDate = close;
  return t;
}

// Status decides before any date: open, then partial, then closed. The closed trade has the latest
// date of all, 50, and still goes last.
TEST(OrderingsTest, TradesByStatusThenDate) {
  const auto ids = [](const records::TradeRecord& t) { return t.id; };
  using Ids = std::vector<std::string>;
  // Among open trades the latest opened comes first, so 40 goes before 20.
  EXPECT_EQ(sorted_keys(std::vector{trade("closed", "closed", 10, 50), trade("open20", "open", 20, std::nullopt),
                                    trade("partial", "partial", 30, std::nullopt),
                                    trade("open40", "open", 40, std::nullopt)},
                        records::trades_by_status_and_date, ids),
            (Ids{"open40", "open20", "partial", "closed"}));
  // Closed trades without a close date go behind dated ones. The undated one is first in the
  // input, so a tie would leave it there and fail the check.
  EXPECT_EQ(sorted_keys(std::vector{trade("undated", "closed", 1, std::nullopt), trade("at5", "closed", 2, 5)},
                        records::trades_by_status_and_date, ids),
            (Ids{"at5", "undated"}));
}

TEST(OrderingsTest, PlainValues) {
  const auto same = [](auto v) { return v; };
  EXPECT_EQ(sorted_keys(std::vector<std::int64_t>{5, -1, 3}, utils::times_ascending, same),
            (std::vector<std::int64_t>{-1, 3, 5}));
  // Not-a-number stands second in the input, so it has to move to reach the end.
  const std::vector<double> balances = sorted_keys(std::vector<double>{1, kNaN, 3, 2}, utils::greater_first, same);
  // Not-a-number is unequal even to itself, so comparing all four values would fail. The first
  // three are compared, and the last is checked with isnan.
  EXPECT_EQ(std::vector<double>(balances.begin(), balances.begin() + 3), (std::vector<double>{3, 2, 1}));
  EXPECT_TRUE(std::isnan(balances[3]));
}

}  // namespace
}  // namespace quorvel::backtesting
