/*
 * Turns a getTransaction document into the wallet's own figures. The two swap parses and
 * wallet_token_change start in read_figures, which refuses a failed transaction or one that does
 * not list the wallet, and then take token amounts from entries matched by mint and owner.
 * failed_transaction_fee is the counterpart that accepts just the failed ones. The parses work in
 * floating-point SOL and tokens, wallet_token_change in integer base units. JSON that is absent or
 * of the wrong type reads as null, empty or zero through the small helpers, so each caller decides
 * which gaps are errors. No figures are kept between calls.
 */
#include "swap/real_tx_monitor/transaction_parse.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::swap::real_tx_monitor {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::trading::real_tx_monitor"};

constexpr double kLamportsPerSol = 1e9;
constexpr const char* kRule = "═══════════════════════════════════════════════════════════════";

// Gives a reference into `object` or to one shared null, so calls can be nested down a path and a
// gap at any level ends as null instead of throwing. The reference lives no longer than `object`:
// do not pass a temporary and keep the result.
const json& member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

// Lets callers loop over a value or take its size without a type check. As with member, the
// reference is into `value` or to a shared static.
const json& array_or_empty(const json& value) {
  static const json kEmpty = json::array();
  return value.is_array() ? value : kEmpty;
}

// Accepts integers that are not negative and nothing else: 5000 passes, while 5000.0, "5000" and
// -1 give none.
std::optional<std::uint64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // JSON values built from signed C++ integers land here even when positive. The sign is tested
  // before the conversion, since -1 read as unsigned would become 2^64 - 1.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// Here a missing number and a real 0 look the same. Where the difference matters, as for the fee,
// callers use whole_number itself.
std::uint64_t lamports_or_zero(const json& value) { return whole_number(value).value_or(0); }

// The key of an account entry: text in the plain encodings, {pubkey, ...} in jsonParsed.
std::optional<std::string> account_key(const json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  const json& pubkey = member(entry, "pubkey");
  if (pubkey.is_string()) return pubkey.get<std::string>();
  return std::nullopt;
}

// What both parses read of the transaction, for the wallet.
struct ChainFigures {
  // The first entry of the transaction's signature list; empty when there is none.
  std::string signature;
  // Stays 0 when the document has no integer blockTime.
  std::int64_t block_time = 0;
  std::uint64_t slot = 0;
  // The wallet's balances in SOL, before then after. None when either balance array is too short
  // to hold the wallet's index, which is not the same as a balance of 0.
  std::optional<std::pair<double, double>> sol_before_after;
  // Held as copies, so the figures do not depend on the parsed document staying alive.
  json pre_tokens;
  json post_tokens;
  std::uint64_t fee_lamports = kDefaultNetworkFeeLamports;
};

// The wallet's position in accountKeys is also its position in preBalances and postBalances, so
// the search for the key has to come first. With the wallet at index 2 and preBalances[2] =
// 1500000000, the balance before is 1.5 SOL.
runtime::Result<ChainFigures> read_figures(const json& tx, const std::string& wallet) {
  const json& meta = member(tx, "meta");
  const json& err = member(meta, "err");
  if (!err.is_null()) return runtime::make_error(std::string(kFailedOnChain) + err.dump());
  const json& keys = array_or_empty(member(member(member(tx, "transaction"), "message"), "accountKeys"));
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < keys.size() && !index; ++i) {
    // An entry without a readable key compares as unequal to the wallet and is passed over, still
    // counting towards the index. The loop condition ends the search at the first match.
    if (account_key(keys[i]) == wallet) index = i;
  }
  if (!index) return runtime::make_error("Wallet " + wallet + " is not an account of the transaction");

  ChainFigures figures;
  const json& signatures = member(member(tx, "transaction"), "signatures");
  if (signatures.is_array() && !signatures.empty() && signatures[0].is_string()) {
    figures.signature = signatures[0].get<std::string>();
  }
  const json& block_time = member(tx, "blockTime");
  if (block_time.is_number_integer()) figures.block_time = block_time.get<std::int64_t>();
  figures.slot = lamports_or_zero(member(tx, "slot"));
  const json& pre = array_or_empty(member(meta, "preBalances"));
  const json& post = array_or_empty(member(meta, "postBalances"));
  // The index was found in another array, so it has to be checked against both of these before
  // use.
  if (*index < pre.size() && *index < post.size()) {
    figures.sol_before_after = std::pair{static_cast<double>(lamports_or_zero(pre[*index])) / kLamportsPerSol,
                                         static_cast<double>(lamports_or_zero(post[*index])) / kLamportsPerSol};
  }
  figures.pre_tokens = array_or_empty(member(meta, "preTokenBalances"));
  figures.post_tokens = array_or_empty(member(meta, "postTokenBalances"));
  const json& fee = member(meta, "fee");
  // A fee that is missing or unreadable becomes the default here, whereas failed_transaction_fee
  // treats it as an error.
  figures.fee_lamports = whole_number(fee).value_or(kDefaultNetworkFeeLamports);
  return figures;
}

