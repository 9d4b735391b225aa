// The wait for a sell to be finalized, on a set clock against the RPC
// provider fake.
#include "swap/jupiter_ultra/finalization_wait.hpp"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "helius_rpc_fixture.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// Wraps one entry the way the RPC answers a query for one signature. A null entry stands for a
// signature the node does not know.
RpcAnswer status_entry(const json& entry) { return RpcAnswer::result({{"context", {{"slot", 9}}}, {"value", json::array({entry})}}); }
// A null `err` means the transaction succeeded so far; the level only tells how deeply it is
// confirmed.
RpcAnswer status(const char* level, const json& err = nullptr) {
  return status_entry(json{{"confirmationStatus", level}, {"err", err}, {"slot", 9}});
}

class FinalizationWaitTest : public test::HeliusRpcTest {
 protected:
  // Each time the wait sleeps, the set clock moves on three seconds, so a minute's wait takes no
  // real minute.
  std::pair<runtime::Status, std::vector<std::string>> wait(std::uint64_t max_wait_secs) {
    return printed_on_clock(wait_for_finalized_transaction(client(), "SellSig", max_wait_secs), 3s);
  }
};

TEST_F(FinalizationWaitTest, AsksEveryThreeSecondsUntilFinalized) {
  // One answer per attempt: a dropped connection, a body that is not JSON, an empty list, an
  // unknown signature, an entry without a level, and then the three levels in order. None of the
  // first seven may end the wait.
  rpc_->answer_in_turn("getSignatureStatuses",
                       {RpcAnswer::dropped(), RpcAnswer::raw("busy"), RpcAnswer::result({{"value", json::array()}}),
                        status_entry(nullptr), status_entry(json{{"err", nullptr}}), status("processed"), status("confirmed"),
                        status("finalized")});
  const auto [outcome, lines] = wait(60);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // Guards `lines.begin() + 3` below, which would run past the end of a shorter list.
  ASSERT_GE(lines.size(), 3u);
  // Attempts 4 to 8. Attempt 5 prints nothing, as its entry has no level to show. Of the first
  // three attempts just one left a line, checked below as `lines[2]`.
  EXPECT_THAT(std::vector(lines.begin() + 3, lines.end()),
              ElementsAre("   ⏳ Attempt 4 - Transaction not yet visible on blockchain",
                          "   📊 Attempt 6 - Status: processed", "   📊 Attempt 7 - Status: confirmed",
                          "   ⏳ Transaction CONFIRMED (waiting for finalized...)", "   📊 Attempt 8 - Status: finalized",
                          "   ✅ Transaction FINALIZED! Safe to close ATA now."));
  EXPECT_EQ(lines[0], "⏳ [TX-CONFIRMATION] Waiting for transaction to be finalized...");
  EXPECT_EQ(lines[1], "   Signature: SellSig");
  EXPECT_THAT(lines[2], ::testing::StartsWith("   ⚠️ Failed to check transaction status: "));
  const auto calls = rpc_->calls("getSignatureStatuses");
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].params, json::parse(R"([["SellSig"],{"searchTransactionHistory":true}])"));
}

TEST_F(FinalizationWaitTest, GivesUpAfterTheLimitWithAboutTwentyAttemptsInSixtySeconds) {
  struct Case {
    std::uint64_t max_wait_secs;
    std::size_t attempts;
  };
  // Asked at 0, 3, 6 and so on up to 60 seconds, which makes 60 / 3 + 1 = 21 attempts. A limit of
  // zero still asks once before giving up.
  for (const Case c : {Case{60, 21}, Case{0, 1}}) {
    // A new fake starts with no recorded calls, so each round counts its own. It also has its own
    // address, so the settings must be written again after it.
    rpc_.emplace();
    write_settings("HELIUS_RPC_URL=" + rpc_->url() + "\n");
    rpc_->answer("getSignatureStatuses", status_entry(nullptr));
    const auto [outcome, lines] = wait(c.max_wait_secs);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(),
              "Timeout after " + std::to_string(c.max_wait_secs) + " seconds - transaction not finalized");
    EXPECT_EQ(rpc_->calls("getSignatureStatuses").size(), c.attempts);
  }
}

// An `err` in the entry outranks its level: even a finalized transaction is a failure when it
// carries one. The first answer settles it, so there is one call, and the error is given as
// compact JSON.
TEST_F(FinalizationWaitTest, AFailedTransactionEndsTheWaitAtOnce) {
  const json err = {{"InstructionError", {0, {{"Custom", 6001}}}}};
  for (const char* level : {"confirmed", "finalized"}) {
    SCOPED_TRACE(level);
    rpc_.emplace();
    write_settings("HELIUS_RPC_URL=" + rpc_->url() + "\n");
    rpc_->answer("getSignatureStatuses", status(level, err));
    const auto [outcome, lines] = wait(60);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), R"(Transaction failed: {"InstructionError":[0,{"Custom":6001}]})");
    EXPECT_EQ(rpc_->calls("getSignatureStatuses").size(), 1u);
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("   ✅ Transaction FINALIZED! Safe to close ATA now.")));
  }
}

TEST_F(FinalizationWaitTest, NoAddressAsksNothing) {
  // Replaces the settings from SetUp, so HELIUS_RPC_URL is gone. The address under the other name
  // points at the running fake, which proves that it is not used as a substitute.
  write_settings("SOLANA_RPC_URL=" + rpc_->url() + "\n");
  const auto [outcome, lines] = wait(60);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "HELIUS_RPC_URL not configured");
  EXPECT_THAT(rpc_->calls(), IsEmpty());
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
