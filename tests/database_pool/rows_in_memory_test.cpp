#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/pool/kept_reads.hpp"
#include "database/pool/kept_row_changes.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "pool_fixture.hpp"
#include "stream/pool_stream_store.hpp"

namespace quorvel::database::testing {
namespace {

using Rows = RowsInMemory<std::string>;

std::string kept_in(const Rows& rows, const std::string& key) { return rows.find(key).value_or("(none)"); }

// A row read while a write that may change it was open, or before such a
// write, may be older than what that write committed: it is not kept.
TEST(RowsInMemoryTest, ARowReadAcrossAChangingWriteIsNotKept) {
  const std::string key = "Mint";
  struct Case {
    const char* what;
    std::function<void(Rows&)> between_ticket_and_keep;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"nothing written", [](Rows&) {}, true},
      {"a write of this key began", [&](Rows& r) { r.write_begins(&key); }, false},
      {"a write of this key ran",
       [&](Rows& r) {
         r.write_begins(&key);
         r.write_ends(&key);
       },
       false},
      {"a write of every row ran",
       [](Rows& r) {
         r.write_begins(nullptr);
         r.write_ends(nullptr);
       },
       false},
      {"a write of another key ran",
       [](Rows& r) {
         const std::string other = "Other";
         r.write_begins(&other);
         r.write_ends(&other);
       },
       true},
      {"a write of another key is open",
       [](Rows& r) {
         const std::string other = "Other";
         r.write_begins(&other);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rows rows(8);
    const auto ticket = rows.ticket();
    c.between_ticket_and_keep(rows);
    rows.keep(key, "Read", ticket);
    EXPECT_EQ(rows.find(key).has_value(), c.kept);
  }

  Rows rows(8);
  rows.write_begins(&key);
  rows.keep(key, "Read during the write", rows.ticket());
  EXPECT_EQ(kept_in(rows, key), "(none)");
  rows.write_ends(&key);
  rows.keep(key, "Read after the commit", rows.ticket());
  EXPECT_EQ(kept_in(rows, key), "Read after the commit");
}

// The writer's own read of a row it wrote is kept once no write of that
// row, or of every row, is open; one it forgot to remember by key holds
// back every read begun before it.
TEST(RowsInMemoryTest, TheWritersReadIsKeptOnceItsWritesHaveEndedAndForgottenChangesHoldBackOlderReads) {
  const std::string key = "Mint";
  const std::string other = "Other";
  Rows rows(8);
  rows.write_begins(&key);
  rows.write_begins(&key);
  rows.write_ends(&key);
  rows.keep_committed(key, "Committed too early");
  EXPECT_EQ(kept_in(rows, key), "(none)");
  rows.write_ends(&key);
  rows.write_begins(nullptr);
  rows.keep_committed(key, "Committed beside every row's write");
  EXPECT_EQ(kept_in(rows, key), "(none)");
  rows.write_ends(nullptr);
  rows.write_begins(&other);
  rows.keep_committed(key, "Committed");
  EXPECT_EQ(kept_in(rows, key), "Committed");
  rows.write_ends(&other);

  Rows small(1);
  const auto before = small.ticket();
  for (const std::string written : {"A", "B"}) {
    small.write_begins(&written);
    small.write_ends(&written);
  }
  small.keep(key, "Read before both", before);
  EXPECT_EQ(kept_in(small, key), "(none)");
  small.keep(key, "Read after both", small.ticket());
  EXPECT_EQ(kept_in(small, key), "Read after both");
}

TEST(RowsInMemoryTest, AWriteTakesOutOnlyTheRowsItMayChangeAndTheOldestKeptGoFirst) {
  Rows rows(2);
  for (const std::string key : {"A", "B", "C"}) rows.keep(key, key, rows.ticket());
  EXPECT_EQ(rows.size(), 2U);
  EXPECT_EQ(kept_in(rows, "A"), "(none)");

  const std::string b = "B";
  rows.write_begins(&b);
  rows.write_ends(&b);
  EXPECT_EQ(kept_in(rows, "B"), "(none)");
  EXPECT_EQ(kept_in(rows, "C"), "C");
  rows.keep("A", "A", rows.ticket());
  rows.keep("D", "D", rows.ticket());
  EXPECT_EQ(kept_in(rows, "C"), "(none)");
  EXPECT_EQ(kept_in(rows, "A"), "A");

  rows.write_begins(nullptr);
  rows.write_ends(nullptr);
  EXPECT_EQ(rows.size(), 0U);
}

// Through a real pool: once read, the row is served from memory (an edit
// behind the pool's back stays unseen), and every write through the pool
// that may change it brings the committed row back.
class StreamMetadataRows : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    store_.emplace(*pool_);
  }