// The wallet's `uiTokenAmount` of `mint` among the entries; null without one.
const json& wallet_token_amount(const json& entries, const std::string& mint, const std::string& wallet) {
  static const json kNull;
  for (const json& entry : entries) {
    const json& entry_mint = member(entry, "mint");
    const json& owner = member(entry, "owner");
    // The type test must stay ahead of get_ref, which throws when the value is not a string.
    if (!entry_mint.is_string() || entry_mint.get_ref<const std::string&>() != mint) continue;
    if (!owner.is_string() || owner.get_ref<const std::string&>() != wallet) continue;
    // A matching entry that lacks uiTokenAmount gives null as well, so callers treat it like no
    // entry.
    return member(entry, "uiTokenAmount");
  }
  return kNull;
}

// None means the wallet has no entry for the mint. An entry whose uiAmount is null or not a number
// counts as a balance of 0.0 instead, a difference the log lines of calculate_token_difference
// show.
std::optional<double> wallet_token_balance(const json& entries, const std::string& mint, const std::string& wallet) {
  const json& token_amount = wallet_token_amount(entries, mint, wallet);
  if (token_amount.is_null()) return std::nullopt;
  const json& amount = member(token_amount, "uiAmount");
  return amount.is_number() ? amount.get<double>() : 0.0;
}

// The defaults stand for a side without an entry, as before the first buy or after the account is
// closed.
struct RawBalance {
  std::uint64_t raw = 0;
  std::uint8_t decimals = 0;
};

// The base units of one `uiTokenAmount` (its decimal text) and its decimals.
runtime::Result<RawBalance> raw_balance(const json& token_amount) {
  // The amount is text because a 64-bit count of base units can exceed 2^53, beyond which a double
  // no longer holds every integer.
  const json& amount = member(token_amount, "amount");
  const json& decimals = member(token_amount, "decimals");
  const runtime::Result<std::uint64_t> units = amount.is_string() ? utils::parse_u64(amount.get_ref<const std::string&>())
                                                         : runtime::Result<std::uint64_t>::failure("no amount");
  const std::optional<std::uint64_t> places = whole_number(decimals);
  // The limit is tested before the cast to 8 bits, where 256 decimals would turn into 0. One
  // unreadable part rejects the whole amount.
  if (!units.ok() || !places || *places > 255) return runtime::make_error("Unreadable token amount: " + token_amount.dump());
  return RawBalance{*units, static_cast<std::uint8_t>(*places)};
}

// All in SOL. The network part rests on the transaction's fee; the other two parts are estimates.
struct Fees {
  double network = 0.0;
  double pump = 0.0;
  double priority = kPriorityFeeSol;
  double total = 0.0;
};

