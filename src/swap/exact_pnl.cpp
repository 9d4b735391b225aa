/*
 * Turns stored swap answers into SOL figures: spent, received, profit and fee. The spent, received
 * and profit functions parse the text, read lamports through one shared helper and pass a failure
 * up as an error. The fee estimate instead falls through a chain of sources: a ready figure,
 * differences between amounts, a rate in basis points, then a constant. Missing members travel as
 * null pointers, so lookups nest without a check at each step.
 */
#include "swap/exact_pnl.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "swap/swap_api.hpp"
#include "swap/wallet_amounts.hpp"
#include "utils/console_line.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::swap {
namespace {

using nlohmann::json;

constexpr double kLamportsPerSol = 1e9;
constexpr std::uint64_t kNetworkFeeLamports = 5000;  // the chain's fee for the one signature
constexpr std::uint64_t kDefaultPriorityFeeLamports = 50'000;
// 5,000 / 10^9 = 0.000005 SOL, with no priority fee in it.
constexpr double kFallbackFeeSol = static_cast<double>(kNetworkFeeLamports) / kLamportsPerSol;

runtime::Result<json> parse(std::string_view text, const char* what) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {  // a number out of range is no parse_error
    return runtime::make_error(fmt::format("Failed to parse {} response: {}", what, e.what()));
  }
}

