#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>

#include "config/env_store.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "fees/dynamic_fee_records.hpp"
#include "fees/dynamic_fees.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"

namespace quorvel::fees {

// The fee lookups against the fake provider, which stands for both the RPC
// endpoint (HELIUS_RPC_URL, with key "K1") and Helius' mainnet base, on the
// manual clock. The statistics and the cache are process-wide and never
// cleared: each test of these suites runs in a process of its own.
class DynamicFeesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set("HELIUS_MAINNET_URL", provider_.url(""));
    set("HELIUS_RPC_DOMAIN", "127.0.0.1");
    set("HELIUS_RPC_URL", provider_.url("/?api-key=K1"));
  }
  void TearDown() override {
    for (const char* name : {"HELIUS_MAINNET_URL", "HELIUS_RPC_DOMAIN", "HELIUS_RPC_URL"}) config::EnvStore::remove(name);
  }

  static void set(const char* name, const std::string& value) { ASSERT_TRUE(config::EnvStore::set(name, value).ok()); }
  // HELIUS_RPC_URL as given; none unsets it.
  static void use_rpc_url(const std::optional<std::string>& url) {
    if (url) {
      set("HELIUS_RPC_URL", *url);
    } else {
      config::EnvStore::remove("HELIUS_RPC_URL");
    }
  }

  // `fee` is `expected`, or (none expected) an error that begins with
  // `error`; an error never names the key.
  static void expect_fee(const runtime::Result<double>& fee, std::optional<double> expected, std::string_view error) {
    if (expected) {
      ASSERT_TRUE(fee.ok()) << fee.error();
      EXPECT_DOUBLE_EQ(*fee, *expected);
      return;
    }
    ASSERT_FALSE(fee.ok());
    EXPECT_THAT(fee.error(), ::testing::StartsWith(error));
    EXPECT_FALSE(fee.error().empty());
    EXPECT_EQ(fee.error().find("K1"), std::string::npos);
  }

  static runtime::Result<double> priority_fee() { return runtime::block_on(DynamicFeeCalculator().get_priority_fee()); }
  static runtime::Result<double> network_fee(solana::Bytes message = {1, 2, 3}) {
    return runtime::block_on(DynamicFeeCalculator().get_network_fee(std::move(message)));
  }

  // The messages of the captured lines of `target`, the fee lookups by default.
  static std::vector<std::string> messages(const quorvel::testing::LogCapture& log,
                                           std::string_view target = "quorvel_v2_lib::trading::dynamic_fees") {
    return log.messages(target);
  }

  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  fakes::JsonRpcProvider provider_;
};

}  // namespace quorvel::fees
