#pragma once

#include <cstdint>
#include <string>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter/quote.hpp"
#include "swap/jupiter/swap_response.hpp"

namespace quorvel::swap::jupiter {

// The swap API's quote and swap-build calls, for fee estimates and simulated
// buys. One request per call, no retries, no state between calls; every step
// prints its line on standard output, a few also log.
class JupiterClient {
 public:
  // 15 s per request, 10 s to connect, user agent "Quorvel/1.0".
  static net::HttpClientOptions default_http_options();

  // The configured v1 base (config::kSwapV1UrlSetting) and the default options.
  JupiterClient();
  JupiterClient(std::string base_url, net::HttpClientOptions http_options);

  // SOL into the token: `sol_amount` in SOL, asked in lamports.
  runtime::Task<runtime::Result<JupiterQuote>> get_buy_quote(std::string token_mint, double sol_amount,
                                                    std::uint32_t slippage_bps) const;
  // The token into SOL: `token_amount` in the token's base units.
  runtime::Task<runtime::Result<JupiterQuote>> get_sell_quote(std::string token_mint, std::uint64_t token_amount,
                                                     std::uint32_t slippage_bps) const;
  // The unsigned transaction that carries out `quote` for the wallet; both
  // compute figures are left to the API.
  runtime::Task<runtime::Result<JupiterSwapResponse>> get_swap_transaction(JupiterQuote quote, std::string user_public_key,
                                                                  bool wrap_and_unwrap_sol) const;

  const std::string& quote_base_url() const { return quote_base_url_; }
  const std::string& swap_base_url() const { return swap_base_url_; }

 private:
  // Steps shared by both sides; `tag` is "[JUPITER][BUY]" or "[JUPITER][SELL]".
  runtime::Task<runtime::Result<JupiterQuote>> fetch_quote(std::string tag, std::string appended) const;

  std::string quote_base_url_;
  std::string swap_base_url_;
  net::HttpClient http_client_;
};

}  // namespace quorvel::swap::jupiter
