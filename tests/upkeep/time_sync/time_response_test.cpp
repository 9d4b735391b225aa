/*
 * Feeds literal response bodies and date texts to the parsers and compares the time in
 * milliseconds or the full error text; no network is involved. The response cases run as tables
 * through one shared checker and cover three stages: rules for known sources, a search by key
 * name, and a search of plain text. The date layouts are tested directly in a table of their own.
 */
#include "upkeep/time_sync/time_response.hpp"

#include <string>

#include <gmock/gmock.h>

namespace quorvel::upkeep::time_sync {
namespace {

// 2023-11-14T22:13:20Z in milliseconds, the instant that the date texts below spell out, so an
// expected value reads as kStamp plus a small difference.
constexpr std::int64_t kStamp = 1'700'000'000'000;
// The source's name stands in the path while the host is a loopback address, so a rule has to be
// found from the URL's text and not from its host part.
constexpr const char* kWorldTime = "https://127.0.0.1:1/worldtimeapi.org/api/timezone/UTC";
constexpr const char* kCdn = "https://127.0.0.1:1/cloudflare.com/api/v1/time";
constexpr const char* kTimeZoneDb = "https://127.0.0.1:1/timezonedb.com/v2.1/get-time-zone?key=k";
constexpr const char* kTimeApi = "https://127.0.0.1:1/timeapi.io/api/Time";
constexpr const char* kJsonTest = "https://127.0.0.1:1/date.jsontest.com/";
constexpr const char* kUnknown = "https://127.0.0.1:1/elsewhere.example/now";

struct Case {
  const char* name;
  std::string body;
  const char* url;
  runtime::Result<std::int64_t> expected;
};

runtime::Result<std::int64_t> fails(std::string text) { return runtime::Result<std::int64_t>::failure(std::move(text)); }

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const runtime::Result<std::int64_t> got = parse_time_response(c.body, c.url);
    // Stops the table at the first case of the wrong kind, because the branches below read the
    // value or the error, whichever the result is expected to hold.
    ASSERT_EQ(got.ok(), c.expected.ok()) << c.name << ": " << (got.ok() ? std::to_string(*got) : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.name;
    }
  }
}

// A rule that finds no usable field passes the body on, but a date text that cannot be parsed ends
// the work, even with a timestamp field beside it. In the last case 9223372036854776 * 1000
// exceeds the signed 64-bit maximum by 193 and wraps to -9223372036854775616; the test pins that
// result.
TEST(ParseTimeResponse, EachKnownSourceHasItsOwnRule) {
  expect_cases({
      {"world time seconds", R"({"unixtime": 1700000000, "datetime": "bad"})", kWorldTime, kStamp},
      {"a fractional unixtime falls to datetime", R"({"unixtime": 1700000000.5, "datetime": "2023-11-14T22:13:21Z"})",
       kWorldTime, kStamp + 1000},
      {"a bad datetime ends the rules", R"({"unixtime": "x", "datetime": "soon", "timestamp": 1})", kWorldTime,
       fails("Failed to parse datetime 'soon' - tried multiple formats")},
      {"cdn milliseconds", R"({"time": 1700000000123})", kCdn, kStamp + 123},
      {"time zone database seconds", R"({"timestamp": 1700000000})", kTimeZoneDb, kStamp},
      {"time api date-time", R"({"dateTime": "2023-11-14T22:13:20.999"})", kTimeApi, kStamp + 999},
      {"json test milliseconds", R"({"milliseconds_since_epoch": 1700000000000})", kJsonTest, kStamp},
      // The rule misses: the key search takes over.
      {"cdn without time", R"({"serverTime": 1700000000})", kCdn, kStamp},
      {"seconds times 1000 wrap", R"({"timestamp": 9223372036854776})", kTimeZoneDb,
       static_cast<std::int64_t>(9223372036854776ULL * 1000ULL)},
  });
}

