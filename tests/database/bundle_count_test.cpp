/*
 * Checks the count of buys made in the block in which a token was created, and the log line that
 * the count leads to. The fixture stores a token with a creation block and adds trades in chosen
 * blocks; calculate_bundle_count counts the matching ones, stores the number in the token's
 * metadata row and returns it with the block. Logging is a separate step: the caller passes that
 * result to log_bundle_grade.
 */
#include <gmock/gmock.h>

#include "database/bundle_count.hpp"
#include "database/database.hpp"
#include "support/log_capture.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

// The expected log lines below spell this number out, so the two must change together.
constexpr std::int64_t kCreationBlock = 301'000'000;

class BundleCount : public TokenDataTest {
 protected:
  void add_created_token(const std::string& mint) {
    TokenMetadata m = metadata_of(mint, 1);
    m.creation_block = kCreationBlock;
    ASSERT_TRUE(db_->insert_token_metadata(m).ok());
  }
  void add_block_trade(const std::string& signature, const std::string& mint, const std::string& tx_type,
                       std::optional<std::int64_t> block) {
    RawTransaction t = trade_of(signature, mint, tx_type, 1.0, 1.0, 1);
    t.block = block;
    add_trade(t);
  }
  std::string stored_count(const std::string& mint) {
    return value("SELECT bundle_count FROM tokens_metadata WHERE mint = '" + mint + "'");
  }
};

// The sell, the later block, the missing block and the other mint each differ from a counted buy
// in one respect, which leaves 3. The second call counts afresh: it stores 4, where adding to the
// stored number would give 7.
TEST_F(BundleCount, CountsBuysOfAnyCaseInTheCreationBlock) {
  add_created_token("MintA");
  add_block_trade("b1", "MintA", "buy", kCreationBlock);
  add_block_trade("b2", "MintA", "BUY", kCreationBlock);
  add_block_trade("b3", "MintA", "Buy", kCreationBlock);
  add_block_trade("sell", "MintA", "sell", kCreationBlock);
  add_block_trade("later", "MintA", "buy", kCreationBlock + 1);
  add_block_trade("no-block", "MintA", "buy", std::nullopt);
  add_block_trade("other-mint", "MintB", "buy", kCreationBlock);
  ASSERT_TRUE(db_->calculate_bundle_count("MintA").ok());
  EXPECT_EQ(stored_count("MintA"), "3");

  add_block_trade("b4", "MintA", "buy", kCreationBlock);
  ASSERT_TRUE(db_->calculate_bundle_count("MintA").ok());
  EXPECT_EQ(stored_count("MintA"), "4");
}

TEST_F(BundleCount, NoCreationBlockWritesNothing) {
  add_token("NoBlock", 1);
  // A marker: one counted buy would turn it into 1 and a failed count into 0, so 7 shows that
  // nothing was written.
  run("UPDATE tokens_metadata SET bundle_count = 7");
  add_block_trade("b1", "NoBlock", "buy", kCreationBlock);
  quorvel::testing::LogCapture logs;
  EXPECT_TRUE(db_->calculate_bundle_count("NoBlock").ok());
  EXPECT_TRUE(db_->calculate_bundle_count("NoRow").ok());
  EXPECT_EQ(stored_count("NoBlock"), "7");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(BundleCount, AFailedCountStoresZeroAndAFailedUpdateIsTheError) {
  add_created_token("MintA");
  run("UPDATE tokens_metadata SET bundle_count = 7");
  // Without the table the count itself fails, which is not reported as an error: 0 replaces the 7.
  ASSERT_TRUE(db_->execute_custom_query("DROP TABLE raw_transactions", {}, QueryAccess::ReadWrite).ok());
  ASSERT_TRUE(db_->calculate_bundle_count("MintA").ok());
  EXPECT_EQ(stored_count("MintA"), "0");

  // The trades table is still gone, so the count fails again; the error returned is the one from
  // the refused update.
  run("CREATE TRIGGER refuse BEFORE UPDATE ON tokens_metadata BEGIN SELECT RAISE(ABORT, 'read only'); END");
  quorvel::testing::LogCapture logs;
  const auto stored = db_->calculate_bundle_count("MintA");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "read only");
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(BundleCount, GradesTheCountInTheLog) {
  struct Case {
    int buys;
    const char* line;  // empty: nothing logged
  };
  // The counts lie on both sides of the limits 10, 20, 50 and 100. The lines show the first eight
  // characters of the mint, LongMint. The cases must stay in rising order, because trades are
  // added from one to the next and not removed.
  const Case cases[] = {
      {9, ""},
      {10, "INFO  quorvel_v2_lib::database] ℹ️ Low bundle count for token LongMint: 10 BUY transactions in block "
           "301000000"},
      {19, "ℹ️ Low bundle count for token LongMint: 19 BUY"},
      {20, "INFO  quorvel_v2_lib::database] 📊 Moderate bundle count for token LongMint: 20 BUY transactions in block "
           "301000000 (suspicious)"},
      {49, "📊 Moderate bundle count for token LongMint: 49 BUY"},
      {50, "WARN  quorvel_v2_lib::database] ⚠️ HIGH bundle count for token LongMint: 50 BUY transactions in block "
           "301000000 (likely coordinated attack)"},
      {99, "⚠️ HIGH bundle count for token LongMint: 99 BUY"},
      {100, "WARN  quorvel_v2_lib::database] 🚨 EXTREME bundle count detected for token LongMint: 100 BUY "
            "transactions in block 301000000 (MASSIVE SNIPER/RUG ATTACK)"},
  };
  const std::string mint = "LongMintAddress111";
  add_created_token(mint);
  int stored = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buys);
    for (; stored < c.buys; ++stored) add_block_trade("b" + std::to_string(stored), mint, "buy", kCreationBlock);
    // Starts after the inserts, so that it holds the lines of the count and the grade alone.
    quorvel::testing::LogCapture logs;
    const auto counted = db_->calculate_bundle_count(mint);
    // The result holds an optional, so ok() alone does not allow the dereference below.
    ASSERT_TRUE(counted.ok() && counted.value());
    EXPECT_EQ(*counted.value(), (BundleBuys{c.buys, kCreationBlock}));
    log_bundle_grade(mint, *counted.value());
    const auto lines = logs.lines();
    if (*c.line == '\0') {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_THAT(lines.front(), ::testing::HasSubstr(c.line));
    }
  }
}

}  // namespace
}  // namespace quorvel::database
