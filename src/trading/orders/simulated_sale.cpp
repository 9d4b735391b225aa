/*
 * Closes a trade whose sale is only simulated, using figures worked out beforehand. The sale
 * estimate supplies the fees, the profit and, when it has one, the swap simulation from which the
 * raw response text is built. The database close comes first and decides the rest: only when it
 * succeeds do the balance hook, the analytics event and the closing announcement run, in that
 * order, so none of them reports a trade whose close failed.
 */
#include "trading/orders/simulated_sale.hpp"

#include <optional>
#include <string>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/sell/sale_close_events.hpp"
#include "utils/console_line.hpp"
#include "utils/saturating.hpp"
#include "wallet/balance_integration.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

constexpr double kLamportsPerSol = 1e9;
constexpr std::uint64_t kReportedUnitsConsumed = 150000;
constexpr std::uint64_t kReportedSlippageBps = 2500;

// Also used for token amounts, which are reported in 10^-9 units: 0.5 gives 500000000. The
// conversion saturates because a plain cast of a double that does not fit 64 bits is undefined.
std::uint64_t lamports(double sol) { return utils::saturating_u64(sol * kLamportsPerSol); }

}  // namespace

// Gives the sale the same top-level keys as a simulated buy's answer, with `sol_received` and
// `token_amount` among the calculated values. Units consumed, slippage and price impact are fixed
// figures, not results of this simulation.
nlohmann::json simulated_sell_response(const swap::SwapSimulationResult& simulation, double token_amount) {
  using nlohmann::json;
  return json{{"calculated_values",
               {{"effective_price", simulation.effective_price},
                {"helius_fee_sol", simulation.total_fee_sol},
                {"sol_received", simulation.out_amount},
                {"token_amount", token_amount}}},
              {"helius_simulation",
               {{"err", nullptr},
                {"fee", lamports(simulation.total_fee_sol)},
                {"logs", simulation.simulation_logs},
                {"unitsConsumed", kReportedUnitsConsumed}}},
              {"jupiter_quote",
               {{"in_amount", lamports(token_amount)},
                {"out_amount", lamports(simulation.out_amount)},
                {"price_impact_pct", "0"},
                {"slippage_bps", kReportedSlippageBps}}},
              {"signature", "SIM_" + std::to_string(runtime::synced_now_ms())},
              {"simulation_mode", true},
              {"success", true}};
}

runtime::Task<runtime::Status> sell_all_simulated(const SaleContext& sale, const SaleOrder& order,
                                         const SaleEstimate& estimate) {
  const EvaluatedPosition& p = order.position;
  kLog.info("🎭 [SELL-ALL] SIMULATION MODE - No real sell execution");
  std::optional<std::string> raw;
  // Without a simulation `raw` stays empty and the trade is still closed, only with no response
  // text beside it.
  if (estimate.simulation) {
    raw = simulated_sell_response(*estimate.simulation, estimate.token_amount).dump();
    kLog.info("✅ [SELL-ALL-SIM] Reusing simulation from fee calculation (no duplicate Jupiter call)");
  } else {
    kLog.warn("⚠️ [SELL-ALL-SIM] No simulation details available from fee calculation");
  }
  utils::print_console("🚨 [CLOSE-TRADE-DEBUG] About to close trade {} with reason: '{}'", sale.trade_id,
                       order.reason);

  const runtime::Status closed = co_await sale.pool->close_trade_with_fees(
      estimate.breakdown_text, std::move(raw), sale.trade_id, order.reason, p.current_price, p.current_profit_pct,
      estimate.gross_pnl_sol, p.current_price, fees_after_sale(p.trade, estimate.total_fees_sol),
      estimate.net_pnl_sol);
  if (!closed.ok()) {
    // Answering success keeps the caller from treating the sale as failed. Returning here also
    // skips the hooks below, which must not run for a close that was not confirmed.
    if (is_worker_issue(closed.error())) {
      kLog.error("[SELL-ENGINE] Database worker issue for trade {}: {}", sale.trade_id, closed.error());
      kLog.warn("[SELL-ENGINE] ⚠️  Trade closure will retry in next heartbeat cycle");
      co_return runtime::Status{};
    }
    kLog.error("Failed to close {}: {}", sale.trade_id, closed.error());
    co_return runtime::Status::failure("Trade closure failed: " + closed.error());
  }
  kLog.error("Trade {} closed: {} at {:.6f}", sale.trade_id, order.reason, p.current_price);

  co_await wallet::on_trade_closed_balance_hook(sale.trade_id, p.trade.buyPrice, p.current_price, p.trade.amountSOL);
  co_await emit_analytics_after_sale(sale, false);
  const ClosedSale closed_sale{p.trade, p.current_profit_pct, estimate.gross_pnl_sol, p.current_price, order.reason,
                               false};
  co_await announce_closed_sale(sale, closed_sale);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
