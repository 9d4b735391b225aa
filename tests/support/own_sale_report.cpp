#include "support/own_sale_report.hpp"

#include "database/raw_transaction.hpp"
#include "net/http_client.hpp"
#include "runtime/runtime.hpp"
#include "trading/own_tx_detector/own_tx_detector.hpp"

namespace quorvel::testing {

runtime::Status report_own_sale(const database::DatabasePool& pool, const std::string& wallet, const std::string& mint,
                       const std::string& signature, double sol, double tokens) {
  database::RawTransaction tx;
  tx.signature = signature;
  tx.mint = mint;
  tx.trader_public_key = wallet;
  tx.tx_type = "sell";
  tx.sol_amount = sol;
  tx.token_amount = tokens;
  tx.price = sol / tokens;
  return runtime::block_on(trading::own_tx_detector::process_own_sell_transaction(wallet, tx, pool));
}

void release_held_answer(const fakes::SwapApi& api) {
  (void)net::HttpClient{}.perform(net::HttpRequest::get(api.ultra_url() + "/search"));
}

}  // namespace quorvel::testing
