#include <cmath>

#include <gmock/gmock.h>

#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "token_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> signatures(const std::vector<RawTransaction>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.signature);
  return out;
}

using RawTransactions = TokenDataTest;

TEST_F(RawTransactions, AnInsertStoresTheRecordWithItsOwnStorageTime) {
  RawTransaction t = trade_of("sig-1", "MintA", "buy", 0.000000031, 0.25, 1'700'000'000'000);
  t.token_amount = 1234.5;
  t.inserted_at = 42;
  t.comprehensive_score = 61.5;
  t.block = 301'000'001;
  const std::int64_t before = runtime::synced_now_ms();
  add_trade(t);
  const std::int64_t after = runtime::synced_now_ms();

  const std::int64_t stored_at = count("SELECT inserted_at FROM raw_transactions");
  EXPECT_GE(stored_at, before);
  EXPECT_LE(stored_at, after);
  EXPECT_EQ(value("SELECT comprehensive_score FROM raw_transactions"), "61.5");
  EXPECT_EQ(value("SELECT block FROM raw_transactions"), "301000001");

  auto all = db_->get_all_transactions_for_mint("MintA");
  ASSERT_TRUE(all.ok()) << all.error();
  ASSERT_EQ(all->size(), 1u);
  RawTransaction expected = t;
  expected.inserted_at = stored_at;
  expected.timestamp_ms = t.timestamp;
  expected.token_amount_formatted = "1234.50";
  expected.sol_amount_formatted = "0.2500";
  expected.price_formatted = "0.00000003 SOL";
  expected.time_formatted = "";
  EXPECT_EQ(all->front(), expected);

  auto recent = db_->get_recent_transactions(10);
  ASSERT_TRUE(recent.ok()) << recent.error();
  ASSERT_EQ(recent->size(), 1u);
  const RawTransaction& listed = recent->front();
  EXPECT_EQ(listed.token_amount_formatted, "1234.50");
  EXPECT_EQ(listed.sol_amount_formatted, "0.2500");
  EXPECT_EQ(listed.price_formatted, "0.000000031 SOL");
  EXPECT_EQ(listed.time_formatted, "now");
  EXPECT_EQ(listed.timestamp_ms, listed.timestamp);
  EXPECT_EQ(listed.comprehensive_score, 61.5);
  EXPECT_EQ(listed.block, std::nullopt);
  EXPECT_EQ(listed.rsi_value, std::nullopt);
}

TEST_F(RawTransactions, DisplayTextsRoundToTheirPlaces) {
  struct Case {
    double token_amount, sol_amount, price;
    const char *token_text, *sol_text, *price_text;
  };
  const Case cases[] = {
      {1234.5678, 1.23456, 0.0000000314159, "1234.57", "1.2346", "0.000000031 SOL"},
      {0.0, 0.0, 0.0, "0.00", "0.0000", "0.000000000 SOL"},
      {1e21, 12345.0, 1.5, "1000000000000000000000.00", "12345.0000", "1.500000000 SOL"},
      {-2.5, -0.00005, 0.0000000005, "-2.50", "-0.0001", "0.000000001 SOL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token_text);
    RawTransaction t = trade_of("sig", "MintA", "buy", c.price, c.sol_amount, 1);
    t.token_amount = c.token_amount;
    add_trade(t);
    const RawTransaction listed = db_->get_transactions_by_mint("MintA", 1, std::nullopt).value().front();
    EXPECT_EQ(listed.token_amount_formatted, c.token_text);
    EXPECT_EQ(listed.sol_amount_formatted, c.sol_text);
    EXPECT_EQ(listed.price_formatted, c.price_text);
  }
}

TEST_F(RawTransactions, ASecondInsertOfASignatureReplacesTheRow) {
  add_trade(trade_of("sig-1", "MintA", "buy", 1.0, 1.0, 100));
  run("UPDATE raw_transactions SET inserted_at = 7");
  RawTransaction second = trade_of("sig-1", "MintA", "sell", 2.0, 3.0, 200);
  add_trade(second);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 1);
  EXPECT_EQ(value("SELECT tx_type || ' ' || price || ' ' || timestamp FROM raw_transactions"), "'sell 2.0 200'");
  EXPECT_GT(count("SELECT inserted_at FROM raw_transactions"), 7);
  EXPECT_EQ(value("SELECT comprehensive_score FROM raw_transactions"), "NULL");
  EXPECT_EQ(value("SELECT block FROM raw_transactions"), "NULL");
}

TEST_F(RawTransactions, RecentTradesComeNewestFirstUpToTheLimit) {
  add_trade(trade_of("old", "MintA", "buy", 1.0, 1.0, 100));
  add_trade(trade_of("new", "MintB", "buy", 1.0, 1.0, 300));
  add_trade(trade_of("mid", "MintA", "sell", 1.0, 1.0, 200));
  EXPECT_THAT(db_->get_recent_transactions(0).value(), IsEmpty());
  EXPECT_THAT(signatures(db_->get_recent_transactions(2).value()), ElementsAre("new", "mid"));
  EXPECT_THAT(signatures(db_->get_recent_transactions(50).value()), ElementsAre("new", "mid", "old"));

  auto beyond = db_->get_recent_transactions(std::uint64_t{1} << 63);
  ASSERT_FALSE(beyond.ok());
  EXPECT_THAT(beyond.error(), HasSubstr("out of range"));
}

