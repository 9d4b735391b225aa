#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cache/token_sources.hpp"
#include "net/ws_client.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// The exchange's public SOL/USDT trade stream; the setting
// config::kSolUsdtStreamUrlSetting names another.
inline constexpr std::string_view kDefaultSolUsdtStreamUrl = "wss://stream.binance.com:9443/ws/solusdt@trade";
// Wait before each new connection after a failure or a close.
inline constexpr auto kPriceStreamRetry = std::chrono::seconds(5);

// Where the price stream reads from. Its connection's idle time-out (60 s by
// default) ends a silent link.
struct SolPriceStreamOptions {
  std::string url;
  net::WsClientOptions connection;
};
// The setting's address when it is not blank, else the default.
SolPriceStreamOptions sol_price_stream_options();

// The process's SOL price in USD: 150.0 until the stream's first trade, then
// the last traded price. Readers never wait for the network.
class SolUsdPriceState final : public cache::SolPriceSource {
 public:
  SolUsdPriceState() : price_(cache::kDefaultSolUsdPrice) {}

  runtime::Task<double> sol_usd_price() const override;
  runtime::Task<void> store(double price);

 private:
  mutable runtime::AsyncRwLock<double> price_;
};

// The trade price of one stream message: an object whose "p" is a decimal
// text (or an array of that one text) holding a finite price above 0. None
// for anything else; a zero or negative price would corrupt every USD figure.
std::optional<double> read_trade_price(std::string_view message);

// Creates the cell and starts its stream task, which ends once the cell is gone.
std::shared_ptr<SolUsdPriceState> init_sol_usd_price_state(SolPriceStreamOptions options = sol_price_stream_options());

// For the life of the cell: connect, store the price of each readable trade
// message, and after a failure, a close or an idle time-out wait 5 s and
// connect again. The client sends nothing.
runtime::Task<void> sol_usdt_price_stream(std::weak_ptr<SolUsdPriceState> cell, SolPriceStreamOptions options);

inline runtime::Task<double> get_sol_usd_price(const SolUsdPriceState& cell) { return cell.sol_usd_price(); }

}  // namespace quorvel::wallet
