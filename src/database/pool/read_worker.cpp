/*
 * Answers the pool's read operations one at a time on a single Database. The loop at the end takes
 * an operation from the channel and visits it with ReadWorker, whose call operator picks the serve
 * overload for that type at compile time. An overload calls the database and sends the result, or
 * its error, through the operation's own reply. A few reshape the result first, where the reply's
 * type differs from what the database returns.
 */
#include <string>
#include <utility>

#include "database/pool/operation_table.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "database/pool/worker_replies.hpp"
#include "database/pool/workers.hpp"

namespace quorvel::database {
namespace {

using worker::answer;
using worker::answer_value;

constexpr ConstantSql kSelectCustomConfig = "SELECT config FROM custom_configs WHERE key = ?1";
// Closed trades are read by age, not by mint, so GetTradesByMint leaves out those beyond this
// window.
constexpr std::int32_t kTradesByMintLookBackDays = 365;

// The reply owns its own copy of the steps beside the record.
std::optional<std::pair<records::TradeRecord, std::vector<records::TradeStep>>> with_steps(
    std::optional<records::TradeRecord> trade) {
  if (!trade) return std::nullopt;
  // Copied before the record is moved from; in the other order the steps would be read from an
  // emptied record.
  std::vector<records::TradeStep> steps = trade->steps;
  return std::pair{std::move(*trade), std::move(steps)};
}

// Holds only a reference, so the Database must outlive it; both live in the frame of
// database_read_worker. The result of sending a reply is discarded throughout, so a reply that
// can't be delivered doesn't stop the worker.
struct ReadWorker {
  Database& db;

  void serve(op::GetTradeStats& o) { (void)answer(o, db.get_trade_stats(std::nullopt)); }
  void serve(op::GetTradeStatsByMode& o) { (void)answer(o, db.get_trade_stats(o.mode)); }
  void serve(op::GetOpenTradesForMint& o) { (void)answer(o, db.get_open_trades_for_mint(o.mint)); }
  void serve(op::GetAllOpenTrades& o) { (void)answer(o, db.get_all_open_trades()); }
  void serve(op::GetOpenTrades& o) { (void)answer(o, db.get_all_open_trades()); }
  void serve(op::GetOpenTradesCount& o) { (void)answer(o, db.get_open_trades_count()); }
  void serve(op::GetActiveTradeMints& o) { (void)answer(o, db.get_active_trade_mints()); }
  void serve(op::GetClosedTrades& o) {
    std::optional<std::int32_t> days;
    // The operation counts days unsigned and the database signed. A count above INT32_MAX is
    // capped there instead of turning negative: 3,000,000,000 becomes 2,147,483,647. Without a
    // count, `days` stays empty and is passed on as such.
    if (o.days) days = static_cast<std::int32_t>(std::min<std::uint32_t>(*o.days, INT32_MAX));
    (void)answer(o, db.get_closed_trades(days));
  }
  void serve(op::GetClosedTradesPaginated& o) {
    (void)answer(o, db.get_closed_trades_paginated(o.page, o.page_size, std::nullopt));
  }
  void serve(op::GetClosedTradesPaginatedByMode& o) {
    (void)answer(o, db.get_closed_trades_paginated(o.page, o.page_size, o.mode));
  }
  void serve(op::GetClosedTradesCount& o) { (void)answer(o, db.get_closed_trades_count(std::nullopt)); }
  void serve(op::GetClosedTradesCountByMode& o) { (void)answer(o, db.get_closed_trades_count(o.mode)); }

  void serve(op::GetTradesByMint& o) {
    // Both reads run before either is checked, and when both fail the error of the open trades is
    // the one reported.
    runtime::Result<TradeList> open = db.get_open_trades_for_mint(o.mint);
    runtime::Result<TradeList> closed = db.get_closed_trades(kTradesByMintLookBackDays);
    if (!open.ok()) {
      (void)answer(o, std::move(open));
      return;
    }
    // This failure carries a prefix, unlike that of the open trades, so the caller can tell which
    // of the two reads went wrong.
    if (!closed.ok()) {
      (void)o.reply.send(worker::prefixed<TradeList>(std::move(closed), kClosedTradesReadPrefix));
      return;
    }
    TradeList trades = std::move(open).value();
    // The closed trades come back for all mints and are filtered here. The reply lists the open
    // trades first, then the closed ones in the order they were read; nothing sorts the two
    // together.
    for (auto& trade : closed.value()) {
      if (trade.mint == o.mint) trades.push_back(std::move(trade));
    }
    (void)answer_value(o, std::move(trades));
  }

