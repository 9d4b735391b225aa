/*
 * Checks how a JupiterQuote is read from the swap API's JSON text and written back. Most tests
 * start from the one valid quote that `answer()` builds, change a copy, dump it to text and hand
 * it to `read()`, which parses it and reports a failure to the running test. The results are
 * compared as fields, as the compact value from `serialize()` and as the text from
 * `to_pretty_json()`. Refused texts go straight to `JupiterQuote::deserialize`, since there the
 * error message is what counts. One test also reads a captured API answer, so the records are held
 * against real data too.
 */
#include "swap/jupiter/quote.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/peer_answers.hpp"

namespace quorvel::swap::jupiter {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A quote as the API sends it, with members the records do not hold at
// every level.
nlohmann::ordered_json answer() {
  // The order matters: `ordered_json` keeps members as inserted, and the first twelve stand in the
  // record's own field order. The array-form test takes them by position, so a member added or
  // moved among these twelve would break it; new unknown members belong after `timeTaken` or
  // inside the nested objects.
  return {{"inputMint", "So11111111111111111111111111111111111111112"},
          {"inAmount", "100000000"},
          {"outputMint", "Mint111"},
          {"outAmount", "2500"},
          {"otherAmountThreshold", "2375"},
          {"swapMode", "ExactIn"},
          {"slippageBps", 500},
          {"platformFee", {{"amount", "7"}, {"feeBps", 20}, {"note", "x"}}},
          {"priceImpactPct", "0.0123"},
          {"routePlan",
           {{{"swapInfo",
              {{"ammKey", "Amm1"}, {"label", "Pool \"A\""}, {"inputMint", "So1"}, {"outputMint", "Mint111"},
               {"inAmount", "100000000"}, {"outAmount", "2500"}, {"feeAmount", "25"}, {"feeMint", "So1"},
               {"extra", {1, 2}}}},
             {"percent", 100},
             {"bps", 10000}}}},
          {"contextSlot", 321},
          {"timeTaken", 0.5},
          {"swapUsdValue", "12.5"},
          {"mostReliableAmmsQuoteReport", {{"info", {{"a", "b"}}}}}};
}

// A failed parse is recorded with EXPECT, which does not stop the test, so an empty quote is
// returned instead of dereferencing a failed result. The caller's own checks then run against
// default values. The error text is only fetched when the check fails.
JupiterQuote read(const std::string& text) {
  runtime::Result<JupiterQuote> quote = JupiterQuote::deserialize(text);
  EXPECT_TRUE(quote.ok()) << quote.error();
  return quote.ok() ? *quote : JupiterQuote{};
}

// `label` holds quotation marks, so the escapes must survive both ways: `Pool "A"` in the field
// and `Pool \"A\"` in the written text.
TEST(JupiterQuote, ReadsEveryFieldAndDropsUnknownMembers) {
  const JupiterQuote quote = read(answer().dump());
  EXPECT_EQ(quote.inputMint, "So11111111111111111111111111111111111111112");
  EXPECT_EQ(quote.slippageBps, 500u);
  EXPECT_EQ(quote.platformFee, (PlatformFee{"7", 20}));
  ASSERT_EQ(quote.routePlan.size(), 1u);
  EXPECT_EQ(quote.routePlan[0].swapInfo.label, "Pool \"A\"");
  EXPECT_EQ(quote.routePlan[0].percent, 100u);
  EXPECT_EQ(quote.contextSlot, 321u);
  EXPECT_EQ(quote.timeTaken, 0.5);

  // `serialize()` gives a plain `nlohmann::json`, which sorts its keys, so the expected text is
  // alphabetical at each level although the input was not. The unknown members `note`, `extra`,
  // `bps`, `swapUsdValue` and `mostReliableAmmsQuoteReport` must be gone from it.
  runtime::Result<nlohmann::json> value = quote.serialize();
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->dump(),
            R"({"contextSlot":321,"inAmount":"100000000","inputMint":"So11111111111111111111111111111111111111112",)"
            R"("otherAmountThreshold":"2375","outAmount":"2500","outputMint":"Mint111",)"
            R"("platformFee":{"amount":"7","feeBps":20},"priceImpactPct":"0.0123","routePlan":[{"percent":100,)"
            R"("swapInfo":{"ammKey":"Amm1","feeAmount":"25","feeMint":"So1","inAmount":"100000000","inputMint":"So1",)"
            R"("label":"Pool \"A\"","outAmount":"2500","outputMint":"Mint111"}}],"slippageBps":500,)"
            R"("swapMode":"ExactIn","timeTaken":0.5})");
}

// A record may also come as a bare array of its values in field order. The test turns the quote
// and its one route step into that form and expects the same result as from the object form.
TEST(JupiterQuote, ReadsTheArrayFormAndWhiteSpaceAfterIt) {
  const nlohmann::ordered_json a = answer();
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (const auto& [key, value] : a.items()) {
    // Stops after `timeTaken`, the twelfth value. The two unknown members behind it have no place
    // in the array form, where a thirteenth value is refused.
    if (values.size() < 12) values.push_back(value);
  }
  // Index 9 is `routePlan`. Its step becomes the two values `[swapInfo, 100]`, with `bps` left
  // out, while `swapInfo` itself stays an object, so both forms are mixed in one text.
  values[9][0] = nlohmann::ordered_json::array({values[9][0]["swapInfo"], 100});
  // Blanks, tabs and line ends after the value are accepted; anything else there is refused as
  // trailing characters, as the "second object" case further down shows.
  const JupiterQuote quote = read(values.dump() + " \t\r\n");
  EXPECT_EQ(quote, read(answer().dump()));
}

