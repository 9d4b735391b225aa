#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "wallet/secret_text.hpp"

namespace quorvel::swap::jupiter_ultra {

// An exchange with the Ultra calls that got as far as an order answer.
// success only when the execute answer's status is "Success", or when the
// chain confirmed a swap whose execute answer was lost.
struct UltraSwapOutcome {
  bool success = false;
  std::optional<std::string> signature;
  std::optional<std::string> error;
  // {"execution", "order"} after a success (execution null when only the
  // chain confirmed it); the order or the execute answer after a failure.
  std::optional<nlohmann::json> details;
  // A swap that landed and failed: the lamports the wallet paid the chain
  // for it, though nothing was swapped (failed_swap_fee.hpp).
  std::optional<std::uint64_t> failed_fee_lamports;
};

// The account that receives a share of every swap, and that share.
struct Referral {
  std::string account;
  std::uint32_t fee_bps = 0;
};

// JUPITER_REFERRAL_ACCOUNT and JUPITER_REFERRAL_FEE_BPS: none while the
// account is blank. An account that is no address, or a fee that is no
// whole number up to 10000, leaves both out with a warning.
std::optional<Referral> configured_referral();

// The signature named by an exchange error (as passed on, whatever was put
// before it) whose signed swap went out and whose outcome the chain could
// not tell: such a swap may still land, so it is neither a success nor a
// failure until the chain settles it. None for any other error.
std::optional<std::string> unsettled_swap_signature(std::string_view error);

// Buys `output_mint` with `lamports` of SOL for `taker`: order, checks of the
// order answer, signing with `private_key` (wiped when the exchange ends),
// execute. What the execute answer tells (execute_outcome.hpp) decides what
// follows: a swap the API never sent is ordered once more at once; one
// reported not landed is looked up on chain once; one whose outcome is
// unknown is followed on chain as a lost answer. One that landed and failed
// carries the fee it cost. Progress lines go to
// standard output. A failed Result is an exchange error: the exchange ended
// before an outcome (HTTP, reading, signing), or the chain could not tell
// whether a swap that went out landed.
runtime::Task<runtime::Result<UltraSwapOutcome>> execute_ultra_buy(const UltraHttpClient& client, std::string output_mint,
                                                          std::uint64_t lamports, std::string taker,
                                                          wallet::SecretText private_key,
                                                          std::optional<Referral> referral);

// Sells `raw_amount` base units of `input_mint` for SOL, closing the emptied
// token account to `taker`; otherwise as the buy.
runtime::Task<runtime::Result<UltraSwapOutcome>> execute_ultra_sell(const UltraHttpClient& client, std::string input_mint,
                                                           std::uint64_t raw_amount, std::string taker,
                                                           wallet::SecretText private_key,
                                                           std::optional<Referral> referral);

}  // namespace quorvel::swap::jupiter_ultra