  // The mint's row, read once through the store and then edited behind it.
  void keep_row(const std::string& mint) {
    sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, name, symbol, dev_address, total_supply, dev_initial_buy) "
        "VALUES ('" + mint + "', 'u', 1, 'Stream', 'STR', 'Dev', 1000000000, 5)");
    ASSERT_EQ(shown(mint), "Stream/5");
    sql("UPDATE tokens_metadata SET name = 'Edited' WHERE mint = '" + mint + "'");
    ASSERT_EQ(shown(mint), "Stream/5");
  }

  std::string shown(const std::string& mint) {
    const auto row = run(store_->get_token_metadata(mint));
    if (!row.ok()) return "error: " + row.error();
    if (!row->has_value()) return "(none)";
    return (*row)->name.value_or("") + "/" + std::to_string(static_cast<int>((*row)->dev_initial_buy.value_or(-1)));
  }

  // Puts one write on the queue without waiting for it.
  template <class Op, class... Fields>
  runtime::OneShot<runtime::Status>::Receiver send(Fields... fields) {
    auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
    EXPECT_TRUE(DatabasePool::send_operation(pool_->write_tx(), Op{std::move(fields)..., Reply<void>(std::move(tx))}).ok());
    return std::move(rx);
  }

  // A write of the mint's row and the row shown after it.
  struct WriteCase {
    const char* mint;
    std::function<bool(stream::PoolStreamStore&, const DatabasePool&, const std::string&)> write;
    std::string shown_after;
  };

  // The gate's insert of a whole row.
  static bool insert_row(const DatabasePool& pool, const std::string& mint, const char* name, double dev_initial_buy) {
    TokenMetadata row;
    row.mint = mint;
    row.uri = "u2";
    row.fetched_at = 2;
    row.name = name;
    row.dev_initial_buy = dev_initial_buy;
    return runtime::block_on(pool.insert_token_metadata(row)).ok();
  }

  std::optional<stream::PoolStreamStore> store_;
};

TEST_F(StreamMetadataRows, WritesThatMayChangeTheRowBringBackTheCommittedOne) {
  const std::vector<WriteCase> cases = {
      {"TradeStored",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.insert_raw_transaction(stream_trade("S1", mint))).ok();
       },
       "Stream/5"},
      {"CreationBlockAndBundles",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.set_creation_block(mint, 7)).ok() &&
                runtime::block_on(store.calculate_bundle_count(mint)).ok();
       },
       "Edited/5"},
      {"Migrated",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.update_initial_bonding_curve_supply(mint, 3.0)).ok();
       },
       "Stream/5"},
      {"DeveloperSold",
       [](auto& store, auto&, const auto& mint) {
         return runtime::block_on(store.update_dev_initial_buy(mint, 2.0)).ok();
       },
       "Edited/2"},
      {"RowReplaced", [](auto&, auto& pool, const auto& mint) { return insert_row(pool, mint, "Replaced", 9); },
       "Replaced/9"},
      {"CleanedUp",
       [](auto&, auto& pool, const auto& mint) { return runtime::block_on(pool.cleanup_by_mint_list({mint})).ok(); },
       "(none)"},
      {"AllCleared", [](auto&, auto& pool, const auto&) { return runtime::block_on(pool.clear_all_data()).ok(); },
       "(none)"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.mint);
    keep_row(c.mint);
    ASSERT_TRUE(c.write(*store_, *pool_, c.mint));
    EXPECT_EQ(shown(c.mint), c.shown_after);
  }
}

