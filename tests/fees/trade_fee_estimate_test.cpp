/*
 * Checks fee estimates that are worked out from the mode and the amount alone, with no look-up.
 * The SOL amount is first turned into whole lamports, then a rate is applied for the exchange fee
 * and one for slippage, and a flat network fee is added. The conversion is tested by itself first
 * because its truncation and limits carry over into each estimate.
 */
#include "fees/trade_fee_estimate.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include "solana/lamports.hpp"

namespace quorvel::fees {
namespace {

// Values that cannot be lamports become 0, and those too large become the 64-bit maximum. 1e10 SOL
// is 1e19 lamports and still fits below about 1.8e19; 2e10 does not.
TEST(SolToLamports, TruncatesAndStaysInRange) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::pair<double, std::uint64_t>> cases = {
      {0.1, 100'000'000},
      {0.00013, 129'999},  // 129,999.99999999999 as a double
      {0.9e-9, 0},
      {1.0, 1'000'000'000},
      {0.0, 0},
      {-0.5, 0},
      {std::nan(""), 0},
      {1e10, 10'000'000'000'000'000'000u},
      {2e10, kMax},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& [sol, lamports] : cases) EXPECT_EQ(solana::sol_to_lamports(sol), lamports) << sol;
}

// Lamports are expected as decimal text, which keeps large values exact where a JSON reader would
// turn numbers into doubles.
struct EstimateCase {
  std::string mode;
  double amount_sol;
  const char* exchange;
  const char* network;
  const char* slippage;
  const char* total;
  double total_sol;
};

TEST(EstimateTradeFees, FlatRatesByMode) {
  const std::vector<EstimateCase> cases = {
      {"REAL", 0.1, "300000", "10000", "150000", "460000", 0.00046},
      {"SIM", 0.1, "250000", "5000", "150000", "405000", 0.000405},
      {"SIM", 0.00013, "324", "5000", "194", "5518", 0.000005518},
      // Only the exact upper-case text trades at the real rates.
      {"real", 0.1, "250000", "5000", "150000", "405000", 0.000405},
      {"SIM", 0.0, "0", "5000", "0", "5000", 0.000005},
      {"SIM", -1.0, "0", "5000", "0", "5000", 0.000005},
      {"REAL", std::nan(""), "0", "10000", "0", "10000", 0.00001},
      // Beyond the 64-bit range the amount saturates; the fees do not wrap.
      {"SIM", 1e12, "46116860184273879", "5000", "27670116110564327", "73786976294843206", 73786976.294843206},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.amount_sol));
    const nlohmann::json fees = estimate_trade_fees(c.mode, c.amount_sol);
    EXPECT_EQ(fees.at("exchange_fee_lamports"), c.exchange);
    EXPECT_EQ(fees.at("network_fee_lamports"), c.network);
    EXPECT_EQ(fees.at("slippage_lamports"), c.slippage);
    EXPECT_EQ(fees.at("total_fee_lamports"), c.total);
    EXPECT_DOUBLE_EQ(fees.at("total_fee_sol").get<double>(), c.total_sol);
    EXPECT_EQ(fees.at("fee_mode"), c.mode);
    for (const char* part : {"exchange_fee", "network_fee", "slippage"}) {
      const double lamports = std::stod(fees.at(std::string(part) + "_lamports").get<std::string>());
      EXPECT_DOUBLE_EQ(fees.at(std::string(part) + "_sol").get<double>(), lamports / 1e9) << part;
    }
  }
}

TEST(EstimateTradeFees, TheTextListsItsKeysInByteOrder) {
  EXPECT_EQ(estimate_trade_fees("REAL", 0.1).dump(),
            R"({"exchange_fee_lamports":"300000","exchange_fee_sol":0.0003,"fee_mode":"REAL",)"
            R"("network_fee_lamports":"10000","network_fee_sol":1e-05,"slippage_lamports":"150000",)"
            R"("slippage_sol":0.00015,"total_fee_lamports":"460000","total_fee_sol":0.00046})");
}

}  // namespace
}  // namespace quorvel::fees
