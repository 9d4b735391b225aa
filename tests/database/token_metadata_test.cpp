/*
 * Tests how token metadata is stored, read back, listed and checked for presence. Two single-row
 * reads are compared throughout: get_token_metadata returns every stored field and forgives bad
 * cells in the later columns, while fetch_token_metadata reads fewer columns and fails on bad
 * cells. Rows normally enter through the Database; raw SQL then plants cells, triggers or a
 * dropped table that the Database itself would not produce.
 */
#include <cmath>
#include <functional>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The values differ from the defaults, such as 6 decimals against 9 and mayhem_mode true, so a
// field lost on the way cannot pass unnoticed. The quotes, the newline and the accented letter
// check that text survives unchanged.
TokenMetadata full_metadata() {
  TokenMetadata m = metadata_of("MintFull111", 1'700'000'000'123);
  m.name = "Token \"One\"";
  m.symbol = "ONE";
  m.image = "https://img.invalid/one.png";
  m.description = "línea\nnueva";
  m.created_on = "https://pump.fun";
  m.twitter = "https://x.invalid/one";
  m.telegram = "https://t.invalid/one";
  m.website = "https://one.invalid";
  m.creation_block = 301'000'000;
  m.bundle_count = 12;
  m.decimals = 6;
  m.mayhem_mode = true;
  m.total_supply = 1e9;
  m.initial_bonding_curve_supply = 7.93e8;
  m.dev_initial_buy = 3.5e7;
  m.initial_price = 2.8e-8;
  m.dev_address = "DevWallet111";
  return m;
}

using TokenMetadataStore = TokenDataTest;

TEST_F(TokenMetadataStore, ARowReadsBackAsItWasStored) {
  const TokenMetadata full = full_metadata();
  ASSERT_TRUE(db_->insert_token_metadata(full).ok());
  EXPECT_EQ(value("SELECT mayhem_mode FROM tokens_metadata"), "1");

  auto read = db_->get_token_metadata(full.mint);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, full);

  auto fetched = db_->fetch_token_metadata(full.mint);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  TokenMetadata expected = full;
  // fetch_token_metadata does not read these two columns, so it reports 9 and false although the
  // row holds 6 and 1.
  expected.decimals = 9;
  expected.mayhem_mode = false;
  EXPECT_EQ(*fetched, expected);

  // With the optional fields unset, the columns must hold SQL NULL, not an empty string or zero.
  const TokenMetadata bare = metadata_of("MintBare222", 5);
  ASSERT_TRUE(db_->insert_token_metadata(bare).ok());
  EXPECT_EQ(db_->get_token_metadata(bare.mint).value(), bare);
  for (const char* column : {"name", "creation_block", "total_supply", "dev_address"}) {
    EXPECT_EQ(value(std::string("SELECT ") + column + " FROM tokens_metadata WHERE mint = 'MintBare222'"), "NULL");
  }
}

TEST_F(TokenMetadataStore, AnInsertReplacesTheWholeRowOfItsMint) {
  ASSERT_TRUE(db_->insert_token_metadata(full_metadata()).ok());
  // These values are changed outside the Database so that a merge would show: if the insert
  // updated just the columns it has values for, 40 or 3 could survive.
  run("UPDATE tokens_metadata SET bundle_count = 40, decimals = 3");
  const TokenMetadata replacement = metadata_of("MintFull111", 9);
  ASSERT_TRUE(db_->insert_token_metadata(replacement).ok());
  EXPECT_EQ(db_->get_token_metadata("MintFull111").value(), replacement);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
}

TEST_F(TokenMetadataStore, AMissingMintIsAnEmptyAnswer) {
  auto read = db_->get_token_metadata("nowhere");
  // A missing row is a successful read holding an empty optional, so callers must test both ok()
  // and has_value().
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
  auto fetched = db_->fetch_token_metadata("nowhere");
  ASSERT_TRUE(fetched.ok());
  EXPECT_FALSE(fetched->has_value());
  EXPECT_THAT(db_->get_all_token_metadata().value(), ::testing::IsEmpty());
  EXPECT_THAT(db_->list_metadata_mints().value(), ::testing::IsEmpty());
}