// Integer fields are tried before date texts, and keys are taken in byte order, so a_time wins
// over b_time although it comes later in the body. A value of the wrong type is skipped and the
// search goes on. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so
// z_epoch is used instead.
TEST(ParseTimeResponse, OtherHostsAreSearchedByKey) {
  expect_cases({
      {"keys compare lower-cased", R"({"Epoch": 1700000000})", kUnknown, kStamp},
      {"13 digits are milliseconds", R"({"server_time": 1700000000123})", kUnknown, kStamp + 123},
      {"the first key in byte order wins", R"({"b_time": 1700000001, "a_time": 1700000000})", kUnknown, kStamp},
      {"a non-integer match is passed over", R"({"a_time": 1.5, "b_unix": 1700000000})", kUnknown, kStamp},
      {"an unsigned beyond 64 bits is no integer", R"({"a_time": 18446744073709551615, "z_epoch": 1700000000})",
       kUnknown, kStamp},
      {"date-time texts after numbers", R"({"currentDateTime": "2023-11-14T22:13:20+00:00", "x": 1})", kUnknown,
       kStamp},
      {"a rejected text is passed over", R"({"a_datetime": "nope", "b_datetime": "2023-11-14T22:13:20Z"})", kUnknown,
       kStamp},
      {"nothing matches", R"({"b": 1, "a": "x"})", kUnknown,
       fails(R"(No timestamp found in JSON response. Available fields: ["a", "b"])")},
      {"a bare number is JSON but no object", "1700000000", kUnknown,
       fails("No timestamp found in JSON response. Available fields: []")},
  });
}

// The digits must form a whole word: the equals sign in now=1700000000 ends the word before them,
// while the underscore in id_1700000000 joins them to it. The length picks the unit, ten digits
// for seconds and thirteen for milliseconds, and eleven digits match neither.
TEST(ParseTimeResponse, PlainTextTakesATenOrThirteenDigitWord) {
  // 15 characters of text and 120 of filler make 135, so the error keeps the text and 85 of the
  // filler. The dots are added to shorter bodies as well.
  const std::string long_body = "no stamp here, " + std::string(120, 'x');
  expect_cases({
      {"ten digits", "now=1700000000 UTC", kUnknown, kStamp},
      {"thirteen digits", "t 1700000000123", kWorldTime, kStamp + 123},
      {"eleven digits", "now=17000000001",
       kUnknown, fails("Could not parse response as JSON or extract timestamp from text. Response: now=17000000001...")},
      {"inside a word", "id_1700000000", kUnknown,
       fails("Could not parse response as JSON or extract timestamp from text. Response: id_1700000000...")},
      {"the body is cut at 100 characters", long_body, kUnknown,
       fails("Could not parse response as JSON or extract timestamp from text. Response: " + long_body.substr(0, 100) +
             "...")},
  });
}

TEST(ParseDatetimeMultiFormat, AcceptsTheZonedAndZonelessLayouts) {
  struct DateCase {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // Offsets are subtracted to reach UTC: 20:43:20.5-01:30 is 22:13:20.5, or kStamp + 500. Digits
  // beyond milliseconds are cut, not rounded, so .9999999 gives 999. A space in place of the T is
  // accepted with Z but not with +0000 or without a zone. 2023 has no 29 February, and hour 24, a
  // dot without digits and a trailing space are refused.
  const DateCase cases[] = {
      {"2023-11-14T22:13:20Z", kStamp},
      {"2023-11-14t22:13:20z", kStamp},
      {"2023-11-14T22:13:20+00:00", kStamp},
      {"2023-11-14T23:13:20+0100", kStamp},
      {"2023-11-14T20:43:20.5-01:30", kStamp + 500},
      {"2023-11-14T22:13:20", kStamp},
      {"2023-11-14T22:13:20.999", kStamp + 999},
      {"2023-11-14T22:13:20.9999999", kStamp + 999},
      {"2023-11-14 22:13:20Z", kStamp},
      {"2023-11-14 22:13:20", std::nullopt},
      {"2023-11-14 22:13:20+0000", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2023-11-14T24:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      {"2023-11-14T22:13:20Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const DateCase& c : cases) {
    const runtime::Result<std::int64_t> got = parse_datetime_multi_format(c.text);
    if (c.expected) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      // Each rejected text, the empty one included, gives the same message with the input quoted
      // unchanged.
      EXPECT_EQ(got.error(), std::string("Failed to parse datetime '") + c.text + "' - tried multiple formats");
    }
  }
}

}  // namespace
}  // namespace quorvel::upkeep::time_sync
