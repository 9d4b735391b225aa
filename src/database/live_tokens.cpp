/*
 * Builds token records and mint lists from SQL over tokens_metadata, with one column list that a
 * single row mapper reads by position. The traded-token queries pick a mint when raw_transactions
 * holds a row for it within the last kDayMs of the synced clock; the lookup by mint has no such
 * condition. A row that cannot be read turns the whole result into an error instead of being
 * skipped. Records are filled in two steps: first the fields both kinds share, then the
 * placeholders of one kind or the other.
 */
#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/sql.hpp"
#include "database/time_window.hpp"
#include "runtime/synced_clock.hpp"

// Radar records straight from the metadata, for callers that cannot wait for
// the token cache: identity and links from the row, placeholders for every
// figure the cache computes.
namespace quorvel::database {
namespace {

// identity() reads these columns by number, 0 to 6, so a column added or moved here must change
// there too. A NULL symbol, name or image is replaced in the query; the three links come through
// as stored and are read as optional.
constexpr const char* kColumns =
    "tm.mint, COALESCE(tm.symbol, 'UNK'), COALESCE(tm.name, 'Unknown'), COALESCE(tm.image, ''), tm.twitter, "
    "tm.telegram, tm.website FROM tokens_metadata tm";
const std::string kOneToken = std::string("SELECT ") + kColumns + " WHERE tm.mint = ?1";
// Each token once: one probe of the (mint, timestamp) index per metadata row
// instead of a join over every trade of the day.
constexpr const char* kTradedSince =
    " WHERE EXISTS (SELECT 1 FROM raw_transactions rt WHERE rt.mint = tm.mint AND rt.timestamp >= ?1)";
const std::string kTradedTokens = std::string("SELECT ") + kColumns + kTradedSince + " ORDER BY tm.fetched_at DESC";
// The same filter as kTradedTokens but without an ORDER BY, so the mints come in no promised
// order.
const std::string kTradedMints = std::string("SELECT tm.mint FROM tokens_metadata tm") + kTradedSince;

runtime::Result<records::TokenData> identity(SQLite::Statement& row, std::optional<double> sol_usd_price) {
  sql::RowReader reader(row);
  records::TokenData token;
  token.mint = reader.text(0);
  token.symbol = reader.text(1);
  token.name = reader.text(2);
  token.image = reader.text(3);
  token.twitter = reader.optional_text(4);
  token.telegram = reader.optional_text(5);
  token.website = reader.optional_text(6);
  // One check after the seven reads covers them all; on failure the half-filled token is dropped.
  if (!reader.ok()) return reader.error();
  token.sol_usd_price = sol_usd_price;
  token.bot_activity_ratio = 0.0;
  token.top_wallet_ratio = 15.0;
  token.liquidity_usd = 0.0;
  token.top_10_holders_ratio = 0.0;
  token.holder_count = 0;
  token.transactions_formatted = "0";
  token.zone_category = "watch";
  token.age_formatted = "0s";
  token.last_activity_formatted = "now";
  token.risk_level = "medium";
  token.priority_level = 3;
  return token;
}

// The placeholders of the single-token record.
void as_single_token(records::TokenData& token, std::int64_t now) {
  token.buy_sell_ratio = 1.0;
  token.behavior_score = 0.0;
  token.macd_score = 0.0;
  token.last_transaction = now;
  // The single record spans a whole day, while as_listed_token gives both ends the same instant.
  token.first_transaction = now - kDayMs;
  token.volume_ratio = 1.0;
  token.price_formatted = "0";
  token.change24h_formatted = "0%";
  token.volume_formatted = "0";
  token.market_cap_formatted = "0";
  token.liquidity_formatted = "0";
}

// The placeholders of a record of the traded-tokens list.
void as_listed_token(records::TokenData& token, std::int64_t now) {
  // These four counts are set for listed tokens only. In turn buy_sell_ratio, behavior_score,
  // macd_score and volume_ratio are not touched here and stay as TokenData starts them.
  token.buy_count_1m = 0;
  token.sell_count_1m = 0;
  token.total_buy_count = 0;
  token.total_sell_count = 0;
  token.last_transaction = now;
  token.first_transaction = now;
  token.price_formatted = "0.00000000 SOL";
  token.change24h_formatted = "0.0%";
  token.volume_formatted = "0 SOL";
  token.market_cap_formatted = "$0";
  token.liquidity_formatted = "$0";
}

}  // namespace

runtime::Result<std::optional<records::TokenData>> Database::get_live_token_data_by_mint(const std::string& mint,
                                                                             std::optional<double> sol_usd_price) {
  return sql::guard([&]() -> runtime::Result<std::optional<records::TokenData>> {
    SQLite::Statement query(db_, kOneToken);
    query.bind(1, mint);
    // An unknown mint is a success holding an empty optional, so callers can tell it from a failed
    // read.
    if (!query.executeStep()) return std::optional<records::TokenData>{};
    auto token = identity(query, sol_usd_price);
    if (!token) return runtime::make_error(token.error());
    as_single_token(*token, runtime::synced_now_ms());
    return std::optional<records::TokenData>(std::move(*token));
  });
}

runtime::Result<std::vector<records::TokenData>> Database::get_live_tokens_data(std::optional<double> sol_usd_price) {
  return sql::guard([&]() -> runtime::Result<std::vector<records::TokenData>> {
    SQLite::Statement query(db_, kTradedTokens);
    // The query compares with >=, so a trade stamped exactly at this cutoff still counts.
    query.bind(1, runtime::synced_now_ms() - kDayMs);
    std::vector<records::TokenData> tokens;
    while (query.executeStep()) {
      auto token = identity(query, sol_usd_price);
      if (!token) return runtime::make_error(token.error());
      // The clock is read again for each row, so the times in one list may differ slightly.
      as_listed_token(*token, runtime::synced_now_ms());
      tokens.push_back(std::move(*token));
    }
    return tokens;
  });
}

runtime::Result<std::vector<std::string>> Database::get_live_token_mints() {
  return sql::guard([&]() -> runtime::Result<std::vector<std::string>> {
    SQLite::Statement query(db_, kTradedMints);
    query.bind(1, runtime::synced_now_ms() - kDayMs);
    // text_rows steps the statement without a guard of its own, so it has to run inside this one.
    return text_rows(query);
  });
}

runtime::Result<std::vector<std::string>> Database::get_traded_mints_among(const std::vector<std::string>& mints) {
  return mints_with_transactions_since(mints, runtime::synced_now_ms() - kDayMs);
}

}  // namespace quorvel::database