// Cells written behind the store's back: the full read falls back on the
// last eight columns, the 18-column read is strict on them.
TEST_F(TokenMetadataStore, OddCellsReadByEachReadsRules) {
  // One damaged cell and what each read makes of it. An empty error means the read must succeed,
  // and its check function then runs on the result.
  struct Case {
    const char* assignment;
    std::optional<std::string> full_error;  // none: the full read succeeds
    std::function<void(const TokenMetadata&)> check_full;
    std::optional<std::string> fetch_error;
    std::function<void(const TokenMetadata&)> check_fetch;
  };
  // Stands in where a read fails, or where it succeeds and the case has nothing to check.
  const auto none = [](const TokenMetadata&) {};
  // A count of -3 shows the split: the full read returns -3, the fetch returns 0. Decimals of 300
  // do not fit, so the full read falls back to 9, whereas 0 is a valid value and is kept. The
  // index in an error is the zero-based column position, such as 10 for fetched_at and 12 for
  // bundle_count. The last three cases damage earlier columns, where the full read is strict too.
  const Case cases[] = {
      {"bundle_count = NULL", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.bundle_count, 0); }, "index: 12", none},
      {"bundle_count = -3", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.bundle_count, -3); }, {},
       [](const TokenMetadata& m) { EXPECT_EQ(m.bundle_count, 0); }},
      {"bundle_count = 'many'", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.bundle_count, 0); }, "index: 12", none},
      {"decimals = 300", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 9); }, {},
       [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 9); }},
      {"decimals = NULL", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 9); }, {}, none},
      {"decimals = 'six'", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 9); }, {}, none},
      {"decimals = 0", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 0); }, {},
       [](const TokenMetadata& m) { EXPECT_EQ(m.decimals, 9); }},
      {"mayhem_mode = 2", {}, [](const TokenMetadata& m) { EXPECT_TRUE(m.mayhem_mode); }, {},
       [](const TokenMetadata& m) { EXPECT_FALSE(m.mayhem_mode); }},
      {"mayhem_mode = NULL", {}, [](const TokenMetadata& m) { EXPECT_FALSE(m.mayhem_mode); }, {}, none},
      {"mayhem_mode = 'yes'", {}, [](const TokenMetadata& m) { EXPECT_FALSE(m.mayhem_mode); }, {}, none},
      {"total_supply = 1000000000", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.total_supply, 1e9); }, {},
       [](const TokenMetadata& m) { EXPECT_EQ(m.total_supply, 1e9); }},
      {"total_supply = 'lots'", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.total_supply, std::nullopt); },
       "index: 13", none},
      {"initial_price = x'00'", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.initial_price, std::nullopt); },
       "index: 16", none},
      {"dev_address = x'07'", {}, [](const TokenMetadata& m) { EXPECT_EQ(m.dev_address, std::nullopt); },
       "index: 17", none},
      {"dev_address = CAST(x'ff' AS TEXT)", {},
       [](const TokenMetadata& m) { EXPECT_EQ(m.dev_address, std::nullopt); }, "invalid utf-8", none},
      {"created_on = x'01'", "index: 5", none, "index: 5", none},
      {"fetched_at = 1.5", "index: 10", none, "index: 10", none},
      {"creation_block = 'genesis'", "index: 11", none, "index: 11", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    // Inserting replaces the whole row, which undoes the damage of the previous case.
    ASSERT_TRUE(db_->insert_token_metadata(full_metadata()).ok());
    run(std::string("UPDATE tokens_metadata SET ") + c.assignment);

    auto full = db_->get_token_metadata("MintFull111");
    auto all = db_->get_all_token_metadata();
    if (c.full_error) {
      ASSERT_FALSE(full.ok());
      EXPECT_THAT(full.error(), HasSubstr(*c.full_error));
      // The list read follows the rules of the full read, so the cell that fails one fails the
      // other.
      EXPECT_FALSE(all.ok());
    } else {
      ASSERT_TRUE(full.ok()) << full.error();
      c.check_full(full->value());
      ASSERT_TRUE(all.ok()) << all.error();
      // The table holds a single row, so front() is the row just read by mint.
      EXPECT_EQ(all->front(), full->value());
    }

    auto fetched = db_->fetch_token_metadata("MintFull111");
    if (c.fetch_error) {
      ASSERT_FALSE(fetched.ok());
      EXPECT_THAT(fetched.error(), HasSubstr(*c.fetch_error));
    } else {
      ASSERT_TRUE(fetched.ok()) << fetched.error();
      c.check_fetch(fetched->value());
    }
  }
}

