/*
 * Keeps one shared SOL price current from a WebSocket trade stream. A spawned task connects,
 * stores each usable price it reads, and connects again after a pause when the connection ends.
 * Readers take the latest stored price under the cell's lock and never wait for the network. The
 * task holds the cell weakly, so it stops by itself once the last owner has let go.
 */
#include "wallet/sol_usd_price.hpp"

#include <cmath>
#include <utility>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::wallet {
namespace {

namespace json = utils::json;

// One message of the trade stream as read: only its price text.
struct BinanceTrade {
  std::string p;
};

runtime::Status read_json(json::Reader& r, BinanceTrade& trade) {
  static const auto form = json::record<BinanceTrade>("BinanceTrade", json::required("p", &BinanceTrade::p));
  return form.read(r, trade);
}

// One connection, read until it ends or the cell is gone.
runtime::Task<void> read_prices(const std::weak_ptr<SolUsdPriceState>& cell, const SolPriceStreamOptions& options) {
  runtime::Result<net::WsEndpoint> endpoint = net::parse_ws_url(options.url);
  // A bad URL or a failed connection simply returns; the caller's loop pauses and tries again.
  if (!endpoint.ok()) co_return;
  runtime::Result<std::shared_ptr<net::WsConnection>> connected =
      co_await net::WsConnection::connect(std::move(endpoint).value(), options.connection);
  if (!connected.ok()) co_return;
  const std::shared_ptr<net::WsConnection> connection = std::move(connected).value();
  while (true) {
    runtime::Result<net::WsMessage> message = co_await connection->read();
    if (!message.ok() || message->kind == net::WsMessageKind::Close || message->kind == net::WsMessageKind::End) break;
    if (message->kind != net::WsMessageKind::Text) continue;
    const std::optional<double> price = read_trade_price(message->data);
    if (!price) continue;
    // The strong pointer lasts for one store only. Held across the read above, it would keep the
    // cell alive and the task would never end.
    const std::shared_ptr<SolUsdPriceState> alive = cell.lock();
    if (!alive) break;
    co_await alive->store(*price);
  }
  connection->close();
}

}  // namespace

SolPriceStreamOptions sol_price_stream_options() {
  const std::optional<std::string> configured = config::EnvStore::get(config::kSolUsdtStreamUrlSetting);
  // A setting that is missing or only blanks falls back to the default stream; a usable one is
  // trimmed before use.
  const bool usable = configured && !utils::trim(*configured).empty();
  return {usable ? std::string(utils::trim(*configured)) : std::string(kDefaultSolUsdtStreamUrl), {}};
}

runtime::Task<double> SolUsdPriceState::sol_usd_price() const {
  auto price = co_await price_.read();
  co_return *price;
}

runtime::Task<void> SolUsdPriceState::store(double price) {
  auto held = co_await price_.write();
  *held = price;
}

std::optional<double> read_trade_price(std::string_view message) {
  const runtime::Result<BinanceTrade> trade = json::from_text<BinanceTrade>(message);
  if (!trade.ok()) return std::nullopt;
  const std::optional<double> price = utils::parse_f64(trade->p);
  // Refusing zero, negative and non-finite values leaves the last good price in place.
  if (!price || !std::isfinite(*price) || *price <= 0.0) return std::nullopt;
  return price;
}

std::shared_ptr<SolUsdPriceState> init_sol_usd_price_state(SolPriceStreamOptions options) {
  auto cell = std::make_shared<SolUsdPriceState>();
  runtime::spawn(sol_usdt_price_stream(cell, std::move(options)));
  return cell;
}

runtime::Task<void> sol_usdt_price_stream(std::weak_ptr<SolUsdPriceState> cell, SolPriceStreamOptions options) {
  while (!cell.expired()) {
    // Both arguments go by reference, which holds because they live in this coroutine's frame
    // while it awaits.
    co_await read_prices(cell, options);
    // The pause follows every round, so an endpoint that refuses at once is not retried in a tight
    // loop.
    co_await runtime::sleep_for(kPriceStreamRetry);
  }
}

}  // namespace quorvel::wallet
