/*
 * Follows a token detected as a rug pull from the main database into the archive database. The
 * archive step copies metadata and transactions, records the detection, deletes the token from the
 * main tables, and after that evicts it from the cache and tells the front end. Tests break the
 * chain at different points and check that later steps did not happen. Two tests call the archive
 * writers directly to show what a repeated or partly failing write leaves behind.
 */
#include "upkeep/rug_pull_archive.hpp"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "upkeep/rugpulls_writers.hpp"
#include "upkeep_fixture.hpp"

namespace quorvel::upkeep {
namespace {

using ::testing::HasSubstr;
using testing::kMinute;
using testing::kNow;

// The numbers agree with each other: from 1.0 down to 0.035 is a drop of 96.5%.
RugPullDetection detection_of(const std::string& mint, std::int64_t detected_at = kNow) {
  return RugPullDetection{mint, "???", -96.5, 1.0, 0.035, detected_at, RugPullType::DevDump};
}

class RugPullArchive : public testing::ArchiveTest {
 protected:
  runtime::Status archive(const RugPullDetection& detection) {
    return runtime::block_on(archive_rug_pulls(detection, *pool_));
  }
  // Returns a copy of the archive handle, and the lock on the application object ends with this
  // call. It needs a global application object to be in place.
  database::RugPullsDatabase handle() {
    auto app = runtime::block_on((*app_access::get_global_app())->lock());
    return app->rug_pulls_db;
  }
};

TEST_F(RugPullArchive, MovesTheTokenIntoTheArchiveAndTellsTheFrontEnd) {
  add_metadata("Rugged", kNow - 20 * kMinute, std::nullopt, "Dev");
  add_tx("Rugged", 1.0, 10 * kMinute);
  add_tx("Rugged", 0.035, 0, "Dev", "sell");
  // A second token with its own transaction shows that the delete is limited to the archived mint.
  add_metadata("Bystander");
  add_tx("Bystander", 1.0, 0);
  cache_token("Rugged");
  ASSERT_TRUE(archive(detection_of("Rugged")).ok());

  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata WHERE mint = 'Rugged'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'Rugged'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions WHERE mint = 'Bystander'"), 1);
  EXPECT_FALSE(is_cached("Rugged"));
  // In SQLite, joining NULL with || makes the whole result NULL. The symbol is missing here, so
  // quote() turns it into the text NULL first.
  EXPECT_EQ(archive_value("SELECT quote(symbol) || ',' || name || ',' || dev_address || ',' || initial_price || ',' "
                          "|| archived_at FROM archived_tokens_metadata"),
            "NULL,Rugged token,Dev,0.5," + std::to_string(kNow));
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM archived_transactions WHERE mint = 'Rugged'"), 2);
  EXPECT_EQ(archive_value("SELECT group_concat(tx_type || '@' || timestamp, ' ') FROM archived_transactions"),
            "buy@" + std::to_string(kNow - 10 * kMinute) + " sell@" + std::to_string(kNow));
  EXPECT_EQ(archive_value("SELECT quote(symbol) || ',' || detection_type || ',' || price_drop_percentage || ',' || "
                          "dev_address || ',' || detected_at FROM rug_pull_detections"),
            "NULL,DevDump,-96.5,Dev," + std::to_string(kNow));

  const auto sent = events_->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "rug-pull-detected");
  EXPECT_EQ(sent[0].value.dump(),
            R"({"current_price":0.035,"drop_percentage":-96.5,"max_price":1.0,"mint":"Rugged","symbol":"???",)"
            R"("timestamp":1700000000000,"type":"DevDump"})");
  EXPECT_TRUE(log_.contains("📦 [ARCHIVING] Rugged - DevDump (96.5% drop)"));
  EXPECT_TRUE(log_.contains("📦 [RUG-DB] Archived 2 transactions"));
  EXPECT_TRUE(log_.contains("🚨 [RUG-DB] Rug pull recorded: Rugged - Type: DevDump, Drop: -96.50%"));
  EXPECT_TRUE(log_.contains("✅ [ARCHIVED] Rugged - Permanently stored in rugpulls.db"));
}

TEST_F(RugPullArchive, WithoutAMetadataRowNothingMoves) {
  add_tx("Ghost", 1.0, 0);
  cache_token("Ghost");
  const runtime::Status archived = archive(detection_of("Ghost"));
  ASSERT_FALSE(archived.ok());
  EXPECT_EQ(archived.error(), "No metadata");
  EXPECT_TRUE(log_.contains("⚠️ No metadata found for Ghost"));
  EXPECT_TRUE(is_cached("Ghost"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 1);
  // Counts cannot be negative, so a sum of 0 proves that the three archive tables are empty.
  EXPECT_EQ(archive_count("SELECT (SELECT COUNT(*) FROM archived_tokens_metadata) + (SELECT COUNT(*) FROM "
                          "archived_transactions) + (SELECT COUNT(*) FROM rug_pull_detections)"),
            0);
  EXPECT_TRUE(events_->sent().empty());
}

TEST_F(RugPullArchive, ATokenWithoutTransactionsArchivesAnEmptyList) {
  add_metadata("Quiet");
  ASSERT_TRUE(archive(detection_of("Quiet")).ok());
  // An empty list is a success and not an error, so the detection is still recorded and the call
  // returns ok.
  EXPECT_TRUE(log_.contains("📦 [RUG-DB] Archived 0 transactions"));
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM rug_pull_detections"), 1);
}

TEST_F(RugPullArchive, ALiveTradeRefusesTheDeleteAndKeepsTokenCacheAndSilence) {
  add_metadata("Traded");
  add_tx("Traded", 1.0, 0);
  // The open trade makes the delete fail, which comes after the archive writes but before the
  // cache eviction and the event.
  add_trade_row("Traded", "open");
  cache_token("Traded");
  const runtime::Status archived = archive(detection_of("Traded"));
  ASSERT_FALSE(archived.ok());
  EXPECT_THAT(archived.error(), HasSubstr("Failed to delete token: Delete token completely failed: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 1);
  EXPECT_TRUE(is_cached("Traded"));
  EXPECT_TRUE(events_->sent().empty());
  // The archive rows written before the refusal stay, so the token now exists in both databases.
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM archived_tokens_metadata"), 1);
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM rug_pull_detections"), 1);
}

TEST_F(RugPullArchive, ATokenWhoseTradesCannotBeArchivedStaysWithItsTrades) {
  add_metadata("Kept");
  add_tx("Kept", 1.0, 0);
  add_tx("Kept", 0.5, 1);
  cache_token("Kept");
  // RAISE(ROLLBACK) ends the whole transaction and not just the one insert, so the archive writer
  // cannot skip the row and go on. It has to report failure, and that stops the delete.
  archive_sql("CREATE TRIGGER refuse_all BEFORE INSERT ON archived_transactions "
              "BEGIN SELECT RAISE(ROLLBACK, 'archive full'); END;");
  const runtime::Status archived = archive(detection_of("Kept"));
  // Dropped before the first ASSERT, which would leave the test early with the trigger still in
  // place.
  archive_sql("DROP TRIGGER refuse_all");
  ASSERT_FALSE(archived.ok());
  EXPECT_THAT(archived.error(), HasSubstr("Failed to archive transactions: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 2);
  EXPECT_TRUE(is_cached("Kept"));
  EXPECT_TRUE(events_->sent().empty());
  // No detection row exists, so the detection is recorded after the transactions are archived.
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM rug_pull_detections"), 0);
}

TEST_F(RugPullArchive, WithoutAnApplicationObjectNothingIsWritten) {
  // The archive handle is reached through the application object, so without it the call ends
  // before any token data is touched.
  app_access::clear_global_app();
  add_metadata("Orphan");
  const runtime::Status archived = archive(detection_of("Orphan"));
  ASSERT_FALSE(archived.ok());
  EXPECT_EQ(archived.error(), "App not initialized");
  EXPECT_TRUE(log_.contains("❌ [RUG-ARCHIVE] Cannot access rug pulls database"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM tokens_metadata"), 1);
}

TEST_F(RugPullArchive, ASecondArchiveReplacesMetadataKeepsSignaturesAndAddsOnlyNewDetections) {
  database::TokenMetadata row;
  row.mint = "Twice";
  row.symbol = "TW";
  database::RawTransaction tx;
  tx.signature = "SigTwice";
  tx.mint = "Twice";
  tx.trader_public_key = "Trader";
  tx.tx_type = "buy";
  tx.timestamp = kNow - kMinute;

  const auto first_id = runtime::block_on(record_rug_pull(handle(), detection_of("Twice"), row));
  ASSERT_TRUE(first_id.ok()) << first_id.error();
  ASSERT_TRUE(runtime::block_on(archive_token_metadata(handle(), "Twice", row)).ok());
  ASSERT_EQ(runtime::block_on(archive_transactions(handle(), {tx})).value(), 1u);

  // The later time and the new symbol make it visible which rows a second write replaces and which
  // it leaves alone.
  wall_.set(kNow + kMinute);
  row.symbol = "TW2";
  const auto repeat_id = runtime::block_on(record_rug_pull(handle(), detection_of("Twice"), row));
  ASSERT_TRUE(repeat_id.ok());
  // The same mint with the same detection time gives back the id of the existing row. The later
  // detection time further down makes a new one.
  EXPECT_EQ(*repeat_id, *first_id);
  EXPECT_TRUE(log_.contains("ℹ️ [RUG-DB] Rug pull already recorded: Twice"));
  const auto later_id = runtime::block_on(record_rug_pull(handle(), detection_of("Twice", kNow + kMinute), row));
  ASSERT_TRUE(later_id.ok());
  EXPECT_NE(*later_id, *first_id);
  ASSERT_TRUE(runtime::block_on(archive_token_metadata(handle(), "Twice", row)).ok());
  // The signature is already archived, yet the result is 1: it counts transactions handled without
  // an error, not rows added.
  ASSERT_EQ(runtime::block_on(archive_transactions(handle(), {tx})).value(), 1u);

  EXPECT_EQ(archive_value("SELECT symbol || '@' || archived_at FROM archived_tokens_metadata"),
            "TW2@" + std::to_string(kNow + kMinute));
  // One row with the first archive time means that the second insert left the original untouched,
  // unlike the metadata row, which was replaced.
  EXPECT_EQ(archive_value("SELECT COUNT(*) || '@' || MIN(archived_at) FROM archived_transactions"),
            "1@" + std::to_string(kNow));
  EXPECT_EQ(archive_count("SELECT COUNT(*) FROM rug_pull_detections"), 2);
}

TEST_F(RugPullArchive, AFailingTransactionInsertIsSkippedAndTheRestCommitted) {
  std::vector<database::RawTransaction> txs(3);
  for (std::size_t i = 0; i < txs.size(); ++i) {
    txs[i].signature = "Sig" + std::to_string(i);
    txs[i].mint = "Mixed";
    txs[i].trader_public_key = "Trader";
    txs[i].tx_type = "buy";
  }
  // RAISE(ABORT) undoes just the failing insert and leaves the transaction open, so the writer can
  // log Sig1 and carry on with Sig2.
  archive_sql("CREATE TRIGGER refuse_sig1 BEFORE INSERT ON archived_transactions WHEN NEW.signature = 'Sig1' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const auto written = runtime::block_on(archive_transactions(handle(), txs));
  archive_sql("DROP TRIGGER refuse_sig1");
  ASSERT_TRUE(written.ok()) << written.error();
  // Two of three were written, and the skipped one does not turn the result into an error.
  EXPECT_EQ(*written, 2u);
  EXPECT_TRUE(log_.contains("⚠️ [RUG-DB] Failed to archive transaction Sig1: refused"));
  EXPECT_EQ(archive_value("SELECT group_concat(signature, ' ') FROM archived_transactions"), "Sig0 Sig2");
}

}  // namespace
}  // namespace quorvel::upkeep