// A row the pool writes by its mint is kept as committed though nothing read
// it: a new token's first trades are admitted from memory.
TEST_F(StreamMetadataRows, ARowWrittenByItsMintIsKeptWithoutARead) {
  const std::vector<WriteCase> cases = {
      {"Inserted", [](auto&, auto& pool, const auto& mint) { return insert_row(pool, mint, "Fresh", 4); }, "Fresh/4"},
      {"DeveloperBought",
       [this](auto& store, auto&, const auto& mint) {
         sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, name, symbol, dev_initial_buy) "
             "VALUES ('" + std::string(mint) + "', 'u', 1, 'Stream', 'STR', 5)");
         return runtime::block_on(store.update_dev_initial_buy(mint, 8.0)).ok();
       },
       "Stream/8"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.mint);
    ASSERT_TRUE(c.write(*store_, *pool_, c.mint));
    // The worker answers a write run alone before it reads the row back, and
    // ends that before it takes the next write, which changes no such row.
    ASSERT_TRUE(run(store_->update_initial_bonding_curve_supply("Other", 1.0)).ok());
    ASSERT_TRUE(pool_->kept_in_memory()->metadata_rows.contains(c.mint));
    sql("UPDATE tokens_metadata SET name = 'Edited' WHERE mint = '" + std::string(c.mint) + "'");
    EXPECT_EQ(shown(c.mint), c.shown_after);
  }
}

// Writes queued behind a held worker commit as one group; one that ends the
// group makes every write of it run again alone. Either way the row comes
// back as committed, and rows are kept again afterwards.
TEST_F(StreamMetadataRows, AGroupThatChangesTheRowBringsBackTheCommittedOneAndRowsAreKeptAgain) {
  sql("CREATE TRIGGER end_all BEFORE INSERT ON raw_transactions WHEN NEW.signature LIKE '%fatal' "
      "BEGIN SELECT RAISE(ROLLBACK, 'gone'); END");
  for (const std::string mint : {"Grouped", "RolledBack"}) {
    SCOPED_TRACE(mint);
    keep_row(mint);
    WorkerGate gate;
    gate.hold(pool_->write_tx());
    std::vector<runtime::OneShot<runtime::Status>::Receiver> answers;
    answers.push_back(send<op::InsertRawTransaction>(stream_trade(mint + "-a", mint)));
    answers.push_back(send<op::UpdateDevInitialBuy>(mint, 3.0));
    answers.push_back(send<op::InsertRawTransaction>(stream_trade(mint + (mint == "Grouped" ? "-b" : "-fatal"), mint)));
    gate.release();
    for (auto& answer : answers) (void)run(answer.recv());

    EXPECT_EQ(shown(mint), "Edited/3");
    sql("UPDATE tokens_metadata SET name = 'Again' WHERE mint = '" + mint + "'");
    EXPECT_EQ(shown(mint), "Edited/3");
  }
}

// The custom configurations the radar reads for every trade: once read, a
// configuration or its absence is served from memory, and a save of its key
// or a job on the writing connection brings back what is stored.
class KeptCustomConfigs : public PoolTest {
 protected:
  std::string shown(const std::string& key) {
    const auto config = run(read_custom_config(*pool_, key));
    if (!config.ok()) return "error: " + config.error();
    return config->has_value() ? (*config)->dump() : "(none)";
  }
  // The worker answers a write before it puts the kept rows back in step,
  // and a read meanwhile is not kept: read again until one is.
  std::string shown_and_kept(const std::string& key) {
    std::string text = shown(key);
    for (int tries = 0; tries < 5000 && !pool_->kept_in_memory()->custom_configs.find(key); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      text = shown(key);
    }
    return text;
  }
  void store_behind_the_pool(const std::string& key, const std::string& config) {
    sql("INSERT OR REPLACE INTO custom_configs (key, config, updated_at) VALUES ('" + key + "', '" + config + "', 1)");
  }
};

TEST_F(KeptCustomConfigs, AreReadOnceUntilAWriteMayChangeThem) {
  EXPECT_EQ(shown_and_kept("macd"), "(none)");
  store_behind_the_pool("macd", R"({"fast_period":3})");
  EXPECT_EQ(shown("macd"), "(none)");

  ASSERT_TRUE(run(pool_->save_custom_config("macd", nlohmann::json{{"fast_period", 5}})).ok());
  EXPECT_EQ(shown_and_kept("macd"), R"({"fast_period":5})");
  store_behind_the_pool("macd", R"({"fast_period":6})");
  ASSERT_TRUE(run(pool_->save_custom_config("other", nlohmann::json{{"x", 1}})).ok());
  EXPECT_EQ(shown("macd"), R"({"fast_period":5})");

  // A job on the writer that only reads leaves it; one that may write takes it out.
  ASSERT_TRUE(run(pool_->wait_for_queued_writes()).ok());
  EXPECT_EQ(shown("macd"), R"({"fast_period":5})");
  wait_for_the_writer();
  EXPECT_EQ(shown("macd"), R"({"fast_period":6})");
}