  void serve(op::GetTradeById& o) { (void)answer(o, db.get_trade_by_id(o.trade_id)); }
  void serve(op::GetTrade& o) {
    // An unknown id is no failure: the empty optional passes through with_steps and is answered as
    // a success without a value.
    runtime::Result<std::optional<records::TradeRecord>> trade = db.get_trade_by_id(o.trade_id);
    if (!trade.ok()) {
      (void)worker::fail(o, trade.error());
      return;
    }
    (void)answer_value(o, with_steps(std::move(trade).value()));
  }
  void serve(op::LoadTradingCache& o) { (void)answer(o, db.load_trading_cache()); }
  void serve(op::CalculateStepSellAmount& o) {
    (void)answer(o, db.calculate_step_sell_amount(o.trade_id, o.percentage, o.factor));
  }
  void serve(op::GetPendingSteps& o) { (void)answer(o, db.get_pending_steps(o.trade_id, o.current_pct)); }
  void serve(op::GetGlobalTradingConfig& o) { (void)answer(o, db.get_global_trading_config()); }
  void serve(op::GetActiveStrategy& o) { (void)answer(o, db.get_active_strategy()); }
  void serve(op::GetStrategyConfig& o) { (void)answer(o, db.get_strategy_config(o.name)); }
  void serve(op::GetAllStrategyConfigs& o) { (void)answer(o, db.get_all_strategy_configs()); }
  void serve(op::GetTradingConfiguration& o) { (void)answer(o, db.get_trading_configuration()); }
  void serve(op::ListTrades& o) { (void)answer(o, db.list_trades()); }
  // Static, so it reads nothing from the worker's database. The trades are moved out of the
  // operation, which is left without them.
  void serve(op::EnrichTradesWithScores& o) {
    (void)answer_value(o, Database::enrich_trades_with_scores(std::move(o.trades), o.keep_closed));
  }
  void serve(op::CleanupOrphanedTrades& o) { (void)answer(o, db.cleanup_orphaned_trades()); }

  void serve(op::GetTokenMetadata& o) { (void)answer(o, db.get_token_metadata(o.mint)); }
  void serve(op::FetchTokenMetadata& o) { (void)answer(o, db.fetch_token_metadata(o.mint)); }
  void serve(op::GetAllTokenMetadata& o) { (void)answer(o, db.get_all_token_metadata()); }
  void serve(op::ListMetadataMints& o) { (void)answer(o, db.list_metadata_mints()); }
  void serve(op::CheckTokenExistsInMetadata& o) { (void)answer(o, db.check_token_exists_in_metadata(o.mint)); }
  // The fixed form of the next overload: the caller chooses neither limit nor order, and `true`
  // stands where that one passes `descending`.
  void serve(op::GetTransactionsByMint& o) {
    (void)answer(o, db.get_transactions_by_mint(o.mint, kPoolTradesReadPerMint, true));
  }
  void serve(op::GetRecentTransactionsByMint& o) {
    (void)answer(o, db.get_transactions_by_mint(o.mint, o.limit, o.descending));
  }
  void serve(op::GetMintsWithTransactions& o) { (void)answer(o, db.mints_with_transactions(o.mints)); }
  void serve(op::GetRecentTransactions& o) { (void)answer(o, db.get_recent_transactions(o.limit)); }
  void serve(op::GetAllTransactions& o) { (void)answer(o, db.get_all_transactions_for_mint(o.mint)); }
  void serve(op::GetTokenStats& o) { (void)answer(o, db.get_token_stats()); }
  void serve(op::GetLiveTokensData& o) { (void)answer(o, db.get_live_tokens_data(o.sol_usd_price)); }
  void serve(op::GetLiveTokenDataByMint& o) {
    (void)answer(o, db.get_live_token_data_by_mint(o.mint, o.sol_usd_price));
  }
  void serve(op::GetObvAndMaObv& o) {
    runtime::Result<std::optional<ObvReading>> reading = db.get_obv_and_ma_obv(o.mint, o.limit);
    if (!reading.ok()) {
      (void)worker::fail(o, reading.error());
      return;
    }
    // Filled only when there is a reading and it has its ma_obv. A reading with obv alone is
    // therefore answered like no reading at all: a success with an empty pair.
    std::optional<std::pair<double, double>> pair;
    if (*reading && (*reading)->ma_obv) pair = std::pair{(*reading)->obv, *(*reading)->ma_obv};
    (void)answer_value(o, pair);
  }
  void serve(op::GetTokenTransactionTimestamps& o) { (void)answer(o, db.get_token_transaction_timestamps(o.mint)); }
  void serve(op::GetTokenPriceChange& o) { (void)answer_value(o, db.get_token_price_change(o.mint)); }
  void serve(op::GetTokenPriceStats& o) { (void)answer_value(o, db.get_token_price_stats(o.mint)); }
  void serve(op::GetTimeSincePricePeak& o) {
    (void)answer_value(o, db.get_time_since_price_peak(o.mint, o.peak_price));
  }
  void serve(op::CheckDevSold& o) { (void)answer(o, db.check_dev_sold(o.mint, o.wallet, o.since)); }

