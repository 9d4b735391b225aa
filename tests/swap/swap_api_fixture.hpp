#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/swap_api.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "solana/pubkey.hpp"
#include "support/text_lines.hpp"

namespace quorvel::swap::test {

using Route = fakes::SwapApi::Route;

// A key of 32 equal bytes.
inline solana::Pubkey filled_key(std::uint8_t byte) {
  solana::Pubkey key{};
  key.fill(byte);
  return key;
}

// A mint that is a real account address (32 bytes in Base58).
inline std::string mint_address(std::uint8_t byte = 0x11) { return solana::to_base58(filled_key(byte)); }

using quorvel::testing::lines_of;

// The swap API fake on a set clock, and runs that capture what the call
// printed. The clock comes first, so the runtime stops before it.
class SwapApiTest : public ::testing::Test {
 protected:
  template <class T>
  std::pair<T, std::vector<std::string>> printed(runtime::Task<T> task) {
    ::testing::internal::CaptureStdout();
    T out = runtime::block_on(std::move(task));
    return {std::move(out), lines_of(::testing::internal::GetCapturedStdout())};
  }

  runtime::ManualClock clock_;
  fakes::SwapApi api_;
  runtime::ScopedRuntime runtime_;
};

}  // namespace quorvel::swap::test
