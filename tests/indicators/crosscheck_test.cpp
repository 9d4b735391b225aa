// Our indicator series against technicalindicators, an implementation no one
// here wrote, run by Node over the same candles.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

#include "indicators/crosscheck/node_crosscheck.hpp"
#include "indicators/indicator_set.hpp"

namespace quorvel::indicators {
namespace {

// A small deterministic generator, so both sides see the same series on every
// machine.
class Lcg {
 public:
  double next() {  // in [0, 1)
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_ = 42;
};

struct PriceSeries {
  const char* name;
  std::function<std::vector<indicators::Candle>()> make;
};

std::vector<indicators::Candle> from_closes(const std::vector<double>& closes, Lcg& rng) {
  std::vector<indicators::Candle> out;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    indicators::Candle c;
    c.timestamp = static_cast<std::int64_t>(i) * 1000;
    c.open = c.high = c.low = c.close = closes[i];
    c.volume = 0.05 + 3.0 * rng.next();
    out.push_back(c);
  }
  return out;
}

// Prices around 3e-8 SOL a token, every seventh candle repeating the close
// before it (an unchanged OBV).
std::vector<indicators::Candle> tiny_random_walk() {
  Lcg rng;
  std::vector<double> closes{3e-8};
  for (int i = 1; i < 400; ++i) {
    const double step = i % 7 == 0 ? 1.0 : 1.0 + 0.08 * (rng.next() - 0.5);
    closes.push_back(closes.back() * step);
  }
  return from_closes(closes, rng);
}

std::vector<indicators::Candle> pump_and_dump() {
  Lcg rng;
  std::vector<double> closes;
  for (int i = 0; i < 250; ++i) closes.push_back(1e-7 * (1.0 + 0.02 * i + 0.01 * rng.next()));
  for (int i = 0; i < 150; ++i) closes.push_back(closes.back() * (0.9 + 0.05 * rng.next()));
  return from_closes(closes, rng);
}

// A run of equal closes between moves: zero changes, an RSI of 100 without
// losses, bands that close to nothing.
std::vector<indicators::Candle> plateau() {
  Lcg rng;
  std::vector<double> closes;
  for (int i = 0; i < 160; ++i) closes.push_back(2.0 + std::sin(i / 4.0) + 0.1 * rng.next());
  for (int i = 0; i < 40; ++i) closes.push_back(closes.back());
  for (int i = 0; i < 200; ++i) closes.push_back(closes.back() + 0.05 * (rng.next() - 0.4));
  return from_closes(closes, rng);
}

struct ParamSet {
  const char* name;
  IndicatorParams params;
};

const ParamSet kParamSets[] = {
    {"classic", IndicatorParams{}},
    {"stored_macd_defaults", IndicatorParams{30, 100, 50, 14, 30, 20, 2.0}},
};

struct CrossCase {
  PriceSeries series;
  ParamSet params;
};

class CrossCheck : public ::testing::TestWithParam<CrossCase> {
 protected:
  // The library's series starts at our index `offset`; entries before it must
  // be absent on our side, and every later entry must agree within a relative
  // 1e-9 of the series' magnitude.
  static void expect_series(const char* what, const std::vector<std::optional<double>>& ours,
                            const nlohmann::json& theirs, std::size_t offset) {
    ASSERT_TRUE(theirs.is_array()) << what;
    EXPECT_EQ(offset + theirs.size(), ours.size()) << what << ": lengths";
    for (std::size_t i = 0; i < std::min(offset, ours.size()); ++i) {
      EXPECT_FALSE(ours[i].has_value()) << what << " present early at " << i;
    }
    double scale = 0.0;
    for (const auto& v : theirs) {
      if (v.is_number()) scale = std::max(scale, std::abs(v.get<double>()));
    }
    for (std::size_t j = 0; j < theirs.size() && offset + j < ours.size(); ++j) {
      const std::optional<double>& mine = ours[offset + j];
      ASSERT_TRUE(mine.has_value()) << what << " absent at " << offset + j;
      ASSERT_TRUE(theirs[j].is_number()) << what << " library value missing at " << j;
      EXPECT_NEAR(*mine, theirs[j].get<double>(), 1e-9 * scale) << what << " at candle " << offset + j;
    }
  }

