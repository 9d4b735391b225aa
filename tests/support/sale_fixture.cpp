/*
 * Runs sell-engine ticks through to a sale against a fake swap API and RPC provider, with
 * process-wide settings, wallet keys and App that are removed again after the test. A test inserts
 * a real trade, scripts the answers and calls heartbeat(), which starts the tick as a task with
 * stdout captured, moves the hand-driven clock past the waits the test has named, and splits the
 * output into lines. Assertions then read the stored trade and printed_. SetUp() has to come
 * first, since it points the settings at the fakes and gives them their default answers.
 */
#include "sale_fixture.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/token_cache.hpp"
#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "config/data_files.hpp"
#include "config/env_store.hpp"
#include "runtime/spawn.hpp"
#include "solana/base58.hpp"
#include "support/text_lines.hpp"
#include "trading/orders/post_trade_balance.hpp"
#include "utils/plain_number.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading::testing {

using fakes::FakeResponse;
using fakes::RpcAnswer;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Real time after which a tick still parked in a wait no test named fails.
constexpr auto kUnnamedWaitLimit = 1min;

// A failed assertion returns from this helper only; the caller carries on with the failure
// recorded. The same holds for set().
void write_settings(const std::string& content) {
  const runtime::Status written = config::replace_file(config::get_config_dir().value() / "settings.conf", content);
  ASSERT_TRUE(written.ok()) << written.error();
}

void set(std::string_view name, const std::string& value) { ASSERT_TRUE(config::EnvStore::set(name, value).ok()); }

// TearDown() removes exactly these names, so a setting added to SetUp() must be added here too, or
// its value stays for the next test in the process.
const std::vector<std::string_view> kSettings = {
    "HELIUS_RPC_URL",           config::kHeliusMainnetUrlSetting, config::kHeliusRpcDomainSetting,
    config::kSwapV1UrlSetting, config::kUltraUrlSetting,         config::kSimulationUserPublicKeySetting,
    config::kSolanaExplorerUrlSetting};

// A fixed key distinct from the wallet's. It also serves as the blockhash and the token account's
// address, where any 32 bytes in base58 will do.
solana::Pubkey simulation_user() {
  solana::Pubkey key{};
  key.fill(0x2b);
  return key;
}

}  // namespace

const std::vector<CloseRefusal>& close_refusals() {
  static const std::vector<CloseRefusal> refusals = {{"Database operation cancelled", true},
                                                     {"Database pool disconnected", true},
                                                     {"Response channel error - worker may have stopped", true},
                                                     {"Database operation timeout", false}};
  return refusals;
}

void SaleTest::SetUp() {
  SellEngineTest::SetUp();
  // This assigns the list afresh, so name_wait() takes effect only when called after SetUp().
  named_waits_ = {trading::kPostTradeBalanceDelay};
  set("HELIUS_RPC_URL", rpc_.url("/?api-key=K1"));
  set(config::kHeliusMainnetUrlSetting, rpc_.url(""));
  set(config::kHeliusRpcDomainSetting, "127.0.0.1");
  set(config::kSwapV1UrlSetting, api_.swap_v1_url());
  set(config::kUltraUrlSetting, api_.ultra_url());
  set(config::kSimulationUserPublicKeySetting, solana::to_base58(simulation_user()));
  set(config::kSolanaExplorerUrlSetting, kExplorer);
  write_settings("HELIUS_RPC_URL=" + rpc_.url("/?api-key=SECRETKEY") + "\n");

  api_.answer(fakes::SwapApi::Route::Quote, FakeResponse::text("down", 500));
  // The balance is in lamports: 1,500,000,000 is 1.5 SOL.
  rpc_.answer("getBalance", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", 1'500'000'000}}));
  rpc_.answer("getSignatureStatuses",
              RpcAnswer::result({{"context", {{"slot", 9}}},
                                 {"value", json::array({{{"confirmationStatus", "finalized"}, {"err", nullptr}}})}}));
  rpc_.answer("getTokenAccountsByOwner", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", json::array()}}));
  rpc_.answer("getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", solana::to_base58(simulation_user())}}}}));
  rpc_.answer("sendTransaction", RpcAnswer::result("CloseSig111"));
  // A real sale is priced on known decimals only, as a bought trade's are.
  sql("INSERT INTO tokens_metadata (mint, uri, fetched_at, decimals) VALUES ('" + real_mint_ + "', '', 1, 9);");

  app::App app;
  // pool_ points to a const pool, so the App is given a copy of its own.
  app.db_pool = std::make_shared<database::DatabasePool>(*pool_);
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  unlock_wallet();
}

void SaleTest::unlock_wallet() {
  wallet::cache_private_key(private_key_text());
  wallet::cache_public_key(owner_);
}

