/*
 * Asks an RPC node for the token accounts an owner has of one mint and adds their amounts into a
 * single holding. The first reader is given its endpoint and returns a described error for each
 * failure. The second takes the endpoint from the setting, calls the first, and turns failures
 * into an empty optional, so its caller cannot tell a missing setting from an unreadable balance.
 */
#include "swap/jupiter_ultra/wallet_token_balance.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "log/log.hpp"
#include "solana/json_rpc.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "swap/jupiter_ultra/json_member.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "utils/parse_number.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const logging::Logger kLog{"quorvel_v2_lib::trading::jupiter_ultra"};

constexpr auto kRequestTimeout = 10s;

}  // namespace

runtime::Task<runtime::Result<TokenHolding>> read_wallet_token_balance(net::HttpClient http, std::string rpc_url,
                                                             std::string owner, std::string mint) {
  // The encoding makes the node decode the account data; the `/account/data/parsed/...` path read
  // below exists only in that form.
  const json params = json::array({owner, {{"mint", mint}}, {{"encoding", "jsonParsed"}}});
  const solana::RpcReply reply = co_await solana::json_rpc_call(std::move(http), std::move(rpc_url),
                                                                "getTokenAccountsByOwner", params, kRequestTimeout);
  if (!reply.ok()) co_return runtime::make_error("Failed to fetch token accounts: " + reply.error);
  // A reply that passed ok() can still carry a JSON-RPC error object instead of a result.
  if (const auto error = reply.answer.find("error"); error != reply.answer.end()) {
    co_return runtime::make_error("RPC error: " + error->dump());
  }
  const json listed = member_at(reply.answer, "/result/value"_json_pointer);
  // An empty array passes: an owner with no account of the mint gets a raw amount of 0 and no
  // decimals, not an error.
  if (!listed.is_array()) co_return runtime::make_error("No token accounts found");
  TokenHolding holding;
  for (const json& account : listed) {
    const json amount = member_at(account, "/account/data/parsed/info/tokenAmount"_json_pointer);
    // value() throws on anything but an object, hence the guard. The amount arrives as a decimal
    // string, so it is parsed rather than read as a number.
    const json raw = amount.is_object() ? amount.value("amount", json()) : json();
    const runtime::Result<std::uint64_t> units = raw.is_string() ? utils::parse_u64(raw.get<std::string>())
                                                        : runtime::Result<std::uint64_t>::failure("no amount");
    const json decimals = amount.is_object() ? amount.value("decimals", json()) : json();
    // One unreadable account fails the whole read, so a partial sum is never passed off as the
    // balance. The bound of 255 keeps the cast to uint8_t below lossless.
    if (!units.ok() || !decimals.is_number_unsigned() || decimals.get<std::uint64_t>() > 255) {
      co_return runtime::make_error("Unreadable token account amount: " + amount.dump());
    }
    // Two accounts with "1500000" and "250000" at 6 decimals give raw 1750000 and decimals 6.
    holding.raw += *units;
    holding.decimals = static_cast<std::uint8_t>(decimals.get<std::uint64_t>());
  }
  co_return holding;
}

runtime::Task<std::optional<TokenHolding>> read_wallet_token_balance_configured(std::string owner, std::string mint,
                                                                              std::string tag) {
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok() || !setting->has_value() || (*setting)->empty()) co_return std::nullopt;
  const runtime::Result<TokenHolding> held = co_await read_wallet_token_balance(create_ultra_http_client().http, **setting,
                                                                       std::move(owner), std::move(mint));
  if (!held.ok()) {
    kLog.warn("⚠️ [{}] Wallet token balance unreadable: {}", tag, held.error());
    co_return std::nullopt;
  }
  co_return *held;
}

}  // namespace quorvel::swap::jupiter_ultra
