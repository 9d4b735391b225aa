#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/strategy_config.hpp"
#include "config/trading_config.hpp"
#include "data_folder_reads.hpp"
#include "database/database.hpp"
#include "fakes/http_server.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "fakes/swap_api.hpp"
#include "runtime/result.hpp"
#include "served_binary.hpp"
#include "solana/pubkey.hpp"

// A streamed token that the served binary trades in simulation: the stream's
// messages of it, the loopback services its buy reaches (the metadata
// gateway, the swap API and the RPC provider) and the trading configuration
// seeded before the start.
namespace quorvel::testing {

inline constexpr const char* kSolMint = "So11111111111111111111111111111111111111112";
inline constexpr const char* kRoadDocument = "/ipfs/QmTradeTokenDocument11111111111111111111111";
inline constexpr const char* kRoadName = "Road Runner";
inline constexpr const char* kRoadSymbol = "ROAD";

// The stream's creation of `mint`, its document on the market's gateway.
inline nlohmann::json road_creation(const std::string& mint) {
  return {{"bondingCurveKey", "tUoqMkmftvndHNtZYCqCEjCnxymrBYU6WVAvJnGVtTWD"},
          {"freezeAuthority", nullptr},
          {"initialBuy", 49000000.0},
          {"marketCapSol", 30.29},
          {"mayhemMode", false},
          {"mint", mint},
          {"mintAuthority", nullptr},
          {"name", kRoadName},
          {"pool", "pump"},
          {"price", 3.0e-08},
          {"signature", "SigCreateRoad" + std::string(75, '1')},
          {"slot", 250000000},
          {"solAmount", 1.47},
          {"supply", 1000000000.0},
          {"symbol", kRoadSymbol},
          {"timestamp", now_ms()},
          {"traderPublicKey", "DevTraderKey1111111111111111111111111111111"},
          {"txType", "create"},
          {"uri", std::string("https://ipfs.example.invalid") + kRoadDocument},
          {"vSolInBondingCurve", 31.47},
          {"vTokensInBondingCurve", 1024000000.0}};
}

// The n-th buy of the mint, at `price`; each n its own signature.
inline nlohmann::json road_buy(const std::string& mint, int n, double price) {
  std::string signature = "SigRoadTrade" + std::to_string(n);
  signature.resize(88, '1');
  return {{"block", 250000003 + n},
          {"marketCapSol", price * 1e9},
          {"mint", mint},
          {"pool", "pump"},
          {"price", price},
          {"signature", signature},
          {"solAmount", 0.5 + 0.01 * (n % 100)},
          {"timestamp", now_ms()},
          {"tokenAmount", (0.5 + 0.01 * (n % 100)) / price},
          {"traderPublicKey", "BuyerKey" + std::string(1, static_cast<char>('A' + n % 20)) + std::string(35, '1')},
          {"txType", "buy"},
          {"vSolInBondingCurve", 40.0},
          {"vTokensInBondingCurve", 800000000.0}};
}

inline nlohmann::json swap_quote(const std::string& input, const std::string& output, const std::string& in,
                                 const std::string& out) {
  return {{"inputMint", input},       {"inAmount", in},      {"outputMint", output},
          {"outAmount", out},         {"otherAmountThreshold", out},
          {"swapMode", "ExactIn"},    {"slippageBps", 500},  {"platformFee", nullptr},
          {"priceImpactPct", "0.01"}, {"routePlan", nlohmann::json::array()}, {"contextSlot", 9},
          {"timeTaken", 0.002}};
}

// The outside services of a simulated buy, each on 127.0.0.1, and the
// simulation wallet they are asked for.
struct SimulatedMarket {
  SimulatedMarket() {
    gateway.on("GET", kRoadDocument, fakes::FakeResponse::json({{"name", kRoadName}, {"symbol", kRoadSymbol}}));
  }