  void serve(op::GetCustomConfig& o) {
    // The key is bound as ?1 rather than written into the SQL, so quotes in it can't change the
    // statement.
    runtime::Result<std::vector<nlohmann::json>> rows = db.execute_custom_query(kSelectCustomConfig, {o.key},
                                                                       QueryAccess::ReadOnly);
    if (!rows.ok()) {
      (void)worker::fail(o, rows.error());
      return;
    }
    const auto& found = rows.value();
    // A missing row and a config that isn't text, such as NULL, both answer as a success without a
    // value. The lookup is on a const object, which must already have the key, so the name here
    // has to match the column in kSelectCustomConfig.
    if (found.empty() || !found.front()["config"].is_string()) {
      (void)answer_value(o, std::optional<nlohmann::json>{});
      return;
    }
    const std::string text = found.front()["config"].get<std::string>();
    // The column holds JSON as text, so it is parsed before it is sent: the text [1,2] arrives as
    // an array of two numbers, not as a string. Text that can't be parsed is answered as a failure
    // with its own prefix, and the worker goes on to the next operation.
    try {
      (void)answer_value(o, std::optional<nlohmann::json>(nlohmann::json::parse(text)));
    } catch (const nlohmann::json::exception& e) {  // a number out of range is no parse_error
      (void)o.reply.send(runtime::Result<std::optional<nlohmann::json>>::failure(std::string(kCustomConfigParsePrefix) +
                                                                        e.what()));
    }
  }
  void serve(op::ExecuteCustomQuery& o) {
    (void)answer(o, db.execute_custom_query(o.sql, o.parameters, QueryAccess::ReadOnly));
  }
  // The job is taken out before it runs, leaving null in the operation. It runs inside the
  // worker's loop on the worker's own Database, so the operations behind it wait until it returns.
  void serve(op::WithConnection& o) { std::exchange(o.job, nullptr)->run(db); }

  // Operations of the other worker are dropped unanswered, without a word.
  template <class Op>
  void operator()(Op& operation) {
    // True when an overload of serve accepts this operation. The assertion compares that with the
    // operation table for each type visited, so an overload added without its table entry, or the
    // reverse, fails to compile. The `if constexpr` then leaves out the call for types without an
    // overload.
    constexpr bool served = requires(ReadWorker& w, Op& o) { w.serve(o); };
    static_assert(served == serves(Worker::Read, operation_number<Op>), "the read worker serves exactly its operations");
    if constexpr (served) serve(operation);
  }
};

}  // namespace

// Takes the Database by value, so this loop has its own for as long as it runs. It returns once
// recv_blocking yields no operation.
void database_read_worker(DatabasePool::Channel::Receiver operations, Database db) {
  ReadWorker worker{db};
  while (std::optional<DbOperation> operation = operations.recv_blocking()) std::visit(worker, *operation);
}

}  // namespace quorvel::database