// Undoes this class's process-wide state before the base class withdraws the pool. The settings
// file is emptied, not deleted.
void SaleTest::TearDown() {
  wallet::lock_wallet_keys();
  app_access::clear_global_app();
  for (std::string_view name : kSettings) config::EnvStore::remove(name);
  write_settings("");
  SellEngineTest::TearDown();
}

// The key text is base58 over the seed followed by the public key. The fill byte must equal the
// one wallet_ is built from in the header, or the two halves would not belong together.
std::string SaleTest::private_key_text() const {
  solana::Bytes bytes(solana::kSeedBytes, 0x2a);
  bytes.insert(bytes.end(), wallet_.public_key().begin(), wallet_.public_key().end());
  return solana::base58_encode(bytes);
}

void SaleTest::insert_real_trade(const std::string& id, double buy_price, double tokens,
                                 const quorvel::testing::Columns& columns) {
  quorvel::testing::Columns all{{"mint", "'" + real_mint_ + "'"},
                                {"mode", "'real'"},
                                {"amount_sol", "1.5"},
                                {"original_token_amount", utils::plain_number(tokens)},
                                {"remaining_token_amount", utils::plain_number(tokens)}};
  // The caller's columns win over these defaults, and insert_trade() in turn lets the merged set
  // win over its own, which is how real_mint_ replaces kMint. Values are SQL literals, so text
  // needs its own quotes, as in 'real'.
  for (const auto& [name, literal] : columns) all[name] = literal;
  insert_trade(id, buy_price, all);
}

void SaleTest::cache_real_price(double price) {
  records::TokenData token;
  token.mint = real_mint_;
  token.current_price = price;
  runtime::block_on(cache::insert_cached_token(real_mint_, token));
}

// The time is read at the call: a run kept while the clock moves on 5 s then lies 15 s back, not
// 10.
SellEngineRun SaleTest::fresh_run() const { return SellEngineRun{events_, 20, runtime::Clock::now() - 10s}; }

runtime::Status SaleTest::heartbeat(const std::string& trade_id) {
  SellEngineRun run = fresh_run();
  return heartbeat(trade_id, run);
}

runtime::Status SaleTest::heartbeat(const std::string& trade_id, SellEngineRun& run) {
  return finish_heartbeat(start_heartbeat(trade_id, run));
}

// The trigger fires only for an update that names the status column and sets it to 'closed', so
// other writes of the tick still go through. RAISE(ABORT) undoes that statement and hands
// `refusal` back as the error text. The text goes into the SQL unescaped, so it must hold no
// apostrophe. Dropping the trigger lets a later tick close the trade.
runtime::Status SaleTest::heartbeat_refusing_close(const std::string& trade_id, std::string_view refusal) {
  sql(fmt::format("CREATE TRIGGER refuse_close BEFORE UPDATE OF status ON trades WHEN NEW.status = 'closed' "
                  "BEGIN SELECT RAISE(ABORT, '{}'); END;",
                  refusal));
  const runtime::Status ticked = heartbeat(trade_id);
  sql("DROP TRIGGER refuse_close");
  return ticked;
}

// The lambda captures nothing and takes the engine by value, so the coroutine's frame owns it
// after this function returns. `run` is held only by pointer: the caller must keep it alive until
// finish_heartbeat() returns. GoogleTest allows one stdout capture at a time, so a started tick
// must be finished before the next is started.
runtime::JoinHandle<runtime::Status> SaleTest::start_heartbeat(const std::string& trade_id, SellEngineRun& run) {
  auto tick = [](IndividualSellEngine engine, SellEngineRun* run) -> runtime::Task<runtime::Status> {
    co_return co_await engine.process_heartbeat(*run, true);
  };
  ::testing::internal::CaptureStdout();
  // Capturing is already on here, so the tick's first line is not missed.
  return runtime::spawn(tick(engine(trade_id), &run));
}

runtime::Status SaleTest::finish_heartbeat(runtime::JoinHandle<runtime::Status> tick) {
  // The task has to end before the capture is read, or its later output would be lost. printed_
  // then holds this tick's lines only.
  runtime::Status out = drive(std::move(tick));
  printed_ = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
  return out;
}

