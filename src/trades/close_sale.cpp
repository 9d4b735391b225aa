/*
 * Guards and carries out the sale that precedes recording a trade as closed. A close reads the
 * trade first, which also settles a step its engine sold, then asks whether a real sale is needed
 * and possible, sells, and only then writes the close. The trade record and the engine's memory of
 * unrecorded sales are both consulted, so that tokens are not sold twice. Until the sale has gone
 * through, a refusal comes back as an error, and the caller must then leave the trade open.
 */
#include "trades/close_sale.hpp"

#include <optional>
#include <string>

#include "database/pool/database_pool.hpp"
#include "database/trade_status.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "trading/orders/post_trade_balance.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/own_tx_detector/close_sales.hpp"
#include "trading/sell/sale_context.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/take_profit_steps.hpp"
#include "trading/sell/unrecorded_sales.hpp"
#include "utils/log_text.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// Both refusals of judge_sale get this wording, which tells the user that the trade stays open.
runtime::Status sale_refused(const std::string& reason) {
  return runtime::Status::failure(fmt::format(
      "Real sell failed: {}. Trade NOT closed to prevent data inconsistency. Your tokens are still in your wallet.",
      reason));
}

}  // namespace

runtime::Task<runtime::Result<std::optional<records::TradeRecord>>> read_trade_to_close(std::shared_ptr<database::DatabasePool> pool,
                                                                      std::string id, std::string_view tag) {
  using Found = std::optional<records::TradeRecord>;
  runtime::Result<Found> read = co_await pool->get_trade_by_id(id);
  if (!read.ok()) co_return runtime::Error{"Failed to get trade details: " + read.error()};
  // A trade that is gone or no longer open is handed back as it is, before any step is settled;
  // telling the cases apart is left to the caller.
  if (!read->has_value() || !database::is_open_status((**read).status)) co_return read;
  const trading::SaleContext sale{id, pool, events::get_event_emitter()};
  // A true result does not prove that the step was recorded; the second read below checks that.
  const bool had_sold_step = co_await trading::settle_stored_step(sale, **read);
  // Without a stored step only a sale known from memory alone blocks the close. One that is kept
  // on the trade passes, because sold_by_its_engine recognises it later and the close then goes on
  // without selling.
  if (!had_sold_step) {
    // Kept in its engine's memory only, the sale shows nothing on the trade.
    if (trading::has_unrecorded_sale(id) && !trading::unsettled_real_sale(**read)) {
      kLog.error("❌ [{}] Trade {} was sold by its sell engine but not recorded yet - BLOCKING trade closure!", tag, id);
      co_return runtime::Error{fmt::format("Trade {} was sold by its sell engine, but the sale could not be recorded yet. "
                                  "Trade NOT closed, so that its tokens are not sold twice. Try again shortly.",
                                  id)};
    }
    co_return read;
  }
  // The first read is out of date once a step has been settled, and the amount left to sell must
  // come from the new one. If the trade is no longer open by now, it is returned for the caller to
  // skip.
  read = co_await pool->get_trade_by_id(id);
  if (!read.ok()) co_return runtime::Error{"Failed to get trade details: " + read.error()};
  if (read->has_value() && database::is_open_status((**read).status) && trading::has_unrecorded_step(**read)) {
    kLog.error("❌ [{}] Take-profit step of trade {} still not recorded - BLOCKING trade closure!", tag, id);
    co_return runtime::Error{fmt::format("A take-profit step of trade {} was sold but could not be recorded yet. Trade NOT "
                                "closed, so that its tokens are not sold twice. Try again shortly.",
                                id)};
  }
  co_return read;
}

// For example, a "real" trade with 250.0 tokens held and no kept sale gives true; with 0.0 held,
// or with a kept sale, it gives false.
bool needs_real_sale(const records::TradeRecord& trade) {
  return trade.mode == "real" && held_token_amount(trade) > 0.0 && !trading::unsettled_real_sale(trade);
}

// Looks at the same kept sale that makes needs_real_sale false, so for one record the two are
// never both true.
bool sold_by_its_engine(const records::TradeRecord& trade, std::string_view tag) {
  const std::optional<nlohmann::json> sale = trading::unsettled_real_sale(trade);
  if (!sale) return false;
  const auto signature = sale->find("signature");
  // A kept sale without a textual signature still counts as sold; only the log line then shows an
  // empty one.
  const std::string named = signature != sale->end() && signature->is_string() ? signature->get<std::string>() : "";
  kLog.warn("⚠️ [{}] Trade {} was already sold by its sell engine (signature {}) - closed without a second sale", tag,
            trade.id, utils::printable(named));
  return true;
}

