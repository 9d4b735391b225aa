#include "database/pool/write_groups.hpp"

#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "pool_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database::testing {
namespace {

using ::testing::ElementsAre;

// A write of one note; `alone` ones may not share a transaction.
struct NoteWrite {
  std::string text;
  bool alone = false;
};

// Stores notes through the connection under test and records each answer
// with the notes another connection sees at that moment: a write answered
// before its group committed would see fewer than the group stored.
class NoteWorker {
 public:
  NoteWorker(Database& db, const std::string& path) : db_(db), reader_(raw_connection(path)) {}

  void starting(NoteWrite&) { ++started; }
  bool groupable(NoteWrite& write) { return !write.alone; }
  StagedWrite stage(NoteWrite& write) {
    const auto stored = db_.execute_statement("INSERT INTO notes (text) VALUES (?1)", {write.text});
    std::string answer = write.text + (stored.ok() ? " stored" : " failed: " + stored.error());
    return {[this, answer] { answers.push_back(answer + ", " + quoted(reader_, "SELECT COUNT(*) FROM notes") + " seen"); }};
  }
  void group_ended() {}
  void run_alone(NoteWrite& write) { stage(write).after_commit(); }

  int started = 0;
  std::vector<std::string> answers;

 private:
  Database& db_;
  SQLite::Database reader_;
};

class WriteGroups : public FreshDatabase {
 protected:
  void SetUp() override {
    FreshDatabase::SetUp();
    run("CREATE TABLE notes (text TEXT NOT NULL);"
        "CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.text = 'refused' BEGIN SELECT RAISE(ABORT, 'no'); END;"
        "CREATE TRIGGER end_all BEFORE INSERT ON notes WHEN NEW.text = 'fatal' BEGIN SELECT RAISE(ROLLBACK, 'gone'); END;"
        "CREATE TRIGGER half_done AFTER INSERT ON notes WHEN NEW.text = 'half' "
        "BEGIN INSERT INTO notes (text) VALUES ('side'); SELECT RAISE(ABORT, 'late'); END;");
  }
  std::vector<std::string> run_queue(std::vector<NoteWrite> queue) {
    NoteWorker worker(*db_, path_);
    run_in_groups(*db_, std::span<NoteWrite>(queue), worker);
    EXPECT_EQ(worker.started, static_cast<int>(queue.size()));
    return worker.answers;
  }
};

TEST_F(WriteGroups, AGroupIsAnsweredAfterItsCommitEachCallerWithItsOwnOutcome) {
  EXPECT_THAT(run_queue({{"a"}, {"refused"}, {"b"}, {"c"}}),
              ElementsAre("a stored, 3 seen", "refused failed: no, 3 seen", "b stored, 3 seen", "c stored, 3 seen"));
}

// A write that fails after its statement changed rows leaves none of them:
// SQLite undoes the whole statement, its trigger's row with it.
TEST_F(WriteGroups, AWriteThatFailsHalfwayLeavesNothingOfItself) {
  EXPECT_THAT(run_queue({{"a"}, {"half"}, {"b"}}),
              ElementsAre("a stored, 2 seen", "half failed: late, 2 seen", "b stored, 2 seen"));
  EXPECT_EQ(value("SELECT group_concat(text) FROM notes"), "'a,b'");
}

TEST_F(WriteGroups, OperationsThatMayNotShareATransactionSplitTheQueueInOrder) {
  EXPECT_THAT(run_queue({{"a"}, {"b"}, {"x", true}, {"c"}, {"y", true}, {"d"}, {"e"}}),
              ElementsAre("a stored, 2 seen", "b stored, 2 seen", "x stored, 3 seen", "c stored, 4 seen",
                          "y stored, 5 seen", "d stored, 7 seen", "e stored, 7 seen"));
}

// Nothing of a group that cannot commit had been answered, so its writes
// run again one by one, as they would have outside a group.
TEST_F(WriteGroups, AGroupThatCannotCommitRunsItsWritesAlone) {
  EXPECT_THAT(run_queue({{"a"}, {"fatal"}, {"b"}}),
              ElementsAre("a stored, 1 seen", "fatal failed: gone, 1 seen", "b stored, 2 seen"));

  // A deferred key is checked at the commit: the group fails there, the
  // orphan alone fails at once.
  run("CREATE TABLE parents (id INTEGER PRIMARY KEY);"
      "CREATE TABLE children (parent INTEGER REFERENCES parents(id) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TRIGGER orphan AFTER INSERT ON notes WHEN NEW.text = 'orphan' "
      "BEGIN INSERT INTO children VALUES (7); END;");
  ASSERT_TRUE(db_->execute_statement("PRAGMA foreign_keys = ON", {}).ok());
  EXPECT_THAT(run_queue({{"c"}, {"orphan"}, {"d"}}),
              ElementsAre("c stored, 3 seen", "orphan failed: FOREIGN KEY constraint failed, 3 seen",
                          "d stored, 4 seen"));
  // No transaction was left open on the connection.
  ASSERT_TRUE(db_->execute_statement("INSERT INTO notes (text) VALUES ('after')", {}).ok());
  EXPECT_EQ(value("SELECT COUNT(*) FROM notes"), "5");
}

class PoolWriteGroups : public PoolTest {
 protected:
  // An operation put straight on the write channel; its answer comes on the receiver.
  template <class Op, class... Fields>
  runtime::OneShot<runtime::Status>::Receiver send(Fields... fields) {
    auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
    EXPECT_TRUE(DatabasePool::send_operation(pool_->write_tx(), Op{std::move(fields)..., Reply<void>(std::move(tx))}).ok());
    return std::move(rx);
  }
  runtime::OneShot<runtime::Status>::Receiver send_insert(const std::string& signature, std::optional<std::int64_t> block = {}) {
    RawTransaction trade = stream_trade(signature, "MintA");
    trade.block = block;
    return send<op::InsertRawTransaction>(trade);
  }
  std::string stored() { return value("SELECT group_concat(signature) FROM (SELECT signature FROM raw_transactions ORDER BY signature)"); }