  // Every order (priced with `order_price_impact` percent), swap, fee
  // simulation and supply read a simulated buy makes; the quotes are the
  // test's own.
  void answer_buys(double order_price_impact) {
    api.answer(fakes::SwapApi::Route::Order,
               fakes::FakeResponse::json(fakes::SwapApi::order_answer(
                   wallet_key, {{"priceImpact", order_price_impact}, {"feeBps", 0}})));
    api.answer(fakes::SwapApi::Route::Swap,
               fakes::FakeResponse::json({{"swapTransaction", fakes::SwapApi::unsigned_transaction(wallet_key)},
                                          {"lastValidBlockHeight", 100},
                                          {"prioritizationFeeLamports", 20000}}));
    rpc.answer("simulateTransaction",
               fakes::RpcAnswer::result({{"context", {{"slot", 5}}},
                                         {"value", {{"err", nullptr}, {"fee", 12000}, {"logs", nlohmann::json::array()},
                                                    {"unitsConsumed", 7}}}}));
    rpc.answer("getTokenSupply", fakes::RpcAnswer::result({{"value", {{"decimals", 6}}}}));
  }

  // settings.conf's lines that point the binary at the stream and at these
  // services.
  std::string settings(const std::string& stream_url) const {
    return "WEBSOCKET_URL=" + stream_url + "\n" + "JUPITER_SWAP_V1_URL=" + api.swap_v1_url() + "\n" +
           "JUPITER_ULTRA_URL=" + api.ultra_url() + "\n" + "HELIUS_RPC_URL=" + rpc.url("/?api-key=E2EKEY") + "\n" +
           "HELIUS_MAINNET_URL=" + rpc.url("/") + "\n" + "SIMULATION_USER_PUBLIC_KEY=" + wallet + "\n";
  }

  // The served binary's environment with the metadata documents fetched
  // from the gateway: no IPFS request leaves the machine.
  std::vector<std::string> environment(const std::filesystem::path& data_dir, const std::string& token) const {
    std::vector<std::string> env = ServedBinary::environment(data_dir, token);
    env.push_back("IPFS_GATEWAYS=" + gateway.url("/ipfs/"));
    return env;
  }

  fakes::HttpServer gateway;
  fakes::SwapApi api;
  fakes::JsonRpcProvider rpc;
  const solana::Pubkey wallet_key = [] {
    solana::Pubkey key{};
    key.fill(0x5a);
    return key;
  }();
  const std::string wallet = solana::to_base58(wallet_key);
};

// The configuration the simulated road trades under: 0.1 SOL buys of
// tokens of the last hour, judged on every update, with a stop loss at
// -15 % and a trailing stop.
inline config::GlobalTradingConfig simulated_trading_config() {
  config::GlobalTradingConfig config;
  config.trading_mode = "simulation";
  config.trading_enabled = true;
  config.buy_amount_sol = 0.1;
  config.max_concurrent_trades = 3;
  config.max_total_sol_at_risk = 1.0;
  config.max_trades_per_token = 1;
  config.buy_once_only = true;
  config.max_age_minutes = 60.0;
  config.stop_loss_pct = 15.0;
  config.trailing_stop_enabled = true;
  config.trailing_retrace_pct = 20.0;
  config.min_trailing_protection = 5.0;
  config.min_profit_for_trailing = 10.0;
  config.slippage_percentage = 1.0;
  config.max_spread_percentage = 10.0;
  config.timeframe_mode = config::TimeframeMode::Live;
  return config;
}

// Stores `config`, the initial balance and `strategy` as the active one,
// its parameters `params` with the global exits kept: no strategy ignores
// the road under test.
inline runtime::Status seed_simulated_trading(database::Database& db, const config::GlobalTradingConfig& config,
                                     const std::string& strategy, nlohmann::json params, double initial_balance) {
  if (runtime::Status saved = db.save_global_trading_config(config); !saved.ok()) return saved;
  if (runtime::Status stored = db.store_initial_balance(initial_balance); !stored.ok()) return stored;
  params.update({{"ignore_stop_loss", false}, {"ignore_take_profit", false}, {"ignore_trailing_stop", false}});
  if (runtime::Status saved = db.save_strategy_config(strategy, config::StrategyParameters{0.0, params}); !saved.ok()) {
    return saved;
  }
  return db.set_active_strategy(strategy);
}

}  // namespace quorvel::testing