// One step of the loop in drive(). With kPoolSleepers at 1, the pool's own monitor is parked even
// when the tick is not, so the clock moves only when at least two sleepers are parked.
void SaleTest::advance_named_wait(UnnamedWait& unnamed) {
  const std::size_t parked = clock_.sleepers();
  const auto ahead = clock_.next_deadline_in();
  if (parked > kPoolSleepers && ahead) {
    // Waits are matched by their exact remaining length. A 3 s wait named as 3 s matches while the
    // clock stands still, but after the clock has moved 1 s into it, 2 s remain and it no longer
    // does.
    if (std::find(named_waits_.begin(), named_waits_.end(), *ahead) != named_waits_.end()) {
      clock_.advance(*ahead);
      unnamed.ahead.reset();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The real-time count starts again whenever the earliest wait changes, so only one that stays
    // the same for over a minute fails the test.
    if (unnamed.ahead != ahead) {
      unnamed = {ahead, now};
    } else if (now - unnamed.since > kUnnamedWaitLimit) {
      ADD_FAILURE() << "the task waits " << std::chrono::duration_cast<std::chrono::milliseconds>(*ahead).count()
                    << " ms, a wait the test did not name";
      // Moving on after the failure lets the task continue, so drive() can return instead of
      // looping. The floor of zero keeps a deadline already passed from turning the clock back.
      clock_.advance(std::max(*ahead, runtime::Clock::duration::zero()));
      unnamed.ahead.reset();
      return;
    }
  }
  (void)clock_.wait_for_sleepers(parked + 1, 5ms);
}

// Scripts both steps of the sale; the order is made out to the fixture's wallet. Amounts are
// strings in base units, so an `output` of "1500000000" is 1.5 SOL.
void SaleTest::answer_sale(const std::string& input, const std::string& output, const std::string& signature) {
  api_.answer(fakes::SwapApi::Route::Order,
              FakeResponse::text(fakes::SwapApi::order_answer(wallet_.public_key()).dump()));
  api_.answer(fakes::SwapApi::Route::Execute, FakeResponse::json({{"status", "Success"},
                                                                  {"signature", signature},
                                                                  {"inputAmountResult", input},
                                                                  {"outputAmountResult", output}}));
}

// Takes the place of the failing quote from SetUp(). With 9 decimals, the 1,000,000,000,000 units
// in are 1,000 tokens, the 9,000,000 lamports out are 0.009 SOL, and 600 basis points are 6 %
// slippage. The transaction is built for the simulation user set in SetUp(), not for the wallet.
void SaleTest::answer_simulation() {
  api_.answer(fakes::SwapApi::Route::Quote,
              FakeResponse::json({{"inputMint", real_mint_},
                                  {"inAmount", "1000000000000"},
                                  {"outputMint", "So11111111111111111111111111111111111111112"},
                                  {"outAmount", "9000000"},
                                  {"otherAmountThreshold", "1"},
                                  {"swapMode", "ExactIn"},
                                  {"slippageBps", 600},
                                  {"platformFee", nullptr},
                                  {"priceImpactPct", "0.5"},
                                  {"routePlan", json::array()},
                                  {"contextSlot", 9},
                                  {"timeTaken", 0.002}}));
  api_.answer(fakes::SwapApi::Route::Swap,
              FakeResponse::json({{"swapTransaction", fakes::SwapApi::unsigned_transaction(simulation_user(), 2)},
                                  {"lastValidBlockHeight", 100}}));
  rpc_.answer("getTokenSupply", RpcAnswer::result({{"value", {{"decimals", 9}}}}));
  rpc_.answer("simulateTransaction",
              RpcAnswer::result({{"value",
                                  {{"err", nullptr},
                                   {"fee", 15000},
                                   {"prioritizationFee", 10000},
                                   {"logs", {"Program A invoke [1]", "Program A success"}},
                                   {"unitsConsumed", 1234}}}}));
}

// The amount is in whole tokens, not base units. Passing 0 gives an account that exists but is
// empty, unlike SetUp()'s answer, which lists no account.
void SaleTest::answer_token_account(double ui_amount) {
  const json account{{"pubkey", solana::to_base58(simulation_user())},
                     {"account", {{"data", {{"parsed", {{"info", {{"tokenAmount", {{"uiAmount", ui_amount}}}}}}}}}}}};
  rpc_.answer("getTokenAccountsByOwner", RpcAnswer::result({{"context", {{"slot", 1}}}, {"value", json::array({account})}}));
}

records::TradeRecord SaleTest::stored_trade(const std::string& id) {
  const auto read = runtime::block_on(pool_->get_trade_by_id(id));
  // EXPECT is used because ASSERT cannot return from a function with a result. A missing trade
  // therefore fails the test and yields a default record.
  EXPECT_TRUE(read.ok() && read->has_value());
  return read.ok() && read->has_value() ? **read : records::TradeRecord{};
}

std::size_t SaleTest::printed_count(std::string_view needle) const {
  std::size_t n = 0;
  // Counts lines, not occurrences: a line holding `needle` twice adds one.
  for (const std::string& line : printed_) n += line.find(needle) != std::string::npos;
  return n;
}

// Because a missing line gives the line count, printed_at(a) < printed_at(b) also holds when b was
// not printed; check b separately.
std::size_t SaleTest::printed_at(std::string_view line) const {
  std::size_t i = 0;
  while (i < printed_.size() && printed_[i] != line) ++i;
  return i;
}

}  // namespace quorvel::trading::testing