  WorkerGate gate_;
};

TEST_F(PoolWriteGroups, QueuedWritesCommitTogetherAndEachCallerHearsItsOwnOutcomeAfterTheCommit) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON raw_transactions WHEN NEW.signature = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  gate_.hold(pool_->write_tx());
  auto first = send_insert("s1");
  auto refused = send_insert("bad");
  (void)send_insert("s2");  // its caller stopped waiting
  auto last = send_insert("s3");
  gate_.release();

  EXPECT_TRUE(run(first.recv()).value().ok());
  // Told it is stored, the first caller finds the whole group stored.
  EXPECT_EQ(stored(), "'s1,s2,s3'");
  EXPECT_EQ(run(refused.recv()).value().error(), "Insert raw transaction failed: refused");
  EXPECT_TRUE(run(last.recv()).value().ok());
}

TEST_F(PoolWriteGroups, AWaitForTheQueuedWritesEndsOnceTheyAreCommitted) {
  gate_.hold(pool_->write_tx());
  (void)send_insert("s1");
  (void)send_insert("s2");
  auto waited = runtime::spawn(pool_->wait_for_queued_writes());
  gate_.release();
  const auto ended = run(waited.join());
  ASSERT_TRUE(ended.ok() && ended.value().ok());
  EXPECT_EQ(stored(), "'s1,s2'");
}

TEST_F(PoolWriteGroups, ABundleCountedInAGroupSeesTheGroupsTradesAndIsGradedOnce) {
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, creation_block) VALUES ('MintA', 'u', 1, 77)");
  quorvel::testing::LogCapture logs;
  gate_.hold(pool_->write_tx());
  std::vector<runtime::OneShot<runtime::Status>::Receiver> answers;
  for (int i = 0; i < 10; ++i) answers.push_back(send_insert("b" + std::to_string(i), 77));
  answers.push_back(send<op::CalculateBundleCount>(std::string("MintA")));
  gate_.release();
  for (auto& answer : answers) EXPECT_TRUE(run(answer.recv()).value().ok());

  EXPECT_EQ(value("SELECT bundle_count FROM tokens_metadata"), "10");
  EXPECT_EQ(logs.count("Low bundle count for token MintA: 10 BUY transactions in block 77"), 1u);
}

}  // namespace
}  // namespace quorvel::database::testing
