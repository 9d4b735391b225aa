/*
 * Writes and reads token metadata rows, singly, in batches, by a list of mints or all at once.
 * Single inserts and single lookups lease their statement from the cache, the lookups through
 * one_row. full_row lets its later columns fall back to defaults, while fetched_row fails on a
 * column its strict reader rejects. Binding and reading go by column position, so each function
 * depends on the column order of its SQL text. diagnostic_check reports whether mints have
 * metadata and stored transactions.
 */
#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "database/batch_insert.hpp"
#include "database/database.hpp"
#include "database/mint_statement.hpp"
#include "database/sql.hpp"
#include "utils/text.hpp"

namespace quorvel::database {
namespace {

// The order of the columns is the order in which bind_metadata binds ?1 to ?20, so a new column
// has to be added in both places.
constexpr const char* kInsert =
    "INSERT OR REPLACE INTO tokens_metadata (mint, name, symbol, image, description, created_on, twitter, telegram, "
    "website, uri, fetched_at, creation_block, bundle_count, decimals, mayhem_mode, total_supply, "
    "initial_bonding_curve_supply, dev_initial_buy, initial_price, dev_address) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)";

// full_row reads these columns by position, from mint at 0 to dev_address at 19; the three queries
// below share the list and so the same reader.
constexpr const char* kSelectColumns =
    "SELECT mint, name, symbol, image, description, created_on, twitter, telegram, website, uri, fetched_at, "
    "creation_block, bundle_count, decimals, mayhem_mode, total_supply, initial_bonding_curve_supply, dev_initial_buy, "
    "initial_price, dev_address FROM tokens_metadata";
const std::string kSelectOne = std::string(kSelectColumns) + " WHERE mint = ?1";
const std::string kSelectAll = std::string(kSelectColumns) + " ORDER BY mint";
// The list of mints travels as one JSON text, so a single statement text serves a list of any
// length.
const std::string kSelectListed = std::string(kSelectColumns) + " WHERE mint IN (SELECT value FROM json_each(?1))";

// Leaves out decimals and mayhem_mode, so total_supply stands at 13 here and not at 15. Rows of
// this query belong to fetched_row and not to full_row.
constexpr const char* kFetchOne =
    "SELECT mint, name, symbol, image, description, created_on, twitter, telegram, website, uri, fetched_at, "
    "creation_block, bundle_count, total_supply, initial_bonding_curve_supply, dev_initial_buy, initial_price, "
    "dev_address FROM tokens_metadata WHERE mint = ?1";

void bind_metadata(SQLite::Statement& insert, const TokenMetadata& m) {
  insert.bind(1, m.mint);
  sql::bind_optional(insert, 2, m.name);
  sql::bind_optional(insert, 3, m.symbol);
  sql::bind_optional(insert, 4, m.image);
  sql::bind_optional(insert, 5, m.description);
  sql::bind_optional(insert, 6, m.created_on);
  sql::bind_optional(insert, 7, m.twitter);
  sql::bind_optional(insert, 8, m.telegram);
  sql::bind_optional(insert, 9, m.website);
  insert.bind(10, m.uri);
  insert.bind(11, m.fetched_at);
  sql::bind_optional(insert, 12, m.creation_block);
  insert.bind(13, m.bundle_count);
  insert.bind(14, static_cast<std::int32_t>(m.decimals));
  // SQLite has no boolean type, so the flag is stored as 1 or 0; full_row takes any integer other
  // than 0 as true.
  insert.bind(15, static_cast<std::int32_t>(m.mayhem_mode ? 1 : 0));
  sql::bind_optional(insert, 16, m.total_supply);
  sql::bind_optional(insert, 17, m.initial_bonding_curve_supply);
  sql::bind_optional(insert, 18, m.dev_initial_buy);
  sql::bind_optional(insert, 19, m.initial_price);
  sql::bind_optional(insert, 20, m.dev_address);
}

// The twelve columns from `mint` to `creation_block`, read strictly.
void read_identity(sql::RowReader& row, TokenMetadata& m) {
  // Both SELECT lists begin with these columns in the same order, which lets full_row and
  // fetched_row share this function.
  m.mint = row.text(0);
  m.name = row.optional_text(1);
  m.symbol = row.optional_text(2);
  m.image = row.optional_text(3);
  m.description = row.optional_text(4);
  m.created_on = row.optional_text(5);
  m.twitter = row.optional_text(6);
  m.telegram = row.optional_text(7);
  m.website = row.optional_text(8);
  m.uri = row.text(9);
  m.fetched_at = row.integer(10);
  m.creation_block = row.optional_integer(11);
}

std::optional<double> lenient_real(SQLite::Statement& row, int index) {
  const int type = row.getColumn(index).getType();
  if (type == SQLITE_FLOAT) return row.getColumn(index).getDouble();
  // A whole number may be stored as an integer, so 5 is taken as 5.0; text, blobs and null give
  // none.
  if (type == SQLITE_INTEGER) return static_cast<double>(row.getColumn(index).getInt64());
  return std::nullopt;
}

std::optional<std::int64_t> lenient_integer(SQLite::Statement& row, int index) {
  if (row.getColumn(index).getType() != SQLITE_INTEGER) return std::nullopt;
  return row.getColumn(index).getInt64();
}

// Every column; the last eight fall back to their defaults when unreadable.
runtime::Result<TokenMetadata> full_row(SQLite::Statement& row) {
  sql::RowReader reader(row);
  TokenMetadata m;
  read_identity(reader, m);
  // Checked before the lenient part, so a row whose identity cannot be read is an error and not a
  // half-filled token.
  if (!reader.ok()) return reader.error();
  m.bundle_count = lenient_integer(row, 12).value_or(0);
  const auto decimals = lenient_integer(row, 13);
  // The range check comes before the narrowing cast, which would turn 300 into 44. A stored 6
  // stays 6, while 300, -1 and null all become 9.
  m.decimals = decimals && *decimals >= 0 && *decimals <= 255 ? static_cast<std::uint8_t>(*decimals) : 9;
  m.mayhem_mode = lenient_integer(row, 14).value_or(0) != 0;
  m.total_supply = lenient_real(row, 15);
  m.initial_bonding_curve_supply = lenient_real(row, 16);
  m.dev_initial_buy = lenient_real(row, 17);
  m.initial_price = lenient_real(row, 18);
  if (row.getColumn(19).getType() == SQLITE_TEXT) {
    std::string address = row.getColumn(19).getString();
    // An address that is not valid UTF-8 is left out, and the rest of the row is kept.
    if (utils::is_valid_utf8(address)) m.dev_address = std::move(address);
  }
  return m;
}

runtime::Result<TokenMetadata> fetched_row(SQLite::Statement& row) {
  sql::RowReader reader(row);
  TokenMetadata m;
  read_identity(reader, m);
  // A negative stored count is raised to 0; full_row passes it through as it is.
  m.bundle_count = std::max<std::int64_t>(reader.integer(12), 0);
  m.total_supply = reader.optional_real(13);
  m.initial_bonding_curve_supply = reader.optional_real(14);
  m.dev_initial_buy = reader.optional_real(15);
  m.initial_price = reader.optional_real(16);
  m.dev_address = reader.optional_text(17);
  // One check at the end covers every column, the identity included. decimals and mayhem_mode keep
  // the defaults of TokenMetadata, as the query does not select them.
  if (!reader.ok()) return reader.error();
  return m;
}

template <class F>
runtime::Result<std::optional<TokenMetadata>> one_row(StatementCache& statements, SQLite::Database& db, std::string_view text,
                                             const std::string& mint, F convert) {
  return sql::guard([&]() -> runtime::Result<std::optional<TokenMetadata>> {
    // The lease has to outlive `query`, which is only a reference into it; its end resets the
    // statement and clears the mint.
    auto kept = statements.prepare(db, text);
    SQLite::Statement& query = *kept;
    query.bind(1, mint);
    // A mint without a row is a success with an empty optional.
    if (!query.executeStep()) return std::optional<TokenMetadata>{};
    auto row = convert(query);
    // `convert` must be the row function that fits `text`; nothing here checks that the two agree.
    if (!row) return runtime::make_error(row.error());
    return std::optional<TokenMetadata>(std::move(*row));
  });
}

}  // namespace

runtime::Status Database::insert_token_metadata(const TokenMetadata& metadata) {
  return sql::guard([&] {
    auto insert = statements_.prepare(db_, kInsert);
    bind_metadata(*insert, metadata);
    insert->exec();
  });
}

runtime::Result<std::uint64_t> Database::batch_insert_token_metadata(const std::vector<TokenMetadata>& tokens) {
  // Shares kInsert and bind_metadata with the single insert, so both write rows alike; the
  // callback names the mint of a failed token on standard error.
  return insert_batch(db_, kInsert, tokens, bind_metadata, [](const TokenMetadata& token, const std::string& error) {
    fmt::print(stderr, "Failed to insert metadata for {}: {}\n", token.mint, error);
  });
}

runtime::Result<std::optional<TokenMetadata>> Database::get_token_metadata(const std::string& mint) {
  return one_row(statements_, db_, kSelectOne, mint, full_row);
}

runtime::Result<std::optional<TokenMetadata>> Database::fetch_token_metadata(const std::string& mint) {
  return one_row(statements_, db_, kFetchOne, mint, fetched_row);
}

runtime::Result<std::vector<std::optional<TokenMetadata>>> Database::get_token_metadata_of(const std::vector<std::string>& mints) {
  using Rows = std::vector<std::optional<TokenMetadata>>;
  return sql::guard([&]() -> runtime::Result<Rows> {
    SQLite::Statement query(db_, kSelectListed);
    query.bind(1, mint_list(mints));
    // The query returns rows in no set order and skips unknown mints, so they are gathered by mint
    // first and then laid out in the order asked for.
    std::unordered_map<std::string, TokenMetadata> by_mint;
    while (query.executeStep()) {
      auto row = full_row(query);
      if (!row) return runtime::make_error(row.error());
      // The key is copied out first, because the row it comes from is moved in the next call.
      std::string mint = row->mint;
      by_mint.emplace(std::move(mint), std::move(*row));
    }
    Rows rows;
    rows.reserve(mints.size());
    for (const auto& mint : mints) {
      const auto found = by_mint.find(mint);
      // The result matches `mints` place by place: asked for A, B, A with only A stored, it gives
      // A, none, A. The row is copied, not moved, so that a repeated mint finds it intact.
      rows.push_back(found == by_mint.end() ? std::nullopt : std::optional<TokenMetadata>(found->second));
    }
    return rows;
  });
}

runtime::Result<std::vector<TokenMetadata>> Database::get_all_token_metadata() {
  return sql::guard([&]() -> runtime::Result<std::vector<TokenMetadata>> {
    SQLite::Statement query(db_, kSelectAll);
    std::vector<TokenMetadata> rows;
    while (query.executeStep()) {
      auto row = full_row(query);
      // A single unreadable row fails the whole read, so callers get every token or an error.
      if (!row) return runtime::make_error(row.error());
      rows.push_back(std::move(*row));
    }
    return rows;
  });
}

runtime::Result<std::vector<std::string>> Database::list_metadata_mints() {
  return sql::guard([&]() -> runtime::Result<std::vector<std::string>> {
    SQLite::Statement query(db_, "SELECT mint FROM tokens_metadata");
    return text_rows(query);
  });
}

runtime::Result<bool> Database::check_token_exists_in_metadata(const std::string& mint) {
  return sql::guard([&] {
    SQLite::Statement query(db_, "SELECT 1 FROM tokens_metadata WHERE mint = ? LIMIT 1");
    query.bind(1, mint);
    // executeStep is true when there is a row, so the selected 1 is never read.
    return query.executeStep();
  });
}

std::vector<TokenPresence> Database::diagnostic_check(const std::vector<std::string>& mints) {
  std::vector<TokenPresence> presence;
  presence.reserve(mints.size());
  for (const auto& mint : mints) {
    const auto metadata = count_for_mint(db_, "SELECT COUNT(*) FROM tokens_metadata WHERE mint = ?", mint);
    const auto transactions = count_for_mint(db_, "SELECT COUNT(*) FROM raw_transactions WHERE mint = ?", mint);
    // A count that gives no value is taken as 0, so the mint then shows as absent and no error
    // reaches the caller. The result has one entry per mint, in the order given.
    presence.push_back({mint, metadata.value_or(0) > 0, transactions.value_or(0) > 0});
  }
  return presence;
}

}  // namespace quorvel::database
