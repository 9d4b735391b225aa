/*
 * Builds token records with fixed filler values and stores them for the database tests. Metadata
 * and trades go through the Database under test, while positions are inserted with plain SQL.
 */
#include "token_fixture.hpp"

#include <fmt/format.h>

namespace quorvel::database::testing {

TokenMetadata metadata_of(const std::string& mint, std::int64_t fetched_at) {
  // Fields not set here keep the defaults of TokenMetadata, which makes this the minimal record.
  TokenMetadata m;
  m.mint = mint;
  m.uri = "https://example.invalid/" + mint + ".json";
  m.fetched_at = fetched_at;
  return m;
}

RawTransaction trade_of(const std::string& signature, const std::string& mint, const std::string& tx_type,
                        double price, double sol_amount, std::int64_t timestamp) {
  RawTransaction t;
  t.signature = signature;
  t.mint = mint;
  // The wallet follows the signature, so trades with different signatures count as different
  // traders.
  t.trader_public_key = "wallet-" + signature;
  t.tx_type = tx_type;
  t.token_amount = 1000.0;
  t.sol_amount = sol_amount;
  t.v_tokens_in_bonding_curve = 1e9;
  t.v_sol_in_bonding_curve = 30.0;
  t.price = price;
  t.market_cap_sol = 30.0;
  t.pool = "pump";
  t.timestamp = timestamp;
  return t;
}

void TokenDataTest::add_token(const std::string& mint, std::int64_t fetched_at) {
  // A failed ASSERT returns from this helper alone; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(db_->insert_token_metadata(metadata_of(mint, fetched_at)).ok());
}

void TokenDataTest::add_trade(const RawTransaction& trade) {
  const runtime::Status stored = db_->insert_raw_transaction(trade);
  ASSERT_TRUE(stored.ok()) << stored.error();
}

void TokenDataTest::add_position(const std::string& id, const std::string& mint, const std::string& status) {
  run(fmt::format("INSERT INTO trades (id, mint, symbol, name, amount_sol, buy_price, open_date, status) "
                  "VALUES ('{}', '{}', 'SYM', 'Name', 0.5, 0.000001, 1700000000000, '{}')",
                  id, mint, status));
}

// The query must yield a number: std::stoll throws on text such as NULL.
std::int64_t TokenDataTest::count(const std::string& select) { return std::stoll(value(select)); }

}  // namespace quorvel::database::testing
