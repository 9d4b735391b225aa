#include "trades/smart_trading.hpp"

#include <sodium.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "config/trading_configuration.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "records/trade_record.hpp"
#include "runtime/clock.hpp"
#include "solana/sodium.hpp"
#include "trades/close_trade.hpp"
#include "trades/open_manual_trade.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trades {
namespace {

using nlohmann::json;
using Answer = runtime::Result<json>;

const logging::Logger kLog{"quorvel_v2_lib::commands::smart_trading"};

std::uint64_t random_u64() {
  solana::ensure_sodium();
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}

std::uint32_t random_u32() {
  solana::ensure_sodium();
  return randombytes_random();
}

// A manual buy at the current price; open_manual_trade completes the rest
// (steps, token amount, fees) and a real swap gives the signature.
records::TradeRecord manual_buy_record(const SmartTradeRequest& request, const char* mode, const char* id_prefix) {
  records::TradeRecord trade;
  trade.id = fmt::format("{}-{}-{}", id_prefix, runtime::WallClock::now_ms(), random_u32());
  trade.mint = request.mint;
  trade.symbol = request.symbol;
  trade.name = request.name;
  trade.amountSOL = request.amount_sol;
  trade.buyPrice = request.current_price;
  trade.currentPrice = request.current_price;
  trade.effective_buy_price = request.current_price;
  trade.openDate = runtime::WallClock::now_ms();
  trade.status = "open";
  trade.mode = mode;
  return trade;
}

records::TradeRecord simulated_buy_record(const SmartTradeRequest& request) {
  records::TradeRecord trade = manual_buy_record(request, "simulation", "sim");
  trade.signature = fmt::format("sim_{}", random_u64());
  return trade;
}

Answer invalid_action(const std::string& action) { return Answer::failure("Invalid action: " + action); }

// Closes the mint's open trades at the current price; `message` and `mode`
// are literals.
runtime::Task<Answer> close_mint_trades(std::string mint, double price, const char* message, const char* mode) {
  const runtime::Result<std::uint64_t> closed =
      co_await trades::close_trade(std::move(mint), price, std::nullopt, runtime::WallClock::now_ms());
  if (!closed.ok()) co_return Answer::failure(closed.error());
  co_return json{{"message", message}, {"mode", mode}, {"success", true}, {"trades_closed", *closed}};
}

runtime::Task<Answer> trade_in_simulation(SmartTradeRequest request) {
  kLog.info("🚨 [SMART-TRADE-DEBUG] ENTERING SIMULATION MODE BRANCH");
  kLog.info("🎮 [SMART-TRADE] Using SIMULATION mode");
  if (request.action == "buy") {
    const Answer opened = co_await trades::open_manual_trade(simulated_buy_record(request));
    if (!opened.ok()) co_return Answer::failure(opened.error());
    co_return json{{"message", "Simulation trade executed successfully"}, {"mode", "simulation"}, {"success", true}};
  }
  if (request.action == "sell") {
    co_return co_await close_mint_trades(std::move(request.mint), request.current_price,
                                         "Simulation sell executed successfully", "simulation");
  }
  co_return invalid_action(request.action);
}

// Both keys stay in the wallet cache: the real buy and the sales read them
// there, so no copy of the private key is made here.
runtime::Task<Answer> trade_for_real(SmartTradeRequest request, std::shared_ptr<database::DatabasePool> pool,
                                     config::TradingConfiguration config) {
  kLog.info("🚨 [SMART-TRADE-DEBUG] ENTERING REAL MODE BRANCH");
  kLog.info("💰 [SMART-TRADE] Using REAL trading mode - will execute via Jupiter Ultra API v3");
  kLog.info("🔑 [SMART-TRADE] Fetching keys from wallet cache");
  if (!wallet::has_cached_private_key() || !wallet::get_cached_public_key()) {
    co_return Answer::failure("Real trading mode requires unlocked wallet. Please unlock your wallet first.");
  }
  kLog.info("✅ [SMART-TRADE] Retrieved keys from wallet cache");
  // Opened as a manual trade, so the buy is checked against the limits,
  // locked, stored and watched by its sell engine; the answer is the swap's.
  if (request.action == "buy") {
    co_return co_await trades::open_routed_real_trade(
        std::move(pool), manual_buy_record(request, "real", "real"), std::move(config));
  }
  // Each trade sells what it still holds and is closed after its own sale,
  // so the sell engines cannot sell the same tokens again.
  if (request.action == "sell") {
    co_return co_await close_mint_trades(std::move(request.mint), request.current_price,
                                         "Real sell executed successfully", "real");
  }
  co_return invalid_action(request.action);
}

}  // namespace

runtime::Task<Answer> execute_trade_smart(SmartTradeRequest request) {
  const std::string amount = utils::plain_number(request.amount_sol);
  kLog.info("🚨🚨🚨 [SMART-TRADE-DEBUG] FUNCTION CALLED! Action: {}, Mint: {}, Amount: {}", request.action,
            request.mint, amount);
  kLog.info("🎯 [SMART-TRADE] {} {} ({}) - Amount: {} SOL", utils::ascii_upper(request.action), request.symbol,
            request.mint, amount);
  if (request.private_key_sent) co_return Answer::failure(trading::kKeyArgumentRefused);
  std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return Answer::failure("App not initialized");
  runtime::Result<config::TradingConfiguration> config = co_await pool->load_trading_configuration();
  if (!config.ok()) {
    kLog.error("❌ Failed to get trading configuration: {}", config.error());
    co_return Answer::failure("Failed to get trading configuration: " + config.error());
  }
  const std::string& mode = config->global_config.trading_mode;
  kLog.info("🚨 [SMART-TRADE-DEBUG] Trading mode from config: '{}'", mode);
  if (mode == "simulation") co_return co_await trade_in_simulation(std::move(request));
  if (mode == "real") co_return co_await trade_for_real(std::move(request), pool, std::move(config).value());
  kLog.error("❌ Invalid trading mode: {}", mode);
  co_return Answer::failure("Invalid trading mode: " + mode);
}

}  // namespace quorvel::trades
