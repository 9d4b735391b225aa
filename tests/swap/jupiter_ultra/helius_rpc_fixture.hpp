#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "swap/swap_api_fixture.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::swap::test {

// The RPC provider fake as HELIUS_RPC_URL in settings.conf, on a set clock.
// The wallet cache is emptied around each test.
class HeliusRpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wallet::lock_wallet_keys();
    write_settings("HELIUS_RPC_URL=" + rpc_->url("/?api-key=SECRETKEY") + "\n");
  }
  void TearDown() override {
    wallet::lock_wallet_keys();
    write_settings("");
  }

  static void write_settings(const std::string& content) {
    const runtime::Status written = config::replace_file(config::get_config_dir().value() / "settings.conf", content);
    ASSERT_TRUE(written.ok()) << written.error();
  }

  static jupiter_ultra::UltraHttpClient client() { return {net::HttpClient(), "http://127.0.0.1:1/ultra/v1"}; }

  // Runs the task to its end, with what it printed.
  template <class T>
  std::pair<T, std::vector<std::string>> printed(runtime::Task<T> task) {
    ::testing::internal::CaptureStdout();
    T out = runtime::block_on(std::move(task));
    return {std::move(out), testing::lines_of(::testing::internal::GetCapturedStdout())};
  }

  // As printed, moving the clock on by `step` whenever the task sleeps.
  template <class T>
  std::pair<T, std::vector<std::string>> printed_on_clock(runtime::Task<T> task, runtime::Clock::duration step) {
    ::testing::internal::CaptureStdout();
    auto handle = runtime::spawn(std::move(task));
    while (!handle.is_finished()) {
      if (clock_.wait_for_sleepers(1, std::chrono::milliseconds(50))) clock_.advance(step);
    }
    runtime::Result<T> out = runtime::block_on(handle.join());
    std::vector<std::string> lines = testing::lines_of(::testing::internal::GetCapturedStdout());
    return {std::move(out).value(), std::move(lines)};
  }

  runtime::ManualClock clock_;
  std::optional<fakes::JsonRpcProvider> rpc_{std::in_place};
  runtime::ScopedRuntime runtime_;
};

}  // namespace quorvel::swap::test