TEST_F(TokenMetadataStore, AllRowsComeInMintOrderAndOneBadRowFailsTheList) {
  // Inserted out of order on purpose. The sort is by byte value, so the capital C comes before the
  // lowercase letters.
  for (const char* mint : {"b-mint", "C-mint", "a-mint"}) add_token(mint, 1);
  auto all = db_->get_all_token_metadata();
  ASSERT_TRUE(all.ok());
  std::vector<std::string> mints;
  for (const auto& m : *all) mints.push_back(m.mint);
  EXPECT_THAT(mints, ElementsAre("C-mint", "a-mint", "b-mint"));
  // No order is asserted for this list, unlike the one above.
  EXPECT_THAT(db_->list_metadata_mints().value(), UnorderedElementsAre("a-mint", "b-mint", "C-mint"));
  EXPECT_EQ(db_->count_token_metadata().value(), 3);

  // A blob in uri cannot be read as text. The two intact rows are not returned either, because the
  // list is all or nothing.
  run("UPDATE tokens_metadata SET uri = x'05' WHERE mint = 'b-mint'");
  EXPECT_FALSE(db_->get_all_token_metadata().ok());
}

TEST_F(TokenMetadataStore, ABatchStoresInOneTransactionAndCountsTheRowsItStored) {
  // An empty batch succeeds with a count of zero.
  EXPECT_EQ(db_->batch_insert_token_metadata({}).value(), 0u);

  TokenMetadata first = metadata_of("MintA", 1);
  first.name = "first";
  TokenMetadata second = metadata_of("MintA", 2);
  second.name = "second";
  TokenMetadata no_supply = metadata_of("MintB", 3);
  // SQLite stores a NaN as NULL, so the supply reads back as absent.
  no_supply.total_supply = std::nan("");
  auto stored = db_->batch_insert_token_metadata({first, second, no_supply});
  ASSERT_TRUE(stored.ok()) << stored.error();
  // The count is of successful inserts, not of rows left: MintA is stored twice and the second
  // record replaces the first, so 3 inserts leave 2 rows.
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(db_->get_token_metadata("MintA").value()->name, "second");
  EXPECT_EQ(value("SELECT total_supply FROM tokens_metadata WHERE mint = 'MintB'"), "NULL");
}

TEST_F(TokenMetadataStore, ABatchSkipsTheRecordsThatFail) {
  // The trigger makes the insert of one mint fail inside the batch, with "refused" as the error
  // text.
  run("CREATE TRIGGER refuse_bad BEFORE INSERT ON tokens_metadata WHEN NEW.mint = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ::testing::internal::CaptureStderr();
  // The bad record sits between two good ones, which shows that the batch goes on after a failure
  // and still commits what came before it. The status stays ok, so the lower count and the line on
  // stderr are the signs of the skipped record.
  auto stored = db_->batch_insert_token_metadata({metadata_of("good1", 1), metadata_of("bad", 1),
                                                   metadata_of("good2", 1)});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, 2u);
  EXPECT_THAT(err, HasSubstr("Failed to insert metadata for bad: refused"));
  EXPECT_THAT(db_->list_metadata_mints().value(), UnorderedElementsAre("good1", "good2"));
}

TEST_F(TokenMetadataStore, PresenceChecks) {
  add_token("with-both", 1);
  add_token("metadata-only", 1);
  add_trade(trade_of("sig-1", "with-both", "buy", 1.0, 1.0, 10));
  // A trade can be stored for a mint that has no metadata row, which gives the trades-only case.
  add_trade(trade_of("sig-2", "trades-only", "buy", 1.0, 1.0, 10));

  EXPECT_TRUE(db_->check_token_exists_in_metadata("metadata-only").value());
  EXPECT_FALSE(db_->check_token_exists_in_metadata("trades-only").value());

  EXPECT_THAT(db_->diagnostic_check({}), ::testing::IsEmpty());
  // Answers keep the order of the request, and a repeated mint is answered each time. The first
  // flag is for metadata, the second for trades.
  EXPECT_THAT(db_->diagnostic_check({"metadata-only", "trades-only", "with-both", "nothing", "with-both"}),
              ElementsAre(TokenPresence{"metadata-only", true, false}, TokenPresence{"trades-only", false, true},
                          TokenPresence{"with-both", true, true}, TokenPresence{"nothing", false, false},
                          TokenPresence{"with-both", true, true}));

  // With the table gone the trade lookup cannot run. The check reports false for trades and still
  // answers for metadata, so false can also mean that the lookup failed.
  run("DROP TABLE raw_transactions");
  EXPECT_THAT(db_->diagnostic_check({"with-both"}), ElementsAre(TokenPresence{"with-both", true, false}));
}

}  // namespace
}  // namespace quorvel::database