TEST_F(RawTransactions, AListingFailsWholeOnACellOfTheWrongKind) {
  struct Case {
    const char* assignment;
    const char* error;
  };
  const Case cases[] = {
      {"pool = NULL", "index: 10"},
      {"tx_type = NULL", "index: 3"},
      {"timestamp = 1.5", "index: 11"},
      {"price = 'cheap'", "index: 8"},
      {"inserted_at = 'soon'", "index: 12"},
      {"comprehensive_score = 'high'", "index: 13"},
  };
  // NOT NULL columns take NULL only in a copy of the table without them.
  run("CREATE TABLE copy AS SELECT * FROM raw_transactions; DROP TABLE raw_transactions; "
      "CREATE TABLE raw_transactions AS SELECT * FROM copy; DROP TABLE copy");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    run("DELETE FROM raw_transactions");
    add_trade(trade_of("good", "MintA", "buy", 1.0, 1.0, 100));
    add_trade(trade_of("bad", "MintA", "buy", 1.0, 1.0, 200));
    run(std::string("UPDATE raw_transactions SET ") + c.assignment + " WHERE signature = 'bad'");
    for (const auto& listed : {db_->get_recent_transactions(10), db_->get_transactions_by_mint("MintA", 10, true),
                               db_->get_all_transactions_for_mint("MintA")}) {
      ASSERT_FALSE(listed.ok());
      EXPECT_THAT(listed.error(), HasSubstr(c.error));
    }
  }
}

TEST_F(RawTransactions, ABatchStoresTheGoodRecordsAndCountsThem) {
  EXPECT_EQ(db_->batch_insert_raw_transactions({}).value(), 0u);
  RawTransaction t1 = trade_of("sig-1", "MintA", "buy", 1.0, 1.0, 100);
  t1.inserted_at = 5;
  RawTransaction no_price = trade_of("sig-2", "MintA", "buy", std::nan(""), 1.0, 200);
  RawTransaction again = trade_of("sig-1", "MintA", "sell", 3.0, 1.0, 300);
  RawTransaction t3 = trade_of("sig-3", "MintB", "buy", 1.0, 1.0, 400);
  t3.block = 9;

  const std::int64_t before = runtime::synced_now_ms();
  auto stored = db_->batch_insert_raw_transactions({t1, no_price, again, t3});
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM raw_transactions"), 2);
  EXPECT_EQ(value("SELECT tx_type FROM raw_transactions WHERE signature = 'sig-1'"), "'sell'");
  EXPECT_EQ(count("SELECT COUNT(DISTINCT inserted_at) FROM raw_transactions"), 1);
  EXPECT_GE(count("SELECT inserted_at FROM raw_transactions LIMIT 1"), before);
  EXPECT_EQ(db_->get_all_transactions_for_mint("MintB").value().front().block, 9);
}

TEST_F(RawTransactions, TradesOfOneMintInEitherOrder) {
  add_trade(trade_of("a2", "MintA", "buy", 1.0, 1.0, 200));
  add_trade(trade_of("b1", "MintB", "buy", 1.0, 1.0, 150));
  add_trade(trade_of("a1", "MintA", "buy", 1.0, 1.0, 100));
  add_trade(trade_of("a3", "MintA", "sell", 1.0, 1.0, 300));
  EXPECT_THAT(signatures(db_->get_transactions_by_mint("MintA", 10, std::nullopt).value()),
              ElementsAre("a3", "a2", "a1"));
  EXPECT_THAT(signatures(db_->get_transactions_by_mint("MintA", 2, true).value()), ElementsAre("a3", "a2"));
  EXPECT_THAT(signatures(db_->get_transactions_by_mint("MintA", 2, false).value()), ElementsAre("a1", "a2"));
  EXPECT_THAT(db_->get_transactions_by_mint("MintA", 0, false).value(), IsEmpty());
  EXPECT_THAT(signatures(db_->get_all_transactions_for_mint("MintA").value()), ElementsAre("a1", "a2", "a3"));

  EXPECT_EQ(db_->get_token_transaction_timestamps("MintA").value(), (TransactionSpan{100, 300}));
  EXPECT_EQ(db_->get_token_transaction_timestamps("MintC").value(), std::nullopt);
}

