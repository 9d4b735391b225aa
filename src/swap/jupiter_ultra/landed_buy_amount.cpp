/*
 * Finds how many tokens a landed buy brought in by trying sources in order of trust: the execution
 * figures in the answer, the wallet's token change in the transaction, and last the amount the
 * order promised. The later two are tried only when the answer has no execution at all. An
 * execution that is present but unusable ends the search, so an estimate does not replace it.
 */
#include "swap/jupiter_ultra/landed_buy_amount.hpp"

#include <utility>
#include <variant>

#include "log/log.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/jupiter_ultra/json_member.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "swap/real_tx_monitor/transaction_fetch.hpp"
#include "utils/console_line.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::trading::jupiter_ultra"};

// The order gives its amount as text; a missing, non-text, unparsable or zero amount gives none.
std::optional<std::uint64_t> ordered_units(const json& answer) {
  const json out = member_at(answer, "/details/order/outAmount"_json_pointer);
  if (!out.is_string()) return std::nullopt;
  const runtime::Result<std::uint64_t> units = utils::parse_u64(out.get<std::string>());
  return units.ok() && *units > 0 ? std::optional<std::uint64_t>(*units) : std::nullopt;
}

// Gives none whenever the chain cannot supply a figure, so the caller can go on to the order.
// `answer` and `tag` are references into the caller's coroutine, which must stay suspended on this
// task until it ends.
runtime::Task<std::optional<real_tx_monitor::TokenChange>> transaction_change(const json& answer, std::string mint,
                                                                             std::optional<std::string> wallet,
                                                                             const std::string& tag) {
  const json signature = member_at(answer, "/signature"_json_pointer);
  if (!signature.is_string() || !wallet) co_return std::nullopt;
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok() || !setting->has_value() || (*setting)->empty()) co_return std::nullopt;
  // The temporary client lives until the end of this full expression, and so across the co_await.
  // Creating the task in one statement and awaiting it in another would destroy the client first.
  const runtime::Result<real_tx_monitor::TokenChange> change = co_await real_tx_monitor::read_swap_token_change(
      create_ultra_http_client().http, **setting, signature.get<std::string>(), std::move(mint), std::move(*wallet));
  if (!change.ok()) {
    kLog.warn("⚠️ [{}] Bought amount not read from the transaction: {}", tag, change.error());
    co_return std::nullopt;
  }
  // An unchanged balance is no usable amount, so it counts as not read.
  if (change->raw == 0) co_return std::nullopt;
  co_return *change;
}

}  // namespace

runtime::Task<std::optional<LandedBuyAmount>> read_landed_buy_amount(json answer, std::string mint,
                                                                     std::optional<std::string> wallet,
                                                                     std::uint64_t lamports, std::string tag) {
  const auto read = read_buy_execution(answer);
  if (const auto* answered = std::get_if<BuyExecutionFigures>(&read)) {
    if (answered->units_received == 0) co_return std::nullopt;
    co_return LandedBuyAmount{*answered, std::nullopt};
  }
  // The figures case has returned above, which leaves the MissingExecution alternative for this
  // std::get.
  if (std::get<MissingExecution>(read) == MissingExecution::Unreadable) co_return std::nullopt;
  if (const auto change = co_await transaction_change(answer, std::move(mint), std::move(wallet), tag)) {
    utils::print_console("   📊 Tokens received read from the transaction: {} units", change->raw);
    // The chain tells only the tokens received; the spent side is the caller's `lamports`. This is
    // the one source that also brings decimals.
    co_return LandedBuyAmount{{lamports, change->raw}, change->decimals};
  }
  if (const std::optional<std::uint64_t> ordered = ordered_units(answer)) {
    utils::print_console("   📊 Tokens received taken from the order: {} units", *ordered);
    co_return LandedBuyAmount{{lamports, *ordered}, std::nullopt};
  }
  co_return std::nullopt;
}

}  // namespace quorvel::swap::jupiter_ultra