// The lamports the transaction moved into (positive) or out of (negative)
// the wallet's token accounts of `mint`: the rent of an account it opened or
// closed, which the wallet gets back or got back, and no part of the trade.
double token_account_rent(const json& tx, const std::string& mint, const std::string& wallet) {
  const json& meta = member(tx, "meta");
  const json& pre = array_or_empty(member(meta, "preBalances"));
  const json& post = array_or_empty(member(meta, "postBalances"));
  // Each account index is kept once. An account that exists before and after the swap is in both
  // lists and would otherwise have its change added twice.
  std::vector<std::size_t> accounts;
  // Both lists are needed: an account opened by the transaction appears just in the second, one it
  // closed just in the first.
  for (const char* list : {"preTokenBalances", "postTokenBalances"}) {
    for (const json& entry : array_or_empty(member(meta, list))) {
      const json& entry_mint = member(entry, "mint");
      const json& owner = member(entry, "owner");
      const std::optional<std::uint64_t> index = whole_number(member(entry, "accountIndex"));
      if (!index || !entry_mint.is_string() || entry_mint.get_ref<const std::string&>() != mint) continue;
      if (!owner.is_string() || owner.get_ref<const std::string&>() != wallet) continue;
      if (std::find(accounts.begin(), accounts.end(), *index) == accounts.end()) accounts.push_back(*index);
    }
  }
  double moved = 0.0;
  for (const std::size_t index : accounts) {
    if (index >= pre.size() || index >= post.size()) continue;
    // Each side is converted before subtracting, because the unsigned difference would wrap when
    // an account is closed. Going from 2039280 lamports to 0 gives -0.00203928 SOL.
    moved += (static_cast<double>(lamports_or_zero(post[index])) - static_cast<double>(lamports_or_zero(pre[index]))) /
             kLamportsPerSol;
  }
  return moved;
}

// Adds the fee in lamports, a share of the SOL moved and a fixed priority fee. For 5000 lamports
// and 1 SOL moved: 0.000005 + 0.0015 + 0.00005 = 0.001555 SOL.
Fees estimate_fees(std::uint64_t fee_lamports, double sol_moved) {
  Fees fees;
  fees.network = static_cast<double>(fee_lamports) / kLamportsPerSol;
  fees.pump = sol_moved * kPumpFeeRate;
  fees.total = fees.network + fees.pump + fees.priority;
  return fees;
}

}  // namespace

double calculate_token_difference(const json& pre_balances, const json& post_balances, const std::string& mint,
                                  const std::string& wallet) {
  kLog.info("🔢 [TOKEN-CALC] Calculating token difference for mint: {}", utils::printable(mint));
  const std::optional<double> pre = wallet_token_balance(array_or_empty(pre_balances), mint, wallet);
  if (pre) {
    kLog.info("🔢 [TOKEN-CALC] Pre-balance found: {:.6f} tokens", *pre);
  } else {
    kLog.info("🔢 [TOKEN-CALC] No pre-balance found for this mint");
  }
  const std::optional<double> post = wallet_token_balance(array_or_empty(post_balances), mint, wallet);
  if (post) {
    kLog.info("🔢 [TOKEN-CALC] Post-balance found: {:.6f} tokens", *post);
  } else {
    kLog.info("🔢 [TOKEN-CALC] No post-balance found for this mint");
  }
  const double difference = std::abs(post.value_or(0.0) - pre.value_or(0.0));
  kLog.info("🔢 [TOKEN-CALC] Token difference: {:.6f} tokens (|{:.6f} - {:.6f}|)", difference, post.value_or(0.0),
            pre.value_or(0.0));
  return difference;
}

runtime::Result<std::uint64_t> failed_transaction_fee(const json& transaction, const std::string& wallet) {
  const json& meta = member(transaction, "meta");
  // The opposite test to the one in read_figures: a transaction passes one or the other. A missing
  // err counts as null, hence as not failed.
  if (member(meta, "err").is_null()) return runtime::make_error("Transaction did not fail on chain");
  const std::optional<std::uint64_t> fee = whole_number(member(meta, "fee"));
  if (!fee) return runtime::make_error("Transaction has no readable fee");
  const json& keys = array_or_empty(member(member(member(transaction, "transaction"), "message"), "accountKeys"));
  // The empty test guards keys[0], which is undefined on an empty array. Without an account list
  // the wallet is not taken for the payer and the result is 0.
  const bool paid_by_wallet = !keys.empty() && account_key(keys[0]) == wallet;
  return paid_by_wallet ? *fee : 0;
}