TEST(JupiterQuote, AbsentOptionalsAreWrittenAsNull) {
  // The first round removes the three members and the second sets them to null. Both must read as
  // empty optionals and be written as null, so the two inputs can't be told apart afterwards.
  for (const bool explicit_null : {false, true}) {
    nlohmann::ordered_json a = answer();
    for (const char* key : {"platformFee", "contextSlot", "timeTaken"}) {
      if (explicit_null) {
        a[key] = nullptr;
      } else {
        a.erase(key);
      }
    }
    // An emptied route plan must stay an empty array, and the pretty text must keep it as `[]` on
    // one line.
    a["routePlan"] = nlohmann::ordered_json::array();
    const JupiterQuote quote = read(a.dump());
    EXPECT_FALSE(quote.platformFee || quote.contextSlot || quote.timeTaken);
    const nlohmann::json value = quote.serialize().value();
    EXPECT_TRUE(value.at("platformFee").is_null() && value.at("contextSlot").is_null() && value.at("timeTaken").is_null());
    EXPECT_EQ(value.at("routePlan"), nlohmann::json::array());
    const std::string pretty = quote.to_pretty_json().value();
    EXPECT_THAT(pretty, ::testing::HasSubstr("  \"platformFee\": null,\n"));
    EXPECT_THAT(pretty, ::testing::HasSubstr("  \"routePlan\": [],\n"));
    // These two are the last fields in declaration order, so the text must end with them, with no
    // comma after the last and no line end after the brace.
    EXPECT_THAT(pretty, EndsWith("  \"contextSlot\": null,\n  \"timeTaken\": null\n}"));
  }
}

// The fee members of a route are deprecated and nullable; the API's quotes
// of 2026 leave them out (with `bps` null and members of their own).
TEST(JupiterQuote, ReadsRoutesWithAndWithoutTheirFeeMembers) {
  const std::vector<nlohmann::json> captured = testing::swap_api_answers("/swap/v1/quote");
  // Exactly one captured quote is expected, which is what makes the uses of `captured[0]` below
  // valid.
  ASSERT_EQ(captured.size(), 1u);
  nlohmann::ordered_json null_fee = answer();
  null_fee["routePlan"][0]["swapInfo"]["feeAmount"] = nullptr;
  null_fee["routePlan"][0]["swapInfo"]["feeMint"] = nullptr;
  // `fee_amount` serves two checks: its value is compared with `feeAmount`, and its presence also
  // tells whether `feeMint` is expected.
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> fee_amount;
  };
  const Row rows[] = {
      {"a 2026 quote without them", captured[0].at("body").dump(), std::nullopt},
      {"both null", null_fee.dump(), std::nullopt},
      {"both given", answer().dump(), "25"},
  };
  for (const Row& row : rows) {
    const JupiterQuote quote = read(row.text);
    ASSERT_EQ(quote.routePlan.size(), 1u) << row.name;
    const SwapInfo& leg = quote.routePlan[0].swapInfo;
    EXPECT_EQ(leg.feeAmount, row.fee_amount) << row.name;
    EXPECT_EQ(leg.feeMint.has_value(), row.fee_amount.has_value()) << row.name;
    // The quote goes back to the swap build as it came: no fee members it lacked.
    const nlohmann::json sent = quote.serialize().value().at("routePlan")[0].at("swapInfo");
    // Unlike `platformFee`, `contextSlot` and `timeTaken`, which are written as null when empty,
    // an empty fee member is left out. That also holds for the row where it came in as null.
    EXPECT_EQ(sent.contains("feeAmount"), row.fee_amount.has_value()) << row.name;
    EXPECT_EQ(sent.contains("feeMint"), row.fee_amount.has_value()) << row.name;
  }
  const JupiterQuote quote = read(captured[0].at("body").dump());
  EXPECT_EQ(quote.outAmount, "1507301077");
  EXPECT_EQ(quote.routePlan[0].swapInfo.inAmount, "50000000");
}

// A whole number in the JSON must not turn the field into an integer on the way out: 1 is read as
// the double 1.0 and both writers give `1.0`, not `1`.
TEST(JupiterQuote, AWholeTimeTakenStaysAFloat) {
  nlohmann::ordered_json a = answer();
  a["timeTaken"] = 1;
  const JupiterQuote quote = read(a.dump());
  EXPECT_EQ(quote.timeTaken, 1.0);
  EXPECT_EQ(quote.serialize().value().at("timeTaken").dump(), "1.0");
  EXPECT_THAT(quote.to_pretty_json().value(), EndsWith("\"timeTaken\": 1.0\n}"));
}