// The cache reload reads many mints at once; each must get exactly what its
// own read gives: newest first, equal times newest stored first, up to the
// limit, a repeated mint each time it is named.
TEST_F(RawTransactions, AReadOfManyMintsGivesEachWhatItsOwnReadGives) {
  add_token("MintA", 1);
  add_token("MintB", 2);
  for (const char* signature : {"tie-1", "tie-2", "tie-3"}) add_trade(trade_of(signature, "MintA", "buy", 1.0, 1.0, 200));
  add_trade(trade_of("older", "MintA", "sell", 1.0, 1.0, 100));
  add_trade(trade_of("newest", "MintA", "buy", 1.0, 1.0, 300));
  add_trade(trade_of("tie-1", "MintA", "buy", 2.0, 1.0, 200));  // stored again: now the newest of its time
  add_trade(trade_of("b1", "MintB", "buy", 1.0, 1.0, 150));
  add_trade(trade_of("orphan", "NoRow", "buy", 1.0, 1.0, 150));
  const std::vector<std::string> mints = {"MintA", "NoTrades", "MintB", "MintA", "NoRow"};

  for (const std::uint64_t limit : {2u, 3u, 10u}) {
    SCOPED_TRACE(limit);
    const auto lists = db_->get_transactions_by_mints(mints, limit);
    ASSERT_TRUE(lists.ok()) << lists.error();
    ASSERT_EQ(lists->size(), mints.size());
    for (std::size_t i = 0; i < mints.size(); ++i) {
      EXPECT_EQ((*lists)[i], db_->get_transactions_by_mint(mints[i], limit, true).value()) << mints[i];
    }
  }
  EXPECT_THAT(signatures(db_->get_transactions_by_mints({"MintA"}, 10).value().front()),
              ElementsAre("newest", "tie-1", "tie-3", "tie-2", "older"));

  const auto stored = db_->get_stored_tokens(mints, 10);
  ASSERT_TRUE(stored.ok()) << stored.error();
  for (std::size_t i = 0; i < mints.size(); ++i) {
    EXPECT_EQ((*stored)[i].metadata, db_->get_token_metadata(mints[i]).value()) << mints[i];
    EXPECT_EQ((*stored)[i].transactions, db_->get_transactions_by_mints({mints[i]}, 10).value().front()) << mints[i];
  }

  EXPECT_THAT(db_->mints_with_transactions({"NoTrades", "MintB", "NoRow", "MintB", "MintA"}).value(),
              ElementsAre("MintB", "NoRow", "MintB", "MintA"));
  EXPECT_THAT(db_->mints_with_transactions({}).value(), IsEmpty());
}

TEST_F(RawTransactions, BuyAndSellCounts) {
  const std::int64_t now = runtime::synced_now_ms();
  const auto at = [&](std::int64_t ms_ago) { return now - ms_ago; };
  add_trade(trade_of("b1", "MintA", "buy", 1.0, 1.0, at(1'000)));
  add_trade(trade_of("b2", "MintA", "buy", 1.0, 1.0, at(2'000)));
  add_trade(trade_of("b3", "MintA", "buy", 1.0, 1.0, at(3'000)));
  add_trade(trade_of("old-buy", "MintA", "buy", 1.0, 1.0, at(120'000)));
  add_trade(trade_of("old-sell", "MintA", "sell", 1.0, 1.0, at(120'000)));
  add_trade(trade_of("caps", "MintA", "BUY", 1.0, 1.0, at(1'000)));
  add_trade(trade_of("other", "MintB", "sell", 1.0, 1.0, at(1'000)));
  add_trade(trade_of("b-buy", "MintB", "buy", 1.0, 1.0, at(1'000)));
  add_trade(trade_of("b-sell", "MintB", "sell", 1.0, 1.0, at(2'000)));
  add_trade(trade_of("b-sell2", "MintB", "sell", 1.0, 1.0, at(3'000)));
  add_trade(trade_of("b-sell3", "MintB", "sell", 1.0, 1.0, at(4'000)));

  EXPECT_EQ(db_->get_buy_sell_counts_1m("MintA").value(), (BuySellCounts{3, 0, 3.0}));
  EXPECT_EQ(db_->get_buy_sell_counts_1m("MintB").value(), (BuySellCounts{1, 4, 0.25}));
  EXPECT_EQ(db_->get_buy_sell_counts_1m("MintC").value(), (BuySellCounts{0, 0, 0.0}));
  EXPECT_EQ(db_->get_total_buy_sell_counts("MintA").value(), (BuySellTotals{4, 1}));

  quorvel::testing::LogCapture logs;
  logging::set_level(logging::Level::Debug);
  ASSERT_TRUE(db_->update_buy_sell_metrics().ok());
  EXPECT_TRUE(logs.contains("DEBUG quorvel_v2_lib::database] Buy/sell metrics: 2 tokens updated (from 2 with recent "
                            "activity)"));
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'token_features'"), "0");
}

TEST(BuySellFilter, KeepsExactlyBuysAndSellsInOrder) {
  std::vector<RawTransaction> all;
  for (const char* kind : {"buy", "create", "sell", "", "Buy", "BUY", "sell ", "buy"}) {
    all.push_back(testing::trade_of(kind, "MintA", kind, 1.0, 1.0, 1));
  }
  const auto kept = filter_buy_sell_transactions(all);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], &all[0]);
  EXPECT_EQ(kept[1], &all[2]);
  EXPECT_EQ(kept[2], &all[7]);
}

}  // namespace
}  // namespace quorvel::database
