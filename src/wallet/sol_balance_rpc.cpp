/*
 * Asks the configured RPC providers for a wallet's SOL balance, one after another, and answers
 * with the first usable figure. The settings are loaded on each call and turned into an ordered
 * list of endpoints; each reply is then tested for a transport failure, an RPC error and a
 * readable amount, in that order. A failed test moves on to the next endpoint and leaves its
 * reason behind for the final error. A small adapter at the end offers the same lookup to the
 * database code, together with the cached public key.
 */
#include "wallet/sol_balance_rpc.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "database/wallet_balance.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "solana/json_rpc.hpp"
#include "solana/lamports.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using nlohmann::json;

struct Endpoint {
  // Points at a string literal from the list below, so it stays valid for as long as the program
  // runs.
  const char* provider;
  std::string url;
};

std::vector<Endpoint> configured_endpoints(const config::ConfigMap& settings) {
  std::vector<Endpoint> endpoints;
  // The order of this list is the order in which the providers are asked. Trimming serves only the
  // blank test; the URL is stored as it was written.
  for (const auto& [provider, key] : {std::pair{"Helius", "HELIUS_RPC_URL"}, std::pair{"QuickNode", "QUICKNODE_RPC_URL"}}) {
    const auto found = settings.find(key);
    if (found != settings.end() && !utils::trim(found->second).empty()) endpoints.push_back({provider, found->second});
  }
  return endpoints;
}

// The lamports of one provider's answer, or the short reason there are none.
// Only a 2xx JSON answer with an unsigned integer under result.value counts:
// callers store the figure as the real wallet's balance.
runtime::Result<std::uint64_t> lamports_of(const char* provider, const solana::RpcReply& reply) {
  // The status is tested before the body, so an error page that is not JSON is reported by its
  // status number.
  if (reply.status < 200 || reply.status >= 300) return runtime::Result<std::uint64_t>::failure(fmt::format("HTTP status {}", reply.status));
  if (!reply.ok()) return runtime::Result<std::uint64_t>::failure("response is not JSON");
  // An answer that is not an object, such as an array, is treated like one without the member; the
  // same holds for `result` below.
  const auto result = reply.answer.is_object() ? reply.answer.find("result") : reply.answer.end();
  if (result == reply.answer.end()) {
    kLog.warn("No 'result' field in response from {}: {}", provider, reply.answer.dump());
    return runtime::Result<std::uint64_t>::failure("no 'result' field");
  }
  const auto value = result->is_object() ? result->find("value") : result->end();
  if (value == result->end()) {
    kLog.warn("No 'value' field in result from {}: {}", provider, result->dump());
    return runtime::Result<std::uint64_t>::failure("no 'value' field");
  }
  // The test is on the parsed JSON type: 1500000000 and 0 pass, while -1, 1500000000.0, null and a
  // quoted number are refused.
  if (!value->is_number_unsigned()) {
    kLog.warn("Invalid lamports value from {}: {}", provider, value->dump());
    return runtime::Result<std::uint64_t>::failure("invalid lamports value");
  }
  return value->get<std::uint64_t>();
}

// A double holds whole numbers exactly only up to 2^53, so `total_lamports` carries the exact
// integer beside the converted SOL figure.
json balance_object(const char* provider, std::uint64_t lamports) {
  return json{{"last_rpc_sync", runtime::WallClock::now_ms()},
              {"mode", "REAL"},
              {"provider_used", provider},
              {"sol_balance", static_cast<double>(lamports) / solana::kLamportsPerSol},
              {"total_lamports", lamports}};
}

}  // namespace

// The key is taken by value because the coroutine still needs it after it has been suspended. With
// both providers set and the default timeout of 10 s, two providers that do not answer can take
// about 20 s.
runtime::Task<runtime::Result<json>> fetch_sol_balance_rpc(std::string public_key, std::chrono::milliseconds timeout) {
  if (utils::trim(public_key).empty()) co_return runtime::Result<json>::failure("Public key cannot be empty");
  // Loading the settings can block, so it goes through spawn_blocking while this coroutine is
  // suspended.
  const runtime::Result<config::ConfigMap> settings = co_await runtime::spawn_blocking([] { return config::load_config(); });
  if (!settings.ok()) co_return runtime::Result<json>::failure(settings.error());
  const std::vector<Endpoint> endpoints = configured_endpoints(*settings);
  if (endpoints.empty()) {
    co_return runtime::Result<json>::failure(
        "No RPC endpoints configured. Please add Helius or QuickNode RPC URL in settings.");
  }

  const net::HttpClient client;
  // Each failure overwrites the one before, so the caller learns only the last provider's reason.
  std::string last_error;
  for (const Endpoint& endpoint : endpoints) {
    const solana::RpcReply reply =
        co_await solana::json_rpc_call(client, endpoint.url, "getBalance", json::array({public_key}), timeout);
    // A transport failure is handled first because there is no answer to look into.
    if (reply.failure == solana::RpcReply::Failure::Transport) {
      last_error = fmt::format("{} SOL balance failed: {}", endpoint.provider, reply.error);
      continue;
    }
    if (reply.ok()) {
      kLog.info("SOL balance RPC response from {}: {}", endpoint.provider, reply.answer.dump());
      // This comes before lamports_of, which would report only a missing 'result' field and hide
      // the provider's own reason. The member's presence is what counts, not its content.
      const auto error = reply.answer.is_object() ? reply.answer.find("error") : reply.answer.end();
      if (error != reply.answer.end()) {
        kLog.warn("SOL balance RPC error from {}: {}", endpoint.provider, error->dump());
        last_error = fmt::format("{} SOL balance RPC error: {}", endpoint.provider, error->dump());
        continue;
      }
    }
    const runtime::Result<std::uint64_t> lamports = lamports_of(endpoint.provider, reply);
    if (!lamports.ok()) {
      last_error = fmt::format("{} SOL balance failed: {}", endpoint.provider, lamports.error());
      continue;
    }
    const double sol = static_cast<double>(*lamports) / solana::kLamportsPerSol;
    kLog.info("SOL balance from {}: {} lamports = {} SOL", endpoint.provider, *lamports, utils::plain_number(sol));
    co_return balance_object(endpoint.provider, *lamports);
  }
  co_return runtime::Result<json>::failure("All RPC endpoints failed. Last error: " + last_error);
}

namespace {

class RpcWalletBalanceSource final : public database::WalletBalanceSource {
 public:
  std::optional<std::string> cached_public_key() override { return get_cached_public_key(); }
  runtime::Task<runtime::Result<json>> fetch_sol_balance(std::string public_key) override {
    // No timeout is passed, so kSolBalanceRpcTimeout applies to each provider.
    return fetch_sol_balance_rpc(std::move(public_key));
  }
};

}  // namespace

std::shared_ptr<database::WalletBalanceSource> rpc_wallet_balance_source() {
  return std::make_shared<RpcWalletBalanceSource>();
}

}  // namespace quorvel::wallet