// The first failure is returned: reading the configuration, its presence, then both wallet keys.
// The configuration's values are not examined.
runtime::Task<runtime::Status> check_real_sale_possible(const database::DatabasePool& pool, std::string_view tag) {
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool.get_global_trading_config();
  if (!config.ok()) {
    kLog.error("❌ [{}] Failed to get trading config: {} - BLOCKING trade closure!", tag, config.error());
    co_return runtime::Status::failure("Failed to get trading config: " + config.error());
  }
  if (!config->has_value()) {
    kLog.error("❌ [{}] No trading config found - BLOCKING trade closure!", tag);
    co_return runtime::Status::failure("No trading config found");
  }
  // The sale takes the keys from the wallet cache itself; only their
  // presence is asked here.
  if (!wallet::get_cached_public_key() || !wallet::get_cached_private_key()) {
    kLog.error("❌ [{}] No wallet keys available - BLOCKING trade closure!", tag);
    co_return runtime::Status::failure(wallet::kWalletLockedError);
  }
  co_return runtime::Status{};
}

// sell_before_close reads the signature with at() after an ok status, so ok may be returned only
// when that key holds a string.
runtime::Status judge_sale(std::string_view tag, const runtime::Result<nlohmann::json>& sold) {
  if (!sold.ok()) {
    kLog.error("❌ [{}] Jupiter Ultra sell FAILED: {} - BLOCKING trade closure!", tag, sold.error());
    return sale_refused(sold.error());
  }
  kLog.info("\n📦 [{}] Raw Jupiter Response:", tag);
  // The dump is built only when the level is on, as the answer can be long; the replace handler
  // keeps invalid UTF-8 from throwing.
  if (logging::enabled(logging::Level::Info)) {
    kLog.info("{}", sold->dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // On an answer that is no JSON object find gives end(), so it is refused like one without a
  // signature.
  const auto signature = sold->find("signature");
  if (signature == sold->end() || !signature->is_string()) {
    kLog.error("❌ [{}] No signature in Jupiter response - BLOCKING trade closure!", tag);
    return sale_refused(::quorvel::trading::kNoTransactionSignature);
  }
  kLog.info("✅ [{}] Jupiter Ultra sell successful: {}", tag, utils::printable(signature->get<std::string>()));
  return {};
}

// Matches only the refusal for this trade id; other write errors stay errors. Ask it only when the
// tokens are known to be sold, as close_each does, because it turns a refused write into a
// success.
bool sold_then_closed_elsewhere(const runtime::Result<std::uint64_t>& written, const std::string& trade_id,
                                std::string_view tag) {
  if (written.ok() || !database::is_not_open_refusal(written.error(), trade_id)) return false;
  kLog.warn("⚠️ [{}] Trade {} was sold and meanwhile recorded closed elsewhere - counted as closed", tag, trade_id);
  return true;
}

// The pool and the trade are taken by value, so they live in the coroutine across each co_await.
// The tag is only a view and must outlive the call, as the constant kTag does.
runtime::Task<runtime::Status> sell_before_close(std::shared_ptr<database::DatabasePool> pool, records::TradeRecord trade, double price,
                                        std::string_view tag) {
  kLog.info("\n🚀 [{}] Executing sell via Jupiter Ultra API v3", tag);
  // Created before the sale starts and kept until the function ends; the signature is added later
  // because only the answer brings it.
  const trading::own_tx_detector::CloseSale sale(trade.mint, trade.id);
  const runtime::Result<nlohmann::json> sold = co_await quorvel::trading::execute_real_sell_trade(
      trade.mint, trade.symbol, trade.name, held_token_amount(trade), price, trade.id,
      ::quorvel::trading::RealSaleSize::All);
  if (runtime::Status judged = judge_sale(tag, sold); !judged.ok()) co_return judged;
  sale.record_signature(sold->at("signature").get<std::string>());
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  // Starts as the locked-wallet failure, which stands if the public key is gone after the sale.
  // From here on the tokens are sold, so a failed refresh must not become an error: the caller
  // would leave the trade open, and another close could try to sell again.
  runtime::Status refreshed = runtime::Status::failure(wallet::kWalletLockedError);
  if (public_key) refreshed = co_await quorvel::trading::refresh_balance_after_trade(pool, *public_key);
  if (!refreshed.ok()) kLog.warn("⚠️ [{}] Failed to update balance after sell: {}", tag, refreshed.error());
  co_return runtime::Status{};
}

}  // namespace quorvel::trades
