#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/json_rpc_provider.hpp"
#include "fakes/swap_api.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "sell_engine_fixture.hpp"
#include "solana/keypair.hpp"
#include "solana/pubkey.hpp"

namespace quorvel::trading::testing {

inline constexpr const char* kExplorer = "https://explorer.test";

// A close the pool refused with `text`, and whether the retry rule leaves it
// to the next tick (the pool's worker did not answer) instead of failing.
struct CloseRefusal {
  const char* text;
  bool retried;
};
// The three texts of a worker that did not answer, and a time-out.
const std::vector<CloseRefusal>& close_refusals();

// A sell engine's sales against the fakes: the swap API (quote, swap, Ultra
// order and execute) and one RPC provider for the fee simulation, the
// finalisation wait, the token-account close and the balance. The wallet is
// unlocked and the App holds the pool. Sell simulations fail (the quote
// answers 500) unless a test scripts them; the account close finds no
// account unless a test says otherwise.
class SaleTest : public SellEngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A real trade of 1.5 SOL at `buy_price` holding `tokens` on the real mint.
  void insert_real_trade(const std::string& id, double buy_price, double tokens,
                         const quorvel::testing::Columns& columns = {});
  void cache_real_price(double price);
  void unlock_wallet();

  // One whole tick, strategy check included, with what it printed; the
  // clock moves on past each named wait the tick parks in.
  runtime::Status heartbeat(const std::string& trade_id);
  // The same, as one of the ticks of `run`.
  runtime::Status heartbeat(const std::string& trade_id, SellEngineRun& run);
  // A tick started; finish_heartbeat() drives it to its end.
  runtime::JoinHandle<runtime::Status> start_heartbeat(const std::string& trade_id, SellEngineRun& run);
  runtime::Status finish_heartbeat(runtime::JoinHandle<runtime::Status> tick);
  SellEngineRun fresh_run() const;
  // One tick while the database refuses to close any trade with `refusal`.
  runtime::Status heartbeat_refusing_close(const std::string& trade_id, std::string_view refusal);
  // Moves the clock on past each named wait until `task` ends; its result.
  template <class T>
  T drive(runtime::JoinHandle<T> task) {
    UnnamedWait unnamed;
    while (!task.is_finished()) advance_named_wait(unnamed);
    return runtime::block_on(task.join()).value();
  }
  // Names one more wait a sale of this test parks in, beside the balance
  // refresh's delay that every real sale waits.
  void name_wait(runtime::Clock::duration wait) { named_waits_.push_back(wait); }

  // A landed Ultra sale of `input` base units for `output` lamports.
  void answer_sale(const std::string& input, const std::string& output, const std::string& signature = "SellSig1");
  // A sell simulation that succeeds, with two program logs.
  void answer_simulation();
  void answer_token_account(double ui_amount);

  records::TradeRecord stored_trade(const std::string& id);
  std::size_t printed_count(std::string_view needle) const;
  // The index of the first printed line equal to `line`; the line count when none is.
  std::size_t printed_at(std::string_view line) const;

  fakes::SwapApi api_;
  fakes::JsonRpcProvider rpc_;
  std::vector<std::string> printed_;
  const solana::Keypair wallet_ = solana::Keypair::from_seed([] {
    std::array<std::uint8_t, solana::kSeedBytes> seed{};
    seed.fill(0x2a);
    return seed;
  }());
  const std::string owner_ = solana::to_base58(wallet_.public_key());
  const std::string real_mint_ = [] {
    solana::Pubkey key{};
    key.fill(0x21);
    return solana::to_base58(key);
  }();

 private:
  // The earliest wait while it is not a named one, and since when (real
  // time) it has been.
  struct UnnamedWait {
    std::optional<runtime::Clock::duration> ahead;
    std::chrono::steady_clock::time_point since;
  };
  std::string private_key_text() const;
  // Moves the clock past the earliest wait when it is a named one; any
  // other wait (a lock's or a time-out's bound) is left to end by itself,
  // and fails the test when it never does.
  void advance_named_wait(UnnamedWait& unnamed);

  std::vector<runtime::Clock::duration> named_waits_;
};

}  // namespace quorvel::trading::testing