runtime::Result<TokenChange> wallet_token_change(const json& transaction, const std::string& mint, const std::string& wallet) {
  const runtime::Result<ChainFigures> read = read_figures(transaction, wallet);
  if (!read.ok()) return runtime::make_error(read.error());
  // Both references point into `read`, which therefore has to outlive their use below.
  const json& pre_amount = wallet_token_amount(read->pre_tokens, mint, wallet);
  const json& post_amount = wallet_token_amount(read->post_tokens, mint, wallet);
  // One missing side is normal, for an account opened or closed by the swap, and counts as 0. With
  // both missing there is nothing to measure, so it is an error rather than a change of 0.
  if (pre_amount.is_null() && post_amount.is_null()) {
    return runtime::make_error("The transaction has no token balance of " + mint + " for the wallet");
  }
  RawBalance pre;
  RawBalance post;
  if (!pre_amount.is_null()) {
    const runtime::Result<RawBalance> side = raw_balance(pre_amount);
    if (!side.ok()) return runtime::make_error(side.error());
    pre = *side;
  }
  if (!post_amount.is_null()) {
    const runtime::Result<RawBalance> side = raw_balance(post_amount);
    if (!side.ok()) return runtime::make_error(side.error());
    post = *side;
  }
  // A side without an entry still has the default 0 decimals, so the value must come from a side
  // that was read.
  const std::uint8_t decimals = post_amount.is_null() ? pre.decimals : post.decimals;
  // The smaller is taken from the larger because unsigned subtraction would wrap. 700 before and
  // 1200 after gives 500, and so does 1200 before and 700 after: the direction is not reported.
  return TokenChange{post.raw > pre.raw ? post.raw - pre.raw : pre.raw - post.raw, decimals};
}

