#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Real swaps through the swap API's Ultra calls, signed with the unlocked
// wallet's key. No key is taken as an argument: both come from the wallet
// cache, and the private key's copy is wiped once the swap is signed.
namespace quorvel::trading {

inline constexpr const char* kUltraProvider = "Jupiter Ultra API v3";
// The refusal of a key sent with a command: a key crossing the bridge can
// end up in logs or page memory.
inline constexpr const char* kKeyArgumentRefused =
    "Private keys are not accepted as command arguments; unlock the wallet";
// The error of a swap that has no signature to show for itself.
inline constexpr const char* kNoTransactionSignature = "No transaction signature";

// Spends `amount_sol` on `mint`. Unless `skip_spread_check`, refuses a token
// whose round-trip spread is above the configured maximum and reports each
// refusal to the buy cooldowns. After a landed swap the wallet balance is
// refreshed. Answers {"details", "provider", "signature", "success"} or the
// error text. `name` and `current_price` are accepted and not used.
runtime::Task<runtime::Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string name,
                                                             double amount_sol, double current_price,
                                                             bool skip_spread_check);

// Prices a buy of `amount_sol` in `mint` as the real buy would go, sending
// nothing to the chain: the same spread check (with the simulation wallet as
// taker, its refusals recorded in the buy cooldowns), a quote at 500 bps,
// the swap built for the simulation wallet and the RPC provider's
// simulation of it, whose failure gives an estimated fee instead. Answers
// {"calculated_values", "helius_simulation", "jupiter_quote", "signature",
// "simulation_mode", "success"}; `current_price` is the effective price
// when the quote yields no tokens. `name` is not used.
runtime::Task<runtime::Result<nlohmann::json>> execute_simulation_buy(std::string mint, std::string symbol, std::string name,
                                                             double amount_sol, double current_price);

// How much of the wallet's tokens a sale asks for.
enum class RealSaleSize {
  UpTo,  // the amount given, or what the wallet holds when that is less
  All,   // the wallet's whole balance of the mint
};

// Sells `amount_tokens` whole tokens of `mint`, or (All) everything the
// wallet holds of it. The wallet's balance of the mint and its decimals are
// read from the chain (HELIUS_RPC_URL) first: a sale never asks for more
// than that balance. When the chain cannot be asked or shows no account of
// the mint, the amount is sold on
// the decimals of the metadata row; without them the sale is refused rather
// than priced on a guess, as it is when the wallet holds none. A sale the
// swap API refuses for want of funds is tried once more on the balance read
// again; refused again, the mint's sales pause (see sale_pause.hpp) and are
// refused meanwhile without a request. Answers the
// buy's object plus "trade_id", or the error text; the balance refresh is
// left to the caller.
runtime::Task<runtime::Result<nlohmann::json>> execute_real_sell_trade(std::string mint, std::string symbol, std::string name,
                                                              double amount_tokens, double current_price,
                                                              std::string trade_id, RealSaleSize size);

}  // namespace quorvel::trading
