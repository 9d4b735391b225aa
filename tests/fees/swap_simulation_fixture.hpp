/*
 * Prepares a swap simulation that runs entirely against fakes. Set-up points the swap URL at the
 * API fake, names the simulation user and installs a default build answer and a default simulation
 * answer. A test then adds a quote and the token's decimals, and replaces a default where it needs
 * another outcome.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "fees/dynamic_fees_fixture.hpp"
#include "swap/swap_api_fixture.hpp"

namespace quorvel::swap::test {

inline nlohmann::json quote_answer(std::string_view input, std::string_view output, std::string_view in_amount,
                                   std::string_view out_amount, std::string_view impact) {
  return {{"inputMint", input},
          {"inAmount", in_amount},
          {"outputMint", output},
          {"outAmount", out_amount},
          {"otherAmountThreshold", "1"},
          {"swapMode", "ExactIn"},
          {"slippageBps", 300},
          {"platformFee", nullptr},
          {"priceImpactPct", impact},
          {"routePlan", nlohmann::json::array()},
          {"contextSlot", 9},
          {"timeTaken", 0.002}};
}

// Swap simulations against the swap API fake and the fake RPC provider:
// every swap builds one transaction for the simulation user, whose
// simulation costs 15000 lamports, 10000 of them priority.
class SwapSimulationFixture : public fees::DynamicFeesTest {
 protected:
  // The base set-up runs first and the settings and answers are laid over it. Calling this again
  // in the middle of a test puts the defaults back.
  void SetUp() override {
    DynamicFeesTest::SetUp();
    set(std::string(config::kSwapV1UrlSetting).c_str(), api_.swap_v1_url());
    set(std::string(config::kSimulationUserPublicKeySetting).c_str(), solana::to_base58(user_));
    answer_swap(nlohmann::json::object());
    provider_.answer("simulateTransaction", fakes::RpcAnswer::result({{"value", simulation_}}));
  }
  void TearDown() override {
    config::EnvStore::remove(config::kSwapV1UrlSetting);
    config::EnvStore::remove(config::kSimulationUserPublicKeySetting);
    DynamicFeesTest::TearDown();
  }

  // The given fields are merged over the default answer, so a test can add a key or replace
  // swapTransaction itself.
  void answer_swap(const nlohmann::json& fields) {
    nlohmann::json swap{{"swapTransaction", transaction_}, {"lastValidBlockHeight", 100}};
    swap.update(fields);
    api_.answer(Route::Swap, fakes::FakeResponse::json(swap));
  }
  void answer_decimals(std::uint8_t decimals) {
    provider_.answer("getTokenSupply", fakes::RpcAnswer::result({{"value", {{"decimals", decimals}}}}));
  }

  // A mint no test has looked up: the decimals cache lives for the process.
  static std::string fresh_mint() {
    // Static, so the counter runs on across tests and repeated set-ups. The byte repeats only
    // after 256 calls.
    static std::uint8_t next = 0x50;
    return swap::test::mint_address(next++);
  }

  fakes::SwapApi api_;
  // Must stay declared before transaction_, whose initialiser reads it.
  const solana::Pubkey user_ = swap::test::filled_key(0x2A);
  const std::string transaction_ = fakes::SwapApi::unsigned_transaction(user_, 2);
  // 15000 less 10000 leaves 5000 lamports of network fee. The number among the logs checks that
  // entries which are not text are dropped.
  const nlohmann::json simulation_ = {{"err", nullptr},
                                      {"fee", 15000},
                                      {"prioritizationFee", 10000},
                                      {"logs", {"Program A invoke [1]", 7, "Program A success"}},
                                      {"unitsConsumed", 1234}};
};

}  // namespace quorvel::swap::test
