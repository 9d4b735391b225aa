// Exact figures from the stored swap answers of real trades.
#include "swap/exact_pnl.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/peer_answers.hpp"

namespace quorvel::swap {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Wraps an execute answer in the layout the parsers read, with the execution under "details".
std::string stored(const json& execution) { return json{{"details", {{"execution", execution}}}}.dump(); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ExactPnl, ProfitFromWhatTheBuySpentAndTheSellBrought) {
  struct Case {
    const char* spent;
    const char* received;
    double sol_spent, sol_received, profit, percent;
    std::vector<std::string> printed;
  };
  // Amounts are lamports in text, 1e9 to the SOL: 100000000 is 0.1 SOL. The first profit is
  // written as 0.12 - 0.1 to get the same rounding as the code, which the printed
  // 0.01999999999999999 shows too. With nothing spent the percentage is 0, not a division by zero.
  // A leading plus sign is accepted. An empty list of lines means that the output is not compared.
  const Case cases[] = {
      {"100000000", "120000000", 0.1, 0.12, 0.12 - 0.1, 20.0,
       {"📊 [PNL-CALC] SOL spent: 0.1 (incl. buy fees), SOL received: 0.12 (after sell fees)",
        "📊 [PNL-CALC] Net P&L: 0.01999999999999999 SOL (20.00%)"}},
      {"0", "5000000000", 0.0, 5.0, 5.0, 0.0,
       {"📊 [PNL-CALC] SOL spent: 0 (incl. buy fees), SOL received: 5 (after sell fees)",
        "📊 [PNL-CALC] Net P&L: 5 SOL (0.00%)"}},
      {"+42", "21", 42e-9, 21e-9, 21e-9 - 42e-9, -50.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spent);
    const std::string buy = stored({{"totalInputAmount", c.spent}});
    const std::string sell = stored({{"outputAmountResult", c.received}});
    // These calls come before the capture starts, so the captured lines are those of
    // calculate_exact_pnl alone.
    EXPECT_DOUBLE_EQ(parse_buy_sol_spent(buy).value(), c.sol_spent);
    EXPECT_DOUBLE_EQ(parse_sell_sol_received(sell).value(), c.sol_received);
    ::testing::internal::CaptureStdout();
    const runtime::Result<std::pair<double, double>> pnl = calculate_exact_pnl(buy, sell);
    // The capture is ended before the ASSERT below, which leaves the test on failure: GoogleTest
    // allows one stdout capture at a time, and an open one would break the next.
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(pnl.ok()) << pnl.error();
    EXPECT_DOUBLE_EQ(pnl->first, c.profit);
    EXPECT_NEAR(pnl->second, c.percent, 1e-9);
    if (!c.printed.empty()) EXPECT_EQ(lines, c.printed);
  }
}

// The execute answer's totals are what the wallet paid and got; the route's
// amounts leave the swap fee out (taken from the input before the route, or
// from the output after it) and stand in only where the totals lack.
TEST(ExactPnl, TheWalletsTotalsAreWhatItPaidAndGot) {
  const std::vector<json> landed = quorvel::testing::swap_api_answers("/execute", "fee in input mint");
  ASSERT_EQ(landed.size(), 1u);
  const std::string buy = stored(landed[0].at("body"));
  EXPECT_DOUBLE_EQ(parse_buy_sol_spent(buy).value(), 0.05);
  // The fee is the swap's 250,000 lamports plus 55,000 for the network, 0.000305 SOL in all.
  EXPECT_DOUBLE_EQ(extract_fee_sol_from_jupiter_data(buy).value(), (250000 + 55000) / 1e9);

  // The two input amounts are equal, so the swap fee shows on the output side: 50,000,000 -
  // 49,750,000 = 250,000 lamports. The amount received must be the lower total, 0.04975 SOL, not
  // the route's 0.05.
  const std::string sale = stored({{"totalInputAmount", "1512276605"},
                                   {"inputAmountResult", "1512276605"},
                                   {"outputAmountResult", "50000000"},
                                   {"totalOutputAmount", "49750000"}});
  EXPECT_DOUBLE_EQ(parse_sell_sol_received(sale).value(), 0.04975);
  EXPECT_DOUBLE_EQ(extract_fee_sol_from_jupiter_data(sale).value(), (250000 + 55000) / 1e9);
  ::testing::internal::CaptureStdout();
  const runtime::Result<std::pair<double, double>> pnl = calculate_exact_pnl(buy, sale);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(pnl.ok()) << pnl.error();
  // 0.04975 received less 0.05 spent is -0.00025. The tolerance is there for the rounding of the
  // subtraction.
  EXPECT_NEAR(pnl->first, -0.00025, 1e-15) << "the fee of each side counted";

  EXPECT_DOUBLE_EQ(parse_buy_sol_spent(stored({{"inputAmountResult", "7"}})).value(), 7e-9);
  EXPECT_DOUBLE_EQ(parse_sell_sol_received(stored({{"outputAmountResult", "9"}})).value(), 9e-9);
}

TEST(ExactPnl, AmountsThatAreNotDecimalTextsCountAsMissing) {
  // A JSON number is refused even when its value would fit, as are a sign below zero, a fraction,
  // an exponent, a leading space, empty text and null. 18446744073709551616 is 2^64, one more than
  // an unsigned 64-bit integer holds.
  const json bad_amounts[] = {100000000, "-5", "1.5", "", " 1", "1e9", "18446744073709551616", nullptr};
  for (const json& amount : bad_amounts) {
    SCOPED_TRACE(amount.dump());
    const std::string buy = stored({{"totalInputAmount", amount}});
    const std::string sell = stored({{"outputAmountResult", amount}});
    // Both parsers report a refused amount as a missing one, and the text names one fixed field,
    // although other fields can supply the amount as well.
    EXPECT_EQ(parse_buy_sol_spent(buy).error(), "Buy execution missing totalInputAmount");
    EXPECT_EQ(parse_sell_sol_received(sell).error(), "Sell execution missing outputAmountResult");
  }
}

TEST(ExactPnl, TheFirstFailingStepNamesTheErrorAndNothingIsPrinted) {
  const std::string good_buy = stored({{"totalInputAmount", "100"}});
  const std::string good_sell = stored({{"outputAmountResult", "100"}});
  // Here the execution lies at the top level, outside "details". The profit calculation counts
  // that as missing, while the fee extraction further down does read such a text.
  const std::string top_level = json{{"execution", {{"totalInputAmount", "100"}}}}.dump();
  struct Case {
    std::string buy;
    std::string sell;
    std::string error;
  };
  // Both texts are parsed before either amount is looked at, then the buy's parts are checked
  // before the sell's. The number 1e999 is too large for a double and fails as a parse error, not
  // as a missing amount. A "details" that is no object counts like an absent execution.
  const Case cases[] = {
      {"{", good_sell, "Failed to parse buy response: "},
      {good_buy, "not json", "Failed to parse sell response: "},
      {good_buy, R"({"details":{"execution":{"outputAmountResult":1e999}}})", "Failed to parse sell response: "},
      // The sell text is read before the buy amount.
      {stored(json::object()), "[", "Failed to parse sell response: "},
      {top_level, good_sell, "Buy response missing details.execution"},
      {json{{"details", 1}}.dump(), good_sell, "Buy response missing details.execution"},
      {stored(json::object()), good_sell, "Buy execution missing totalInputAmount"},
      {good_buy, json{{"details", {{"order", {}}}}}.dump(), "Sell response missing details.execution"},
      {good_buy, stored({{"outputAmountResult", 5}}), "Sell execution missing outputAmountResult"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ::testing::internal::CaptureStdout();
    const auto pnl = calculate_exact_pnl(c.buy, c.sell);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
    ASSERT_FALSE(pnl.ok());
    // Only the start is compared, because the JSON parser's own message follows the prefix of a
    // parse failure.
    EXPECT_THAT(pnl.error(), StartsWith(c.error));
  }
}

TEST(ExactPnl, FeeOfOneSideByTheFirstRuleThatGivesOne) {
  struct Case {
    const char* label;
    std::string raw;
    std::optional<double> fee;
  };
  constexpr const char* kSol = "So11111111111111111111111111111111111111112";
  constexpr const char* kToken = "TokenMint1111111111111111111111111111111111";
  // A sell: the SOL side is its output.
  const json order_25 = {{"feeBps", 25}, {"inputMint", kToken}, {"outputMint", kSol}};
  // A 0.05 SOL buy of 754,586.335 tokens of 6 decimals at 1 %: 500,000
  // lamports to the swap, 5,000 to the chain and the usual 50,000 priority
  // fee. A sell of 2 SOL at 0.25 %: 5,000,000 lamports and the same 55,000.
  const json buy_order = {{"feeBps", 100}, {"inputMint", kSol}, {"outputMint", kToken}, {"inAmount", "50000000"},
                          {"outAmount", "754586335000"}};
  // There is no total input here, so no difference between total and routed input can give the
  // fee, and the order's feeBps has to.
  const json bought = {{"inputAmountResult", "50000000"}, {"outputAmountResult", "754586335000"}};
  // The total exceeds the routed input by 5,000 lamports. With the network's 55,000 that makes
  // 60,000, or 0.00006 SOL.
  const json unswapped = {{"totalInputAmount", "1005000"}, {"inputAmountResult", "1000000"}};
  // A difference of zero does not count as a fee, so the order's feeBps decides: 25 / 10,000 of
  // 2,000,000,000 lamports is 5,000,000, and 55,000 more gives 0.005055 SOL.
  const json equal_inputs = {{"totalInputAmount", "7"}, {"inputAmountResult", "7"}, {"outputAmountResult", "2000000000"}};
  const json output_only = {{"outputAmountResult", "2000000000"}};
  // Takes the order by value, so the shared order_25 stays as it is for the other cases.
  const auto with = [](json order, const char* key, json value) {
    order[key] = std::move(value);
    return order;
  };
  const auto top_level = [](const json& execution, const json& order) {
    return json{{"execution", execution}, {"order", order}}.dump();
  };
  // The producer's own figure comes first and needs no execution at all. An order's priority fee
  // replaces the usual 50,000 lamports: 5,000,000 + 5,000 + 20,000 is 0.005025 SOL. A gasless
  // order drops the network part. Where neither amounts nor feeBps can be used, 5,000 lamports
  // remain. An execution that is present but null still lets the order decide, whereas "details"
  // without that key gives no fee, even with an execution at the top level.
  const Case cases[] = {
      {"producer's figure wins",
       json{{"calculated_values", {{"helius_fee_sol", 0.0001}}}, {"details", {{"execution", unswapped}}}}.dump(), 0.0001},
      {"producer's integer figure", json{{"calculated_values", {{"helius_fee_sol", 1}}}}.dump(), 1.0},
      {"input not swapped", stored(unswapped), 0.00006},
      {"equal inputs fall to feeBps", json{{"details", {{"execution", equal_inputs}, {"order", order_25}}}}.dump(),
       0.005055},
      {"top-level answers", top_level(output_only, order_25), 0.005055},
      {"a buy's fee is of the SOL it spent", json{{"details", {{"execution", bought}, {"order", buy_order}}}}.dump(),
       0.000555},
      {"a buy without execution amounts: the order's SOL", top_level({{"totalInputAmount", "x"}}, buy_order), 0.000555},
      {"a lost execute answer: the order's SOL",
       json{{"details", {{"execution", nullptr}, {"order", buy_order}}}}.dump(), 0.000555},
      {"the priority fee the order set", top_level(output_only, with(order_25, "prioritizationFeeLamports", 20000)),
       0.005025},
      {"a gasless order: the swap's fee only", top_level(output_only, with(order_25, "gasless", true)), 0.005},
      {"a swap naming no SOL side", top_level(output_only, {{"feeBps", 25}}), 0.000005},
      {"negative feeBps", top_level(output_only, {{"feeBps", -1}}), 0.000005},
      {"fractional feeBps", top_level(output_only, {{"feeBps", 2.5}}), 0.000005},
      {"nothing usable", stored({{"totalInputAmount", "x"}}), 0.000005},
      {"details without execution",
       json{{"details", {{"order", order_25}}}, {"execution", {{"totalInputAmount", "9"}}}}.dump(), std::nullopt},
      {"no execution", json{{"order", order_25}}.dump(), std::nullopt},
      {"not JSON", "{oops", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<double> fee = extract_fee_sol_from_jupiter_data(c.raw);
    // Stops the test when only one side has a fee, so the comparison below never reads an empty
    // optional.
    ASSERT_EQ(fee.has_value(), c.fee.has_value());
    if (fee) EXPECT_DOUBLE_EQ(*fee, *c.fee);
  }
}

}  // namespace
}  // namespace quorvel::swap