runtime::Result<BuyTransactionData> parse_buy_transaction(const json& transaction, const std::string& mint,
                                                 const std::string& wallet) {
  runtime::Result<ChainFigures> read = read_figures(transaction, wallet);
  if (!read.ok()) return runtime::make_error(read.error());
  const ChainFigures& chain = *read;
  BuyTransactionData buy;
  buy.signature = chain.signature;
  buy.mint = mint;
  buy.block_time = chain.block_time;
  buy.slot = chain.slot;
  kLog.info("💰 [BUY-TX-PARSE] Starting BUY transaction parsing for signature: {}", utils::printable(buy.signature));
  kLog.info("💰 [BUY-TX-PARSE] Block time: {}, Slot: {}", buy.block_time, buy.slot);
  // Without SOL balances the spent amount and the rent stay 0, and the parse carries on with the
  // token side.
  if (chain.sol_before_after) {
    const auto [before, after] = *chain.sol_before_after;
    buy.token_account_rent = token_account_rent(transaction, mint, wallet);
    // Rent is removed because it still belongs to the wallet. From 2.0 to 1.49796072 SOL with
    // 0.00203928 of rent, the amount spent is 0.5.
    buy.sol_spent = before - after - buy.token_account_rent;
    kLog.info("💰 [BUY-TX-PARSE] SOL Balance BEFORE buy: {:.9f} SOL", before);
    kLog.info("💰 [BUY-TX-PARSE] SOL Balance AFTER buy: {:.9f} SOL", after);
    kLog.info("💰 [BUY-TX-PARSE] Token account rent (refundable, not spent): {:.9f} SOL", buy.token_account_rent);
    kLog.info("💰 [BUY-TX-PARSE] SOL SPENT (including fees): {:.9f} SOL", buy.sol_spent);
  } else {
    kLog.error("❌ [BUY-TX-PARSE] Failed to parse SOL balances - arrays are empty!");
  }
  kLog.info("💰 [BUY-TX-PARSE] Pre-token balances count: {}", chain.pre_tokens.size());
  kLog.info("💰 [BUY-TX-PARSE] Post-token balances count: {}", chain.post_tokens.size());
  buy.tokens_received = calculate_token_difference(chain.pre_tokens, chain.post_tokens, mint, wallet);
  kLog.info("💰 [BUY-TX-PARSE] TOKENS RECEIVED: {:.6f} tokens", buy.tokens_received);
  // Guards the division; the price stays 0 when no token change was found. 0.5 SOL for 1000 tokens
  // gives 0.0005 SOL per token.
  if (buy.tokens_received > 0.0) {
    buy.buy_price = buy.sol_spent / buy.tokens_received;
    kLog.info("💰 [BUY-TX-PARSE] ACTUAL BUY PRICE: {:.12f} SOL per token", buy.buy_price);
  } else {
    kLog.error("❌ [BUY-TX-PARSE] No tokens received - price calculation failed!");
  }
  // Must follow the calculation of sol_spent, of which the pump fee is a share. The fees are
  // reported beside sol_spent and not added to it.
  const Fees fees = estimate_fees(chain.fee_lamports, buy.sol_spent);
  buy.network_fee = fees.network;
  buy.pump_fee = fees.pump;
  buy.priority_fee = fees.priority;
  buy.total_fees = fees.total;
  kLog.info("💰 [BUY-TX-PARSE] Network fee (from blockchain): {:.9f} SOL ({} lamports)", fees.network,
            chain.fee_lamports);
  kLog.info("💰 [BUY-TX-PARSE] Estimated pump API fee (0.15%): {:.9f} SOL", fees.pump);
  kLog.info("💰 [BUY-TX-PARSE] Estimated priority fee: {:.9f} SOL", fees.priority);
  kLog.info("💰 [BUY-TX-PARSE] TOTAL FEES: {:.9f} SOL", fees.total);
  kLog.info("💰 [BUY-TX-PARSE] {}", kRule);
  kLog.info("💰 [BUY-TX-PARSE] 📊 BUY TRANSACTION SUMMARY:");
  kLog.info("💰 [BUY-TX-PARSE]    • SOL SENT: {:.9f} SOL", buy.sol_spent);
  kLog.info("💰 [BUY-TX-PARSE]    • TOKENS RECEIVED: {:.6f}", buy.tokens_received);
  kLog.info("💰 [BUY-TX-PARSE]    • BUY PRICE: {:.12f} SOL/token", buy.buy_price);
  kLog.info("💰 [BUY-TX-PARSE]    • TOTAL FEES: {:.9f} SOL", buy.total_fees);
  kLog.info("💰 [BUY-TX-PARSE]    • NET COST: {:.9f} SOL", buy.sol_spent - buy.total_fees);
  kLog.info("💰 [BUY-TX-PARSE] {}", kRule);
  return buy;
}