// The trades the sell engines read on every price tick: once read, a trade
// is served from memory; a write of it through the pool leaves the row as
// committed in memory, read back by the writer; writes of other trades or of
// token data leave it; a write that may change every trade takes them out.
class KeptTradeRows : public PoolTest {
 protected:
  std::string shown(const std::string& id) {
    const auto trade = run(read_trade_row(*pool_, id));
    if (!trade.ok()) return "error: " + trade.error();
    if (!trade->has_value()) return "(none)";
    return (*trade)->status + "@" + std::to_string((*trade)->currentPrice).substr(0, 4);
  }
  bool kept(const std::string& id) const { return pool_->kept_in_memory()->trade_rows.find(id).has_value(); }
  void price_behind_the_pool(const std::string& id, const std::string& price) {
    sql("UPDATE trades SET current_price = " + price + " WHERE id = '" + id + "'");
  }
};

TEST_F(KeptTradeRows, AWriteOfTheTradeLeavesItsCommittedRowInMemory) {
  struct Case {
    const char* what;
    std::function<bool(const DatabasePool&)> write;
    std::string shown_after;
    bool kept_after;
  };
  const std::vector<Case> cases = {
      {"its price",
       [](const DatabasePool& pool) {
         return runtime::block_on(pool.write<op::UpdateTradeCurrentPrice>(std::string("T"), 0.02, 100.0)).ok();
       },
       "open@0.02", true},
      {"its close",
       [](const DatabasePool& pool) { return runtime::block_on(pool.write_manual_close("T", 0.03, 2000)).ok(); },
       "closed@0.03", true},
      {"its deletion", [](const DatabasePool& pool) { return runtime::block_on(pool.delete_trade("T")).ok(); },
       "(none)", true},
      {"another trade's price",
       [](const DatabasePool& pool) {
         return runtime::block_on(pool.write<op::UpdateTradeCurrentPrice>(std::string("U"), 0.02, 100.0)).ok();
       },
       "open@0.00", true},
      {"a stored stream trade",
       [](const DatabasePool& pool) {
         return runtime::block_on(pool.insert_raw_transaction(stream_trade("S1", "Mint1"))).ok();
       },
       "open@0.00", true},
      {"every trade", [](const DatabasePool& pool) { return runtime::block_on(pool.clear_trades()).ok(); }, "(none)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(run(pool_->clear_trades()).ok());
    wait_for_the_writer();  // it takes the trades out of memory after it answered
    insert_trade("T");
    insert_trade("U");
    ASSERT_EQ(shown("T"), "open@0.00");
    price_behind_the_pool("T", "0.05");
    ASSERT_EQ(shown("T"), "open@0.00");
    ASSERT_TRUE(c.write(*pool_));
    // The worker answers a write before it reads the row back.
    if (c.kept_after) EXPECT_TRUE(eventually([&] { return kept("T"); }));
    EXPECT_EQ(shown("T"), c.shown_after);
  }
}

// Writes queued behind a held worker commit as one group, two of them of the
// same trade: the trade comes back as the group committed it, and is kept
// again afterwards.
TEST_F(KeptTradeRows, AGroupOfWritesOfTheTradeBringsBackWhatItCommitted) {
  insert_trade("T", {{"max_change_pct", "1.0"}});
  ASSERT_EQ(shown("T"), "open@0.00");
  const auto peak = [&] {
    const auto trade = run(read_trade_row(*pool_, "T"));
    return trade.ok() && trade->has_value() ? (*trade)->maxChangePct : -1.0;
  };
  WorkerGate gate;
  gate.hold(pool_->write_tx());
  auto first = pool_->queue_write<op::UpdateMaxChangePct>(std::string("T"), 5.0);
  auto second = pool_->queue_write<op::UpdateMaxChangePct>(std::string("T"), 7.0);
  gate.release();
  ASSERT_TRUE(run(std::move(first)).ok());
  ASSERT_TRUE(run(std::move(second)).ok());
  EXPECT_EQ(peak(), 7.0);
  EXPECT_TRUE(eventually([&] { return kept("T"); }));
  price_behind_the_pool("T", "0.05");
  EXPECT_EQ(shown("T"), "open@0.00");
}

// The reads of the buying pass and of the trading configuration's reloads:
// the open-trade count, followed by every write that may open, close or
// delete a trade but not by a trade's price; and the stored configurations,
// kept only while stored, followed by their saves.
class KeptPassReads : public PoolTest {
 public:
  std::int32_t count() {
    const auto counted = run(read_open_trades_count(*pool_));
    return counted.ok() ? counted.value() : -1;
  }
  std::string frame() {
    const auto stored = run(read_global_trading_config(*pool_));
    if (!stored.ok()) return "error: " + stored.error();
    return stored->has_value() ? std::to_string((*stored)->timeframe_seconds) : "(none)";
  }
  void save_frame(const std::string& seconds) {
    config::GlobalTradingConfig config;
    config.timeframe_seconds = std::stoull(seconds);
    ASSERT_TRUE(run(pool_->save_global_trading_config(config)).ok());
  }
  std::string active() {
    const auto stored = run(read_active_strategy(*pool_));
    if (!stored.ok()) return "error: " + stored.error();
    return stored->value_or("(none)");
  }
  void save_active(const std::string& name) { ASSERT_TRUE(run(pool_->set_active_strategy(name)).ok()); }
  // The trades' ids in the order read, each followed by a space.
  static std::string ids_of(const runtime::Result<TradeList>& trades) {
    if (!trades.ok()) return "error: " + trades.error();
    std::string shown;
    for (const auto& trade : trades.value()) shown += trade.id + " ";
    return shown;
  }
  // Whether the saved row is kept again: the write worker reads the global
  // configuration back itself; the active strategy is kept by a read once
  // the save's write has ended, which may be after its answer.
  bool global_kept() { return pool_->kept_in_memory()->global_config.find(kGlobalConfigKey).has_value(); }
  bool active_kept() {
    (void)active();
    return pool_->kept_in_memory()->active_strategy.find(kActiveStrategyKey).has_value();
  }
};

TEST_F(KeptPassReads, TheOpenTradeCountFollowsTheWritesThatOpenOrCloseTrades) {
  insert_trade("T");
  ASSERT_EQ(count(), 1);
  insert_trade("Behind");
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(run(pool_->write<op::UpdateTradeCurrentPrice>(std::string("T"), 0.02, 100.0)).ok());
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(run(pool_->write_manual_close("T", 0.02, 2000)).ok());
  EXPECT_TRUE(eventually([&] { return pool_->kept_in_memory()->open_trades_count.find(kOpenTradesCountKey).has_value(); }));
  EXPECT_EQ(count(), 1);  // "Behind" is the one left open
}

// The open trades a buy checks its risk limits against are none from memory
// while the kept count is zero, and read again once a write may change it.
TEST_F(KeptPassReads, NoOpenTradesAreReadWhileTheKeptCountIsZero) {
  const auto open_ids = [&] { return ids_of(run(read_all_open_trades(*pool_))); };
  ASSERT_EQ(count(), 0);
  insert_trade("A");
  insert_trade("B");
  EXPECT_EQ(open_ids(), "");
  ASSERT_TRUE(run(pool_->write_manual_close("A", 0.02, 2000)).ok());
  EXPECT_EQ(open_ids(), "B ");
}

// The one-row configurations that the buying pass and every reload of the
// trading configuration read: kept only while one is stored, followed by
// their own save, not by a change behind the pool's back.
struct OneRowConfiguration {
  const char* label;
  const char* emptied;
  const char* stored;
  const char* changed_behind;
  std::string (KeptPassReads::*read)();
  void (KeptPassReads::*save)(const std::string&);
  const char* first;
  const char* saved;
  bool (KeptPassReads::*kept_after_save)();
};

TEST_F(KeptPassReads, OneRowConfigurationsAreKeptOnlyWhileOneIsStored) {
  const OneRowConfiguration cases[] = {
      {"global configuration", "DELETE FROM global_trading_config",
       "INSERT INTO global_trading_config (id, timeframe_seconds) VALUES (1, 7)",
       "UPDATE global_trading_config SET timeframe_seconds = 8", &KeptPassReads::frame, &KeptPassReads::save_frame,
       "7", "9", &KeptPassReads::global_kept},
      {"active strategy", "DELETE FROM active_strategy",
       "INSERT INTO active_strategy (id, strategy_name, updated_at) VALUES (1, 'rsi', 0)",
       "UPDATE active_strategy SET strategy_name = 'macd'", &KeptPassReads::active, &KeptPassReads::save_active,
       "rsi", "bollinger", &KeptPassReads::active_kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = [&] { return (this->*c.read)(); };
    sql(c.emptied);
    EXPECT_EQ(read(), "(none)");
    sql(c.stored);
    EXPECT_EQ(read(), c.first);
    sql(c.changed_behind);
    EXPECT_EQ(read(), c.first);
    (this->*c.save)(c.saved);
    EXPECT_TRUE(eventually([&] { return (this->*c.kept_after_save)(); }));
    EXPECT_EQ(read(), c.saved);
    sql(c.changed_behind);
    EXPECT_EQ(read(), c.saved);
  }
}

// Each strategy's parameters: kept while stored, followed by its own saves,
// a save of one strategy leaving the others kept.
TEST_F(KeptPassReads, EachStrategysParametersFollowTheirOwnSaves) {
  const auto threshold = [&](const std::string& name) {
    const auto stored = run(read_strategy_config(*pool_, name));
    if (!stored.ok()) return -2.0;
    return stored->has_value() ? (*stored)->entry_threshold : -1.0;
  };
  const auto save = [&](const std::string& name, double entry_threshold) {
    config::StrategyParameters parameters;
    parameters.entry_threshold = entry_threshold;
    ASSERT_TRUE(run(pool_->save_strategy_config(name, parameters)).ok());
  };
  save("rsi", 50.0);
  save("macd", 55.0);
  EXPECT_EQ(threshold("rsi"), 50.0);
  EXPECT_EQ(threshold("macd"), 55.0);
  sql("UPDATE strategy_configs SET entry_threshold = 1");
  EXPECT_EQ(threshold("rsi"), 50.0);
  save("macd", 65.0);
  EXPECT_EQ(threshold("rsi"), 50.0);
  EXPECT_EQ(threshold("macd"), 65.0);
  EXPECT_EQ(threshold("none such"), -1.0);
}

// Which mints have stored trades: a mint once seen with trades is known to
// have them until stored trades are deleted; a mint without is asked again.
TEST_F(KeptPassReads, AMintKnownToHaveTradesIsAskedAgainOnlyAfterADeletion) {
  const auto with_trades = [&](std::vector<std::string> mints) {
    const auto found = run(read_mints_with_stored_trades(*pool_, std::move(mints)));
    std::string shown;
    for (const auto& mint : found.value_or(std::vector<std::string>{"error"})) shown += mint + " ";
    return shown;
  };
  ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade("S1", "Kept"))).ok());
  ASSERT_EQ(with_trades({"None", "Kept"}), "Kept ");
  sql("DELETE FROM raw_transactions WHERE mint = 'Kept'");
  ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade("S2", "None"))).ok());
  EXPECT_EQ(with_trades({"Kept", "None"}), "Kept None ");
  ASSERT_TRUE(run(pool_->delete_token_completely("Other")).ok());
  EXPECT_EQ(with_trades({"Kept", "None"}), "None ");
}