// Gives null for a null or non-object parent as well as for an absent key. The pointer leads into
// the parent, so it must not outlive it.
const json* member(const json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

// Digits with an optional leading "+", as a JSON string.
std::optional<std::uint64_t> amount(const json* execution, const char* key) {
  const json* text = member(execution, key);
  // An amount given as a JSON number counts as absent; only a string is parsed.
  if (text == nullptr || !text->is_string()) return std::nullopt;
  const runtime::Result<std::uint64_t> lamports = utils::parse_u64(text->get_ref<const std::string&>());
  if (!lamports.ok()) return std::nullopt;
  return *lamports;
}

// The lamports the wallet paid (a buy) or got (a sale), from the answer's
// totals (wallet_amounts.hpp); `key` names them in the error.
using Pick = const json* (*)(const json&);

runtime::Result<double> execution_sol(const json& response, const char* side, Pick pick, const char* key) {
  const json* execution = member(member(&response, "details"), "execution");
  if (execution == nullptr) return runtime::make_error(fmt::format("{} response missing details.execution", side));
  const json* text = pick(*execution);
  const runtime::Result<std::uint64_t> lamports = text != nullptr && text->is_string()
                                             ? utils::parse_u64(text->get_ref<const std::string&>())
                                             : runtime::Result<std::uint64_t>::failure("missing");
  // An absent, a non-string and an unparsable amount all end in this one error; the parser's own
  // reason is dropped. A text of "1500000000" passes and gives 1.5.
  if (!lamports.ok()) return runtime::make_error(fmt::format("{} execution missing {}", side, key));
  return static_cast<double>(*lamports) / kLamportsPerSol;
}

// Toward zero into 0..u64 max, as a float-to-integer cast that saturates.
std::uint64_t saturating_lamports(double value) {
  // Written as a negation so that NaN, which fails every comparison, gives 0 too.
  if (!(value > 0.0)) return 0;
  // The bound is 2^64: converting a double that large to a 64-bit integer is undefined behaviour,
  // so it has to be caught before the cast.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Null matches nothing, so a lookup's result can be passed in unchecked.
bool is_text(const json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// The lamports of the swap's SOL side, which the swap fee is a share of: what
// a buy spent, what a sell received. The other side is in token units, never
// lamports; a swap whose order does not name SOL on either side has none.
std::optional<std::uint64_t> sol_side_lamports(const json* execution, const json* order) {
  if (is_text(member(order, "inputMint"), swap::kWrappedSolMint)) {
    // Amounts from the execution win over the order's own, which stands in only when they are
    // absent or unreadable.
    if (const auto spent = amount(execution, "inputAmountResult")) return spent;
    if (const auto spent = amount(execution, "totalInputAmount")) return spent;
    return amount(order, "inAmount");
  }
  if (is_text(member(order, "outputMint"), swap::kWrappedSolMint)) {
    if (const auto received = amount(execution, "outputAmountResult")) return received;
    return amount(order, "outAmount");
  }
  return std::nullopt;
}

// The side's fee in SOL: the swap's share and the transaction's fee, in lamports.
double fee_sol(std::uint64_t swap_fee, std::uint64_t transaction_fee) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Compared before adding, because an unsigned sum would wrap round to a small fee; past the
  // maximum it stays at the maximum.
  const std::uint64_t sum = swap_fee > most - transaction_fee ? most : swap_fee + transaction_fee;
  return static_cast<double>(sum) / kLamportsPerSol;
}

}  // namespace

std::uint64_t estimated_transaction_fee_lamports(const json& order) {
  const json* gasless = member(&order, "gasless");
  // Only a boolean true makes the order free; any other value goes on to the paid estimate.
  if (gasless != nullptr && gasless->is_boolean() && gasless->get<bool>()) return 0;
  const json* priority = member(&order, "prioritizationFeeLamports");
  // A negative, fractional or textual fee counts as not given, and the default then makes 5,000 +
  // 50,000 = 55,000 lamports.
  const bool given = priority != nullptr && priority->is_number_unsigned();
  return kNetworkFeeLamports + (given ? priority->get<std::uint64_t>() : kDefaultPriorityFeeLamports);
}

runtime::Result<double> parse_buy_sol_spent(std::string_view buy_response) {
  runtime::Result<json> buy = parse(buy_response, "buy");
  if (!buy.ok()) return runtime::make_error(buy.error());
  return execution_sol(*buy, "Buy", swap::paid_amount, "totalInputAmount");
}

runtime::Result<double> parse_sell_sol_received(std::string_view sell_response) {
  runtime::Result<json> sell = parse(sell_response, "sell");
  if (!sell.ok()) return runtime::make_error(sell.error());
  return execution_sol(*sell, "Sell", swap::received_amount, "outputAmountResult");
}

runtime::Result<std::pair<double, double>> calculate_exact_pnl(std::string_view buy_response, std::string_view sell_response) {
  runtime::Result<json> buy = parse(buy_response, "buy");
  if (!buy.ok()) return runtime::make_error(buy.error());
  // Both texts are parsed before either amount is read, so a malformed sell text is reported ahead
  // of an amount missing from the buy.
  runtime::Result<json> sell = parse(sell_response, "sell");
  if (!sell.ok()) return runtime::make_error(sell.error());
  const runtime::Result<double> spent = execution_sol(*buy, "Buy", swap::paid_amount, "totalInputAmount");
  if (!spent.ok()) return runtime::make_error(spent.error());
  const runtime::Result<double> received = execution_sol(*sell, "Sell", swap::received_amount, "outputAmountResult");
  if (!received.ok()) return runtime::make_error(received.error());
  const double profit = *received - *spent;
  // Spent 2 and received 2.5 give a profit of 0.5 and 25 %; the test keeps a zero spend from being
  // divided by.
  const double percent = *spent > 0.0 ? profit / *spent * 100.0 : 0.0;
  utils::print_console_line(fmt::format("📊 [PNL-CALC] SOL spent: {} (incl. buy fees), SOL received: {} (after sell fees)",
                                        utils::plain_number(*spent), utils::plain_number(*received)));
  utils::print_console_line(
      fmt::format("📊 [PNL-CALC] Net P&L: {} SOL ({:.2f}%)", utils::plain_number(profit), percent));
  return std::pair{profit, percent};
}

std::optional<double> extract_fee_sol_from_jupiter_data(std::string_view raw_response) {
  // Parsing without exceptions marks bad text as discarded, which becomes none here rather than an
  // error.
  const json response = json::parse(raw_response, nullptr, false);
  if (response.is_discarded()) return std::nullopt;
  const json* producer_fee = member(member(&response, "calculated_values"), "helius_fee_sol");
  // A ready figure is returned as it stands, with no transaction fee added, and even when the
  // answer holds no execution.
  if (producer_fee != nullptr && producer_fee->is_number()) return producer_fee->get<double>();
  const json* details = member(&response, "details");
  // An answer without details is read as if it were the details object itself.
  const json* holder = details != nullptr ? details : &response;
  const json* execution = member(holder, "execution");
  const json* order = member(holder, "order");
  if (execution == nullptr) return std::nullopt;
  // A null JSON value has no members, so an absent order is estimated as a paid one with the
  // default priority fee.
  static const json kNoOrder;
  const std::uint64_t transaction_fee = estimated_transaction_fee_lamports(order != nullptr ? *order : kNoOrder);
  // The swap fee, taken from the input before the route or from its output after it.
  const std::optional<std::uint64_t> paid = amount(execution, "totalInputAmount");
  const std::optional<std::uint64_t> routed_in = amount(execution, "inputAmountResult");
  // The strict comparison, here and for the output below, keeps the unsigned subtraction from
  // wrapping; equal amounts show no fee and go on to the next source.
  if (paid && routed_in && *routed_in < *paid) return fee_sol(*paid - *routed_in, transaction_fee);
  const std::optional<std::uint64_t> routed_out = amount(execution, "outputAmountResult");
  const std::optional<std::uint64_t> got = amount(execution, "totalOutputAmount");
  if (got && routed_out && *got < *routed_out) return fee_sol(*routed_out - *got, transaction_fee);
  const json* fee_bps = member(order, "feeBps");
  const std::optional<std::uint64_t> sol_side = sol_side_lamports(execution, order);
  // The sign is tested first because the rate is read as unsigned further down, where -1 would
  // turn into a huge number.
  const bool non_negative_integer =
      fee_bps != nullptr && (fee_bps->is_number_unsigned() ||
                             (fee_bps->is_number_integer() && fee_bps->get<std::int64_t>() >= 0));
  if (non_negative_integer && sol_side) {
    const double bps = static_cast<double>(fee_bps->get<std::uint64_t>());
    // A rate of 100 on 2,000,000,000 lamports is 0.01 of them, 20,000,000; with a transaction fee
    // of 55,000 the side's fee comes to 0.020055 SOL. A fraction of a lamport is dropped.
    const std::uint64_t swap_fee = saturating_lamports(bps / 10000.0 * static_cast<double>(*sol_side));
    return fee_sol(swap_fee, transaction_fee);
  }
  // Reached when there is an execution but neither a difference nor a usable rate; the transaction
  // fee estimated above is not used here.
  return kFallbackFeeSol;
}

}  // namespace quorvel::swap
