/*
 * Checks how one stream frame becomes a kind, a wallet, SOL figures, a screening verdict and a
 * decision to read on or drop it. Sample lines from two JSONL fixtures and frames written in place
 * are paired with expected values in one table, and a parameterised test runs each row through the
 * readers and then through process(). The readers take parsed JSON, while process() takes the raw
 * text and may decide before the text ends, so both paths are exercised on the same frame. The
 * later tests feed several frames to one fixture and look at its counters, the log and the
 * backend.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "processing_fixture.hpp"
#include "stream/screening.hpp"
#include "stream/stream_message.hpp"
#include "support/log_capture.hpp"

// The frames the service has sent in each of its shapes (its published
// examples and frames composed from its documented fields, under
// tests/fixtures/stream/service/) and the documented shape's own cases, each read
// as the stream reads it.
namespace quorvel::stream {
namespace {

using nlohmann::json;

// Passed to both record readers in place of the current time, so that a run does not depend on the
// wall clock.
constexpr std::int64_t kFrameReadNow = 1'797'261'700'000;

// Lines count from 1: number 3 calls getline three times and returns the third text. A number of 0
// or a file that cannot be opened gives an empty string, which the parameterised test reports as a
// missing sample.
std::string service_sample_line(const std::string& file, std::size_t number) {
  // The variable must be set before the rows are built, and must name the directory that holds
  // fixtures/, since a std::string cannot be made from a null pointer.
  std::ifstream in(std::string(std::getenv("QUORVEL_TEST_SOURCE_DIR")) + "/fixtures/stream/service/" + file);
  std::string line;
  for (std::size_t i = 0; i < number && std::getline(in, line); ++i) {
  }
  return line;
}

// The number ties a table row to a position in the fixture, so inserting a line in the middle of
// the file shifts the rows after it. Append new samples at the end.
std::string composed(std::size_t number) { return service_sample_line("pumpapi-stream-2026-12.composed.jsonl", number); }
std::string published(std::size_t number) { return service_sample_line("pumpapi-stream-docs-2026-02.published.jsonl", number); }

// One frame with the values expected from it. The figures are in SOL; a frame whose quote has no
// SOL worth expects 0 in all three of them.
struct FrameRow {
  std::string name;
  std::string frame;
  std::string kind;  // empty: none
  // Expected from txSigner first, then traderPublicKey, and "unknown" when the frame has neither,
  // as signer_before_trader and documented_no_kind show.
  std::string wallet;
  // Stays 0 for a creation, even where the frame names an initial buy, as in
  // documented_event_create.
  double sol = 0.0;
  double price = 0.0;
  double market_cap = 0.0;
  // False for a creation without a mint, such as documented_extension_array; the figures are then
  // compared with the trade record.
  bool creation_row = false;  // a creation that gives a creation record
  std::string rejection;      // empty: passes the security screen
  // Independent of the rejection above: documented_extension_array fails the screen and still
  // counts as read on.
  bool kept = false;          // read on, not left unread as useless or without SOL worth
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FrameRow.
// Without it a failure would print the row as raw bytes.
void PrintTo(const FrameRow& row, std::ostream* os) { *os << row.name; }

// 40 USDC at 0.010944511327569224 SOL each, 11212.121212 of a memecoin at 2.7e-7.
constexpr double kUsdcBuySol = 40.0 * 0.010944511327569224;
// About 0.003027 SOL. The expected value is kept as a product, so the table shows the amount and
// the quote's price it comes from.
constexpr double kMemecoinSellSol = 11212.121212 * 2.7e-7;

// The handwritten rows pin the choice of kind. An action wins over a txType, so "transfer" with
// "sell" reads as "sell". The text keeps its case and its spaces: "BUY" is still a trade, while
// "create " with a trailing space is not taken as a creation. An event of "create" gives a
// creation record, but an event of "buy" is left unread. Extension names must match in letter
// case, entries that are not strings are passed over, and an object is searched by its keys.
std::vector<FrameRow> frame_rows() {
  // Where a frame has no price, it is worked out from reserves. The curve comes first: 30 / 1e9 =
  // 3e-8, although pool reserves are present too. With 0 curve tokens the pool is used: 85 / 2e8 =
  // 4.25e-7. With no token reserve at all the price stays 0, so nothing is divided by zero. A
  // trade without a market cap gets price times 1e9, hence 30 and 425, whereas the creation in
  // documented_event_create keeps 0.
  return {
      {"composed_create", composed(1), "create", "6LN5y3GBk6Luc4ic288ggod3aTCr5B7C2ksyath4qEjD", 0.0,
       3.082479030754893e-8, 30.824790307548927, true, "", true},
      {"composed_buy", composed(2), "buy", "fYjdi2T7eq81Ycums5v9PhpiPaPvA5eiiasVMMjYR4zC", 0.42, 3.165226467847158e-8,
       31.65226467847158, false, "", true},
      {"composed_bundled_buy", composed(3), "buy", "Nn5ET8EJ7Jpvfz5kYpPHouQkHKwE4m8qGMhP5xc1unuS", 0.85,
       3.3360450450450454e-8, 33.36045045045045, false, "", true},
      {"composed_sell", composed(4), "sell", "6LN5y3GBk6Luc4ic288ggod3aTCr5B7C2ksyath4qEjD", 0.297518145,
       3.275744261731604e-8, 32.75744261731604, false, "", true},
      {"composed_mayhem_create", composed(5), "create", "enDKhxYR8Nnh9aDneJxCm5w1KCQ6sEqErPwMXNrjE2U3", 0.0,
       2.8333022677850262e-8, 28.333022677850263, true, "", true},
      {"composed_usdc_create_in_sol", composed(6), "create", "Qze7p85NWGQ2mWNwQxbziCugMviKgR87b2gSeS65EDDY", 0.0,
       3.329152113780659e-8, 33.29152113780659, true, "", true},
      {"composed_usdc_buy_in_sol", composed(7), "buy", "nqSRBRcNAGpqxFPvMmQopSq7tTKPLN2nE5aDkfrrKQDn", kUsdcBuySol,
       3.4187890366612767e-8, 34.18789036661276, false, "", true},
      {"composed_migrate", composed(8), "migrate", "39azUYFWPz3VHgKCf3VChUwbpURdCHRxjWVowf5jUJjg", 0.0,
       4.107798939149347e-7, 410.77989391493475, false, "", true},
      {"composed_pool_buy", composed(9), "buy", "b69XPh3oEwkeb51zpToXcMjVY65VSsgoAbHq27bSxdMC", 1.2,
       4.224615908603532e-7, 422.4615908603532, false, "", true},
      {"composed_custom_create_pool", composed(10), "createPool", "tNmLMsifTi5L647txfQWZ3vELgiEKCVeGDm4VszBVgPB", 0.0,
       2e-7, 200.0, false, "", false},
      {"composed_add", composed(11), "add", "tNmLMsifTi5L647txfQWZ3vELgiEKCVeGDm4VszBVgPB", 1.0, 2e-7, 200.0, false, "",
       false},
      {"composed_remove", composed(12), "remove", "tNmLMsifTi5L647txfQWZ3vELgiEKCVeGDm4VszBVgPB", 2.9,
       2.0000000000000018e-7, 200.00000000000017, false, "", false},
      {"composed_memecoin_quoted_custom_pool", composed(13), "sell", "GYK7KqgMrG9Z3U5ZEe7gB5LkMS99X1SBYyYUcxwXsxsK",
       kMemecoinSellSol, 1.2035702479338845e-8, 12.035702479338845, false, "", false},
      {"composed_transfer", composed(14), "transfer", "RYBdJwS9hwz5FPMqnNms7PftYBDdqZ2rs6zex6sm1nSp", 0.0, 0.0, 0.0,
       false, "", false},
      {"composed_other_launchpad", composed(15), "buy", "62TX8RtfbKUrzTJejWMcmSoevKLJdo32P5m7i9Gfkoff", 0.15, 3.968e-8,
       39.68, false, "", false},

      {"published_create", published(1), "create", "3dxmSSoSbLpmyZZTJhGP4w9DUPLCrMyyUNpb6eL8e3Rf", 0.0,
       3.383038210624416e-8, 33.83038210624416, true, "", true},
      {"published_launchpad_create", published(2), "create", "tAg2tgyHmkGTsmq8wBSKsGvUUgoH37cxmCfRUZSXdtB", 0.0,
       3.7941084303598455e-8, 37.94108430359845, true, "", false},
      {"published_meteora_create", published(3), "create", "6Ed7RBZrKVAq2V67CpNUGJXp4Avnz25KjVzJCq7LaLYz", 0.0,
       1.7741917491987863e-6, 1774.1917491987863, true, "", false},
      {"published_curve_buy", published(4), "buy", "4N5vGo5R1cWHb5vktSR5VHhPkt7eHYM8JE7vFE9G9uux", 2.151563012,
       5.322467751829646e-8, 53.22467751829646, false, "", true},
      {"published_pool_buy", published(5), "buy", "52oc72vjNbpUhF7jNE1pPAvc17JwBTyxybFp3u7PvetG", 0.33830352,
       1.0546118585741353e-6, 1054.6034417168921, false, "", true},
      {"published_custom_pool_sell", published(6), "sell", "GJFEs6vbiWF42Sm4ZirZwSzyH5g2NkhetasBfq56rYR8", 0.590348816,
       4.988137021491824e-7, 498.81347768301646, false, "", false},
      // Quoted in USDC with no SOL worth: none of its figures is SOL.
      {"published_usdc_pool_sell", published(7), "sell", "MfDuWeqSHEqTFVYZ7LoexgAK9dxk7cy4DFJWjWMGVWa", 0.0, 0.0, 0.0,
       false, "dangerous extension detected: transferHook", false},
      {"published_cpmm_sell", published(8), "sell", "91WuBL56WNkLeXiFPQ1B1zDrHYNWo3KiC8Gp3FeJVCay", 0.200875025,
       1.4117078179435069e-6, 1411.489916606684, false, "", false},
      {"published_memecoin_quoted_sell", published(9), "sell", "3nMNd89AxwHUa1AFvQGqohRkxFEQsTsgiEyEyqXFHyyH", 0.0, 0.0,
       0.0, false, "mintAuthority is not None", false},
      // Its "vSolInBondingCurve" is in USD1.
      {"published_usd1_launchpad_buy", published(10), "buy", "HKHMrsfW9rDc1KrT1gU4AmC5A2hvVqwRMujN5eegMLX8", 0.0, 0.0,
       0.0, false, "", false},
      {"published_meteora_buy", published(11), "buy", "13NZSDSMRvP75Y97UnDxD12LCTDtaXsmbyABSqyz8yDP", 0.26,
       8.756358166765358e-8, 87.56358166765358, false, "", false},
      {"published_migrate", published(14), "migrate", "EbpZp7vbpGXH4J22dJQAnLVoqTH688rQeJuaPWvF2sbz", 0.0,
       4.1077989391010155e-7, 410.7798906238624, false, "", true},
      {"published_meteora_migrate", published(15), "migrate", "CQdrEsYAxRqkwmpycuTwnMKggr3cr9fqY8Qma4J9TudY", 0.0,
       4.992367021172813e-7, 499.2367021172813, false, "", false},
      {"published_create_pool", published(17), "createPool", "JBHqRGJ9rVGzHg3DqzbFkh235kjvEiEMhBMQsU4fiAon", 0.0, 2e-7,
       200.0000002, false, "", false},
      {"published_create_pool_with_authorities", published(18), "createPool",
       "B2pbyEKzER21sJuKzTsAN6Ve2u6iaQ4fyS56Gf3zfRDL", 0.0, 5.555555555555556e-9, 5.555555555555556, false,
       "mintAuthority is not None", false},

      {"documented_upper_case_buy",
       R"({"txType":"BUY","mint":"M1","tokenAmount":1000,"solAmount":0.05,"price":0.00000005,"timestamp":1700000000})",
       "BUY", "unknown", 0.05, 5e-8, 50.0, false, "", true},
      {"documented_event_create",
       R"({"event":"create","mint":"M2","traderPublicKey":"Dev2","initialBuy":5,"price":3e-8,"timestamp":1797261600})",
       "create", "Dev2", 0.0, 3e-8, 0.0, true, "", true},
      {"documented_event_buy_is_no_trade", R"({"event":"buy","mint":"M3","solAmount":1})", "buy", "unknown", 1.0, 0.0,
       0.0, false, "", false},
      {"documented_extension_array", R"({"txType":"create","tokenExtensions":["metadataPointer",5,"transferHook"]})",
       "create", "unknown", 0.0, 0.0, 0.0, false, "dangerous extension detected: transferHook", true},
      {"documented_extension_letter_case", R"({"txType":"create","tokenExtensions":["TransferHook",null]})", "create",
       "unknown", 0.0, 0.0, 0.0, false, "", true},
      {"extension_object", R"({"action":"create","tokenExtensions":{"metadataPointer":{},"permanentDelegate":{}}})",
       "create", "unknown", 0.0, 0.0, 0.0, false, "dangerous extension detected: permanentDelegate", true},
      {"documented_create_with_trailing_space", R"({"txType":"create ","mint":"M4"})", "create ", "unknown", 0.0, 0.0,
       0.0, false, "", false},
      {"documented_no_kind", R"({"mint":"M5","solAmount":1})", "", "unknown", 1.0, 0.0, 0.0, false, "", true},
      {"action_before_tx_type", R"({"txType":"transfer","action":"sell","quoteAmount":0.5})", "sell", "unknown", 0.5,
       0.0, 0.0, false, "", true},
      {"signer_before_trader", R"({"action":"buy","txSigner":"Relayer","traderPublicKey":"Trader"})", "buy", "Relayer",
       0.0, 0.0, 0.0, false, "", true},
      {"price_from_the_curve",
       R"({"action":"buy","quoteMint":"So11111111111111111111111111111111111111112","vQuoteInBondingCurve":30,"vTokensInBondingCurve":1e9,"quoteInPool":85,"tokensInPool":2e8})",
       "buy", "unknown", 0.0, 3e-8, 30.0, false, "", true},
      {"price_from_the_pool", R"({"txType":"buy","solInPool":85,"tokensInPool":2e8,"vTokensInBondingCurve":0})", "buy",
       "unknown", 0.0, 4.25e-7, 425.0, false, "", true},
      {"no_price_and_no_reserves", R"({"action":"buy","vQuoteInBondingCurve":30})", "buy", "unknown", 0.0, 0.0, 0.0,
       false, "", true},
      {"service_answer", R"({"message":"Welcome"})", "", "unknown", 0.0, 0.0, 0.0, false, "", false},
  };
}

// Each row becomes a test of its own with a new fixture object, so one failing frame does not hide
// the results of the others.
class ServiceFrames : public ProcessingTest, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(ServiceFrames, ReadAsTheStreamReadsThem) {
  const FrameRow& row = GetParam();
  // Must come before the parse: json::parse throws on empty text, which would hide that the sample
  // line was not found.
  ASSERT_FALSE(row.frame.empty()) << "no such sample line";
  const json frame = json::parse(row.frame);
  // An absent kind and an empty one compare alike here, which is why the table can write "none" as
  // an empty string.
  EXPECT_EQ(message_kind(frame).value_or(""), row.kind);
  // Run on creations, transfers and service answers as well as trades: a frame with fields missing
  // must give a record with defaults, not an error.
  auto trade_record = read_trade_record(frame, kFrameReadNow);
  ASSERT_TRUE(trade_record.ok()) << trade_record.error();
  // A creation's figures are its creation record's when it has one.
  const bool is_creation = equals_ignoring_ascii_case(row.kind, "create");
  // Also called for frames that are no creation, where it must not fail either; whether it then
  // yields a record is not checked.
  auto creation_record = read_creation_record(frame, kFrameReadNow);
  ASSERT_TRUE(creation_record.ok()) << creation_record.error();
  // Success and presence are separate: the reader can succeed and still hold no record, as for a
  // creation without a mint.
  const bool has_creation_row = is_creation && creation_record->has_value();
  EXPECT_EQ(has_creation_row, row.creation_row);
  // The first star opens the result, the second the optional inside it, so has_creation_row must
  // be true before this is evaluated. Both results live until the end of the test, as the
  // reference needs.
  const database::RawTransaction& record = has_creation_row ? **creation_record : *trade_record;
  EXPECT_EQ(record.trader_public_key, row.wallet);
  // EXPECT_DOUBLE_EQ allows a distance of four representable values, so the table has to give its
  // figures to nearly full double precision.
  EXPECT_DOUBLE_EQ(record.sol_amount, row.sol);
  EXPECT_DOUBLE_EQ(record.price, row.price);
  EXPECT_DOUBLE_EQ(record.market_cap_sol, row.market_cap);
  // Screened on the parsed frame whatever its venue, so rows that process() leaves unread can
  // still expect a rejection.
  const auto rejection = security_rejection(frame);
  if (row.rejection.empty()) {
    EXPECT_EQ(rejection, std::nullopt);
  } else {
    // A missing rejection turns into an empty string and fails the match with a readable message.
    // Only a part of the text is required, so the screen may add detail around it.
    EXPECT_THAT(rejection.value_or(""), ::testing::HasSubstr(row.rejection));
  }
  (void)process(row.frame);
  // The status of process() is dropped above because the row is judged by the counter alone. This
  // works since one test feeds one frame: a second would blur which of them was left unread.
  EXPECT_EQ(services_.statistics->left_unread() == 0, row.kept);
}

// The rows are built while gtest registers the tests, before a test body runs. The row's name
// becomes the last part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Samples, ServiceFrames, ::testing::ValuesIn(frame_rows()),
                         [](const ::testing::TestParamInfo<FrameRow>& info) { return info.param.name; });

class ServiceFramesLeftOut : public ProcessingTest {};

// Three frames raise the counter three times but leave two log lines, because the telling is done
// once per quote mint, not per frame or per traded mint.
TEST_F(ServiceFramesLeftOut, AQuoteWithoutItsSolWorthIsCountedAndToldOncePerMint) {
  quorvel::testing::LogCapture log;
  // The same mint is written into the frames below; the two strings must stay equal.
  admit("PumpUsdc1111111111111111111111111111111pump");
  // The base frame is the published USDC pool sale, which the table expects to have no SOL
  // figures. Its kind stays a sale, whatever the variable is called.
  const json buy = json::parse(published(7));
  json curve_buy = buy;
  // Without this the frame could be dropped for its venue, and the missing SOL price would not be
  // what is counted.
  curve_buy["pool"] = "pump";
  curve_buy["mint"] = "PumpUsdc1111111111111111111111111111111pump";
  // The published frame carries transferHook, which the screen rejects. Removing the extensions
  // leaves the quote as the reason the frame is left out.
  curve_buy.erase("tokenExtensions");
  json usd1 = curve_buy;
  // Differs from curve_buy in the quote mint alone, so a second log line can come only from that.
  usd1["quoteMint"] = "USD1ttGY1N17NEEHLmELoaybftRBUSErhqYiQzvEmuB";
  for (const json& frame : {curve_buy, curve_buy, usd1}) EXPECT_TRUE(process(frame.dump()).ok());
  EXPECT_EQ(services_.statistics->unpriced_quotes.load(), 3u);
  EXPECT_THAT(backend_->inserted(), ::testing::IsEmpty());
  EXPECT_EQ(log.count("Frames quoted in EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v carry no SOL price"), 1u);
  EXPECT_EQ(log.count("Frames quoted in USD1ttGY1N17NEEHLmELoaybftRBUSErhqYiQzvEmuB carry no SOL price"), 1u);
}

// A warning is held back when the same text was already told, while the counter still goes up:
// "Welcome" twice and one error make a count of 3 and two log lines.
TEST_F(ServiceFramesLeftOut, TheServicesOwnAnswersAreWarnedOfOnceEachAndNotStored) {
  quorvel::testing::LogCapture log;
  for (const char* answer : {R"({"message":"Welcome"})", R"({"message":"Welcome"})", R"({"error":"rate limited"})"}) {
    // An error reported by the service is still a frame handled well, so the status is OK.
    EXPECT_TRUE(process(answer).ok());
  }
  EXPECT_EQ(services_.statistics->service_answers.load(), 3u);
  EXPECT_EQ(log.count(R"(Token stream service answered: {"message":"Welcome"})"), 1u);
  EXPECT_EQ(log.count(R"(Token stream service answered: {"error":"rate limited"})"), 1u);
  EXPECT_THAT(backend_->inserted(), ::testing::IsEmpty());
}

// Covers frames dropped by kind or by venue, and the point up to which their text must be valid
// JSON.
TEST_F(ServiceFramesLeftOut, TransfersAndOtherVenuesTouchNothing) {
  for (const std::string& frame : {composed(14), composed(15), composed(13), published(6), composed(11)}) {
    EXPECT_TRUE(process(frame).ok());
  }
  // Dropped once the kind or the venue is read: what follows is not looked at.
  EXPECT_TRUE(process(R"({"signature":"s","action":"transfer","transfers":[{"from":)").ok());
  // The text breaks off after "price":, so a full parse would fail. An OK status shows that the
  // venue had already settled the matter.
  EXPECT_TRUE(process(R"({"action":"buy","pool":"meteora-dlmm","price":)").ok());
  // Before a verdict, text that is no JSON is refused as such.
  EXPECT_THAT(process(R"({"action":"buy","mint":)").error(), ::testing::StartsWith("Failed to parse JSON: "));
  // A txType alone cannot settle the kind, since an action after it would win. Reading therefore
  // goes on to the end and meets the trailing text.
  EXPECT_THAT(process(R"({"txType":"transfer"} trailing)").error(), ::testing::StartsWith("Failed to parse JSON: "));
  // Seven frames were dropped. Two transfers and the "add" make 3 unused events; two buys and two
  // sells elsewhere make 4 other venues. The two refused texts are in neither count.
  EXPECT_EQ(services_.statistics->unused_events.load(), 3u);
  EXPECT_EQ(services_.statistics->other_venues.load(), 4u);
  // A dropped frame must not cost a metadata read, a stored row or a gate start.
  EXPECT_EQ(backend_->metadata_reads(), 0u);
  EXPECT_THAT(backend_->inserted(), ::testing::IsEmpty());
  EXPECT_THAT(backend_->gate_starts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quorvel::stream