runtime::Result<SellTransactionData> parse_sell_transaction(const json& transaction, const MonitoredPosition& position,
                                                   const std::string& wallet) {
  runtime::Result<ChainFigures> read = read_figures(transaction, wallet);
  if (!read.ok()) return runtime::make_error(read.error());
  const ChainFigures& chain = *read;
  // Most of the sell report goes to the console through this helper instead of the logger.
  const auto print = [](const std::string& line) { utils::print_console_line("💸 [SELL-TX-PARSE] " + line); };
  SellTransactionData sell;
  sell.signature = chain.signature;
  kLog.info("💸 [SELL-TX-PARSE] Starting SELL transaction parsing for signature: {}", utils::printable(sell.signature));
  print(fmt::format("Original position - SOL spent: {:.9f}, Tokens: {:.6f}, Buy price: {:.12f}", position.sol_spent,
                    position.token_amount, position.buy_price));
  if (chain.sol_before_after) {
    const auto [before, after] = *chain.sol_before_after;
    // Closing an account takes lamports out of it, which token_account_rent reports as negative.
    // The sign is turned so that a refund is positive.
    sell.token_account_rent = -token_account_rent(transaction, position.mint, wallet);
    // The refund raises the wallet's balance without being proceeds. From 1.0 to 1.60203928 SOL
    // with 0.00203928 refunded, 0.6 was received.
    sell.sol_received = after - before - sell.token_account_rent;
    print(fmt::format("SOL Balance BEFORE sell: {:.9f} SOL", before));
    print(fmt::format("SOL Balance AFTER sell: {:.9f} SOL", after));
    print(fmt::format("Token account rent refunded (not proceeds): {:.9f} SOL", sell.token_account_rent));
    print(fmt::format("SOL RECEIVED: {:.9f} SOL", sell.sol_received));
  } else {
    kLog.error("❌ [SELL-TX-PARSE] Failed to parse SOL balances - arrays are empty!");
  }
  kLog.info("💸 [SELL-TX-PARSE] Pre-token balances count: {}", chain.pre_tokens.size());
  kLog.info("💸 [SELL-TX-PARSE] Post-token balances count: {}", chain.post_tokens.size());
  sell.tokens_sold = calculate_token_difference(chain.pre_tokens, chain.post_tokens, position.mint, wallet);
  if (sell.tokens_sold > 0.0) {
    sell.sell_price = sell.sol_received / sell.tokens_sold;
  } else {
    utils::print_console_line("❌ [SELL-TX-PARSE] No tokens sold - price calculation failed!");
  }
  const Fees fees = estimate_fees(chain.fee_lamports, sell.sol_received);
  sell.network_fee = fees.network;
  sell.pump_fee = fees.pump;
  sell.priority_fee = fees.priority;
  sell.total_fees = fees.total;
  const double expected = position.token_amount * position.current_price;
  // The shortfall in SOL against the position valued at its current_price, with a better result
  // counting as 0. 1000 tokens at 0.0005 are expected to bring 0.5, so receiving 0.45 gives 0.05.
  sell.slippage = expected > sell.sol_received ? expected - sell.sol_received : 0.0;
  sell.gross_pnl = sell.sol_received - position.sol_spent;
  // Both SOL figures are the wallet's own balance changes, every fee and the
  // price reached already in them: nothing is taken off a second time.
  sell.net_pnl = sell.gross_pnl;
  // 0.6 SOL received for 0.5 spent is a profit of 0.1, or 20 %. A position with no recorded cost
  // gives 0 instead of dividing by zero.
  sell.pnl_pct = position.sol_spent > 0.0 ? sell.net_pnl / position.sol_spent * 100.0 : 0.0;
  print("📊 SELL TRANSACTION SUMMARY:");
  print(fmt::format("   • TOKENS SOLD: {:.6f}", sell.tokens_sold));
  print(fmt::format("   • SOL RECEIVED: {:.9f} SOL", sell.sol_received));
  print(fmt::format("   • SELL PRICE: {:.12f} SOL/token", sell.sell_price));
  print(fmt::format("   • TOTAL FEES: {:.9f} SOL", sell.total_fees));
  print(fmt::format("   • SLIPPAGE: {:.9f} SOL", sell.slippage));
  print("💰 P&L CALCULATION:");
  print(fmt::format("   • SOL SPENT: {:.9f} SOL", position.sol_spent));
  print(fmt::format("   • SOL RECEIVED BACK: {:.9f} SOL", sell.sol_received));
  print(fmt::format("   • GROSS PROFIT: {:.9f} SOL", sell.gross_pnl));
  // This sum is for display; the net figure on the next line does not have it deducted.
  print(fmt::format("   • FEES & SLIPPAGE: {:.9f} SOL", sell.total_fees + sell.slippage));
  print(fmt::format("   • NET P&L: {:.9f} SOL ({:.2f}%)", sell.net_pnl, sell.pnl_pct));
  return sell;
}

}  // namespace quorvel::swap::real_tx_monitor