  template <class T, class F>
  static std::vector<std::optional<double>> project(const std::vector<T>& series, F field) {
    std::vector<std::optional<double>> out;
    for (const T& entry : series) out.push_back(field(entry));
    return out;
  }

  static nlohmann::json column(const nlohmann::json& rows, const char* key, std::size_t from = 0) {
    nlohmann::json out = nlohmann::json::array();
    for (std::size_t i = from; i < rows.size(); ++i) out.push_back(rows[i].value(key, nlohmann::json()));
    return out;
  }
};

TEST_P(CrossCheck, SeriesAgreeWithTechnicalIndicators) {
  const std::vector<indicators::Candle> candles = GetParam().series.make();
  const IndicatorParams& p = GetParam().params.params;
  const IndicatorSet ours = calculate_indicators(candles, p);

  nlohmann::json input{{"params", crosscheck::params_json(p)}, {"closes", nlohmann::json::array()},
                       {"volumes", nlohmann::json::array()}};
  for (const indicators::Candle& c : candles) {
    input["closes"].push_back(c.close);
    input["volumes"].push_back(c.volume);
  }
  const char* data_dir = std::getenv("QUORVEL_DATA_DIR");
  ASSERT_NE(data_dir, nullptr);
  auto theirs = crosscheck::run_node(input, data_dir);
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  const nlohmann::json& t = *theirs;

  // MACD with exponential averages for both lines and the signal, each seeded
  // with a simple mean: the line from candle slow - 1, the signal and the
  // histogram once the signal has seen `signal` line values.
  const std::size_t line_from = p.macd_slow_period - 1;
  const std::size_t signal_skip = p.macd_signal_period - 1;
  expect_series("macd", project(ours.macd, [](const MacdPoint& m) { return m.macd; }), column(t["macd"], "MACD"),
                line_from);
  expect_series("macd signal", project(ours.macd, [](const MacdPoint& m) { return m.signal; }),
                column(t["macd"], "signal", signal_skip), line_from + signal_skip);
  expect_series("macd histogram", project(ours.macd, [](const MacdPoint& m) { return m.histogram; }),
                column(t["macd"], "histogram", signal_skip), line_from + signal_skip);

  // The library's own RSI smooths Wilder's way; ours is the plain-mean rule,
  // so it is compared with that rule built on the library's simple average.
  expect_series("rsi (plain mean)", ours.rsi, t["rsi_plain"], p.rsi_period);

  expect_series("obv", project(ours.obv, [](double v) { return std::optional<double>(v); }), t["obv"], 0);
  expect_series("obv average", ours.obv_ma, t["obv_ma"], p.obv_ma_period - 1);

  auto band = [&](auto side) {
    return project(ours.bollinger, [&](const std::optional<BollingerBand>& b) {
      return b ? std::optional<double>(side(*b)) : std::nullopt;
    });
  };
  const std::size_t band_from = p.bollinger_period - 1;
  expect_series("bollinger lower", band([](const BollingerBand& b) { return b.lower; }),
                column(t["bollinger"], "lower"), band_from);
  expect_series("bollinger middle", band([](const BollingerBand& b) { return b.middle; }),
                column(t["bollinger"], "middle"), band_from);
  expect_series("bollinger upper", band([](const BollingerBand& b) { return b.upper; }),
                column(t["bollinger"], "upper"), band_from);
}

std::vector<CrossCase> cases() {
  const PriceSeries series[] = {{"tiny_random_walk", tiny_random_walk},
                                {"pump_and_dump", pump_and_dump},
                                {"plateau", plateau}};
  std::vector<CrossCase> out;
  for (const PriceSeries& s : series) {
    for (const ParamSet& p : kParamSets) out.push_back({s, p});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Series, CrossCheck, ::testing::ValuesIn(cases()), [](const auto& info) {
  return std::string(info.param.series.name) + "_" + info.param.params.name;
});

}  // namespace
}  // namespace quorvel::indicators