// The pretty text follows the order of the record's fields, with two spaces per level, while
// `serialize()` sorts its keys. The whole text is compared, so a reordered field or an added line
// end fails here.
TEST(JupiterQuote, PrettyTextKeepsDeclarationOrder) {
  const JupiterQuote quote = read(answer().dump());
  EXPECT_EQ(quote.to_pretty_json().value(), R"({
  "inputMint": "So11111111111111111111111111111111111111112",
  "inAmount": "100000000",
  "outputMint": "Mint111",
  "outAmount": "2500",
  "otherAmountThreshold": "2375",
  "swapMode": "ExactIn",
  "slippageBps": 500,
  "platformFee": {
    "amount": "7",
    "feeBps": 20
  },
  "priceImpactPct": "0.0123",
  "routePlan": [
    {
      "swapInfo": {
        "ammKey": "Amm1",
        "label": "Pool \"A\"",
        "inputMint": "So1",
        "outputMint": "Mint111",
        "inAmount": "100000000",
        "outAmount": "2500",
        "feeAmount": "25",
        "feeMint": "So1"
      },
      "percent": 100
    }
  ],
  "contextSlot": 321,
  "timeTaken": 0.5
})");
}

// One text that must not parse. The text is an owned string because most of them are built at run
// time from `answer()`.
struct Refusal {
  const char* name;
  std::string text;
  const char* error;  // the message before its place
};

// Replaces a top-level member where it stands, so the rest of the quote stays valid and the
// changed value is the one reason for a refusal.
std::string with(const char* key, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json a = answer();
  a[key] = value;
  return a.dump();
}

// Does the same one level down, in the first step of the route plan.
std::string route_with(const char* key, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json a = answer();
  a["routePlan"][0][key] = value;
  return a.dump();
}

TEST(JupiterQuote, RefusesWhatDoesNotFit) {
  nlohmann::ordered_json without_two = answer();
  without_two.erase("inputMint");
  without_two.erase("routePlan");
  // Eleven values that fit their fields in order, from `inputMint` to `contextSlot`, with just
  // `timeTaken` missing. `thirteen` adds the null that completes the record and then one value too
  // many, so its refusal comes from the surplus alone.
  nlohmann::ordered_json eleven = nlohmann::ordered_json::array(
      {"a", "b", "c", "d", "e", "f", 1, nullptr, "g", nlohmann::ordered_json::array(), nullptr});
  nlohmann::ordered_json thirteen = eleven;
  thirteen.push_back(nullptr);
  thirteen.push_back("extra");
  const std::string text = answer().dump();
  // A wrong kind of value gives "invalid type", a number of the right kind but out of range gives
  // "invalid value": 4294967296 is 2^32, one more than a u32 holds. 50.0 is refused although it is
  // whole, because it is written with a fraction. For the duplicate, `text.substr(1)` drops the
  // opening brace so that a second `inAmount` can be put in front. When several fields are
  // missing, the first in field order is named, here `inputMint` and not `routePlan`.
  const Refusal cases[] = {
      {"first missing in field order", without_two.dump(), "missing field `inputMint`"},
      {"duplicate", "{\"inAmount\":\"1\"," + text.substr(1), "duplicate field `inAmount`"},
      {"amount as number", with("inAmount", 5), "invalid type: integer `5`, expected a string"},
      {"slippage as text", with("slippageBps", "50"), "invalid type: string \"50\", expected u32"},
      {"slippage with fraction", with("slippageBps", 50.0), "invalid type: floating point `50.0`, expected u32"},
      {"slippage negative", with("slippageBps", -1), "invalid value: integer `-1`, expected u32"},
      {"slippage too large", with("slippageBps", 4294967296ULL), "invalid value: integer `4294967296`, expected u32"},
      {"slot negative", with("contextSlot", -1), "invalid value: integer `-1`, expected u64"},
      {"impact as number", with("priceImpactPct", 0.1), "invalid type: floating point `0.1`, expected a string"},
      {"route plan null", with("routePlan", nullptr), "invalid type: null, expected a sequence"},
      {"percent with fraction", route_with("percent", 100.0), "invalid type: floating point `100.0`, expected u32"},
      {"not a record", "\"quote\"", "invalid type: string \"quote\", expected struct JupiterQuote"},
      {"eleven values", eleven.dump(), "invalid length 11, expected struct JupiterQuote with 12 elements"},
      {"thirteen values", thirteen.dump(), "trailing characters"},
      {"second object", text + " {}", "trailing characters"},
      {"unterminated", text.substr(0, text.size() - 1), "EOF while parsing an object"},
  };
  for (const Refusal& c : cases) {
    runtime::Result<JupiterQuote> quote = JupiterQuote::deserialize(c.text);
    ASSERT_FALSE(quote.ok()) << c.name;
    EXPECT_THAT(quote.error(), StartsWith(c.error)) << c.name;
    // MatchesRegex must match the whole message, so the line and column have to be its very end.
    EXPECT_THAT(quote.error(), MatchesRegex(".* at line [0-9]+ column [0-9]+")) << c.name;
  }
}

}  // namespace
}  // namespace quorvel::swap::jupiter
