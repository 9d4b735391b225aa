/*
 * Sends NTP queries to a fake server under a fixed wall clock and compares either the time in
 * milliseconds or the exact error text. The fake is told how to answer before each query starts,
 * and the received time is judged against the wall clock. The last test runs the query on a second
 * thread and moves a manual clock while it waits, which makes the measured latency exact.
 */
#include "upkeep/time_sync/ntp_query.hpp"

#include <thread>

#include <gmock/gmock.h>

#include "fakes/ntp_server.hpp"
#include "runtime/clock.hpp"
#include "support/text_lines.hpp"

namespace quorvel::upkeep::time_sync {
namespace {

using namespace std::chrono_literals;
using fakes::NtpAnswer;
using ::testing::ElementsAre;

constexpr std::int64_t kQueryNowMs = 1'700'000'000'000;
// NTP counts seconds from 1900, which is 2,208,988,800 seconds before the Unix epoch:
// 1,700,000,000 + 2,208,988,800 = 3,908,988,800, the same instant as kQueryNowMs.
constexpr std::uint32_t kNowSince1900 = 3'908'988'800U;
// For answers that never come.
constexpr auto kShortWait = 300ms;

class NtpQueryTest : public ::testing::Test {
 protected:
  // The difference of 1700000000000ms in the ZeroStamp error is measured from this reading, so
  // changing it changes that text too.
  runtime::ManualWallClock wall_{kQueryNowMs};
  fakes::NtpServer server_;
};

TEST_F(NtpQueryTest, OnlyAWellFormedAnswerToThisRequestCounts) {
  struct Case {
    NtpAnswer answer;
    runtime::Result<std::int64_t> expected;
  };
  const Case cases[] = {
      {NtpAnswer::Good, kQueryNowMs},
      // The kernel drops the other port's datagram: the server's own answer counts.
      {NtpAnswer::FromOtherPort, kQueryNowMs},
      {NtpAnswer::Short, runtime::Result<std::int64_t>::failure("Invalid NTP response size: 47")},
      {NtpAnswer::ZeroStamp, runtime::Result<std::int64_t>::failure("NTP timestamp seems invalid: 0 (diff: 1700000000000ms)")},
      {NtpAnswer::Unsynchronised, runtime::Result<std::int64_t>::failure("Invalid NTP response: stratum 0")},
      // An answer to another request is passed over until the wait ends.
      {NtpAnswer::WrongOriginate,
       runtime::Result<std::int64_t>::failure("Failed to receive NTP response: Resource temporarily unavailable")},
      {NtpAnswer::Silent, runtime::Result<std::int64_t>::failure("Failed to receive NTP response: Resource temporarily unavailable")},
  };
  for (const Case& c : cases) {
    server_.answer(c.answer);
    // Cases that succeed get 30 seconds, so a slow machine does not fail them. Silent and
    // WrongOriginate use up their whole wait, hence the short one.
    const auto wait = c.expected.ok() ? 30'000ms : kShortWait;
    const runtime::Result<std::int64_t> got = query_ntp_server(server_.address(), wait);
    ASSERT_EQ(got.ok(), c.expected.ok()) << static_cast<int>(c.answer) << ": " << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got.error(), c.expected.error());
    }
  }
}

TEST_F(NtpQueryTest, TheFractionIsDroppedAndTheSecondsCountFrom1900) {
  server_.transmit_seconds(kNowSince1900 + 45);
  const runtime::Result<std::int64_t> got = query_ntp_server(server_.address(), 30'000ms);
  ASSERT_TRUE(got.ok()) << got.error();
  // 45 seconds past the reference become 45,000 ms; a fraction sent along would show up here as
  // extra milliseconds.
  EXPECT_EQ(*got, kQueryNowMs + 45'000);
}

TEST_F(NtpQueryTest, UnreachableServersFailWithTheirCause) {
  struct Case {
    std::string server;
    std::string error;
  };
  const Case cases[] = {
      {"no-port", "Failed to resolve no-port: invalid socket address"},
      {"127.0.0.1:9", "Failed to receive NTP response: Connection refused"},
  };
  for (const Case& c : cases) {
    const runtime::Result<std::int64_t> got = query_ntp_server(c.server, 30'000ms);
    ASSERT_FALSE(got.ok()) << c.server;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST_F(NtpQueryTest, ASlowAnswerIsStillUsedAfterItsLine) {
  runtime::ManualClock clock;
  server_.answer(NtpAnswer::Held);
  runtime::Result<std::int64_t> got = runtime::Result<std::int64_t>::failure("not run");
  ::testing::internal::CaptureStdout();
  std::thread query([&] { got = query_ntp_server(server_.address(), 30'000ms); });
  // The request has to reach the server before the clock moves, so that the 1500ms fall between
  // sending and answering.
  ASSERT_TRUE(server_.wait_for_requests(1));
  clock.advance(1500ms);
  server_.release();
  // The join comes before got and the output are read, because the query thread writes both
  // without a lock.
  query.join();
  const auto printed = testing::lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, kQueryNowMs);
  EXPECT_THAT(printed, ElementsAre("⚠️  High NTP latency: 1500ms"));
}

}  // namespace
}  // namespace quorvel::upkeep::time_sync