// Mints without an open trade, which the radar asks of every trade: a mint
// found with none is answered from memory until a write that may open,
// close or delete a trade; the stream's writes and trades' prices leave it.
TEST_F(KeptPassReads, AMintWithoutOpenTradesIsAskedAgainOnlyAfterAWriteThatMayOpenOne) {
  const auto open_ids = [&](const std::string& mint) { return ids_of(run(read_open_trades_for_mint(*pool_, mint))); };
  insert_trade("Other", {{"mint", "'MintB'"}});
  ASSERT_EQ(open_ids("Mint1"), "");
  insert_trade("Behind");  // of Mint1, behind the pool's back
  EXPECT_EQ(open_ids("Mint1"), "");
  ASSERT_TRUE(run(pool_->insert_raw_transaction(stream_trade("S1", "Mint1"))).ok());
  ASSERT_TRUE(run(pool_->write<op::UpdateTradeCurrentPrice>(std::string("Other"), 0.02, 100.0)).ok());
  EXPECT_EQ(open_ids("Mint1"), "");
  ASSERT_TRUE(run(pool_->write_manual_close("Other", 0.02, 2000)).ok());
  EXPECT_EQ(open_ids("Mint1"), "Behind ");
  EXPECT_EQ(open_ids("MintB"), "");
}

}  // namespace
}  // namespace quorvel::database::testing
