// The wallet's own swaps measured from the chain: the fetch with its one
// retry, the two parses and the positions kept between a buy and its sell.
#include "swap/real_tx_monitor/real_tx_monitor.hpp"

#include <chrono>
#include <optional>
#include <vector>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "chain_fixture.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/peer_answers.hpp"
#include "swap/real_tx_monitor/transaction_parse.hpp"

namespace quorvel::swap::real_tx_monitor {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using test::ChainTx;
using test::TokenEntry;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

class RealTxMonitorTest : public test::ChainTest {
 protected:
  RealTxMonitor monitor() const { return RealTxMonitor(*pool_, "KEY/+", wallet_); }

  // The Part's buy: the wallet spends 0.1 SOL for 1,000,000 tokens. The
  // vault at index 0 and its token entry, listed first, are the pool's.
  ChainTx buy_tx() const {
    ChainTx tx;
    tx.keys = {vault_, wallet_, mint_};
    tx.pre_balances = {90'000'000'000, 2'500'000'000, 1};
    tx.post_balances = {90'100'000'000, 2'400'000'000, 1};
    tx.pre_tokens = {{mint_, vault_, 5'000'000.0}};
    tx.post_tokens = {{mint_, vault_, 4'000'000.0}, {mint_, wallet_, 1'000'000}};
    return tx;
  }
  // The Part's sell: 0.09 SOL for the 1,000,000 tokens.
  ChainTx sell_tx() const {
    ChainTx tx;
    tx.signature = "SellSig1";
    tx.keys = {vault_, wallet_};
    tx.pre_balances = {90'100'000'000, 2'400'000'000};
    tx.post_balances = {90'010'000'000, 2'490'000'000};
    tx.pre_tokens = {{mint_, vault_, 4'000'000.0}, {mint_, wallet_, 1'000'000.0}};
    tx.post_tokens = {{mint_, vault_, 5'000'000.0}, {mint_, wallet_, nullptr}};
    return tx;
  }
  MonitoredPosition position() const {
    MonitoredPosition p;
    p.trade_id = "real-1";
    p.mint = mint_;
    p.sol_spent = 0.1;
    p.token_amount = 1'000'000;
    p.buy_price = 1e-7;
    p.current_price = 1e-7;
    return p;
  }
};

TEST_F(RealTxMonitorTest, BuyIsMeasuredFromTheWalletsOwnBalances) {
  const BuyTransactionData buy = parse_buy_transaction(buy_tx().to_json(), mint_, wallet_).value();
  EXPECT_EQ(buy.signature, "BuySig1");
  EXPECT_EQ(buy.block_time, 1700000000);
  EXPECT_EQ(buy.slot, 123456u);
  EXPECT_NEAR(buy.sol_spent, 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(buy.tokens_received, 1'000'000);
  EXPECT_NEAR(buy.buy_price, 1e-7, 1e-18);
  EXPECT_DOUBLE_EQ(buy.network_fee, 0.000005);
  EXPECT_NEAR(buy.pump_fee, 0.00015, 1e-15);
  EXPECT_DOUBLE_EQ(buy.priority_fee, 0.00005);
  EXPECT_NEAR(buy.total_fees, 0.000205, 1e-15);
  EXPECT_NEAR(buy.sol_spent - buy.total_fees, 0.099795, 1e-12);
}

TEST_F(RealTxMonitorTest, SellIsMeasuredAgainstThePosition) {
  ::testing::internal::CaptureStdout();
  const SellTransactionData sell = parse_sell_transaction(sell_tx().to_json(), position(), wallet_).value();
  const std::vector<std::string> lines = test::lines_of(::testing::internal::GetCapturedStdout());
  EXPECT_NEAR(sell.sol_received, 0.09, 1e-12);
  EXPECT_DOUBLE_EQ(sell.tokens_sold, 1'000'000);  // a null amount counts as 0
  EXPECT_NEAR(sell.slippage, 0.01, 1e-12);
  EXPECT_NEAR(sell.total_fees, 0.00019, 1e-15);
  EXPECT_NEAR(sell.gross_pnl, -0.01, 1e-12);
  // Both figures are the wallet's balance changes, fees and price included.
  EXPECT_NEAR(sell.net_pnl, -0.01, 1e-12);
  EXPECT_NEAR(sell.pnl_pct, -10.0, 1e-9);
  EXPECT_EQ(sell.token_account_rent, 0.0);
  EXPECT_EQ(lines.back(), "💸 [SELL-TX-PARSE]    • NET P&L: -0.010000000 SOL (-10.00%)");
}

// A buy that opened the wallet's token account put the account's rent into
// it: the wallet gets it back when the account closes, so it is a figure of
// its own, not spent on the trade; the sale that closes the account does
// not count the refund as proceeds.
TEST_F(RealTxMonitorTest, ATokenAccountsRentIsNoPartOfTheTrade) {
  const std::vector<json> chain = quorvel::testing::peer_answers("solana-gettransaction-2026-12.composed.jsonl");
  ASSERT_EQ(chain.size(), 2u);
  const std::string wallet = "MASi45ub7Qe4ZE36UT5G6cU4ud8Fhhe4deS4F3cw9KTA";
  const std::string mint = "b8dLcukC7edhDQ7cn5d4gEYkbUrMWeWQLGsCmrG6pump";
  const BuyTransactionData buy = parse_buy_transaction(chain[0].at("result"), mint, wallet).value();
  EXPECT_NEAR(buy.token_account_rent, 0.00207408, 1e-15);
  EXPECT_NEAR(buy.sol_spent, 0.0506525, 1e-15) << "2 SOL less 1.94727342 SOL, less the rent";
  EXPECT_NEAR(buy.tokens_received, 1512276.605, 1e-6);

  // The sale closes the account (index 3, the first token entry's) and the
  // wallet gets 0.09 SOL and the 0.00203928 SOL of rent.
  ChainTx sale = sell_tx();
  sale.keys = {vault_, wallet_, mint_, test::mint_address(0x44)};
  sale.pre_balances = {90'100'000'000, 2'400'000'000, 1, 2'039'280};
  sale.post_balances = {90'010'000'000, 2'492'039'280, 1, 0};
  sale.pre_tokens = {{mint_, wallet_, 1'000'000.0}, {mint_, vault_, 4'000'000.0}};
  sale.post_tokens = {{mint_, vault_, 5'000'000.0}};
  ::testing::internal::CaptureStdout();
  const SellTransactionData sold = parse_sell_transaction(sale.to_json(), position(), wallet_).value();
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_NEAR(sold.token_account_rent, 0.00203928, 1e-15);
  EXPECT_NEAR(sold.sol_received, 0.09, 1e-12);
  EXPECT_NEAR(sold.net_pnl, -0.01, 1e-12);
}

TEST_F(RealTxMonitorTest, MissingFieldsTakeTheirDefaults) {
  ChainTx no_fee = buy_tx();
  no_fee.fee.reset();
  EXPECT_DOUBLE_EQ(parse_buy_transaction(no_fee.to_json(), mint_, wallet_)->network_fee, 0.000005);
  ChainTx text_fee = buy_tx();
  text_fee.fee = "7000";
  EXPECT_DOUBLE_EQ(parse_buy_transaction(text_fee.to_json(), mint_, wallet_)->network_fee, 0.000005);

  ChainTx no_balances = buy_tx();
  no_balances.pre_balances.clear();
  quorvel::testing::LogCapture log;
  const BuyTransactionData buy = parse_buy_transaction(no_balances.to_json(), mint_, wallet_).value();
  EXPECT_EQ(buy.sol_spent, 0.0);
  EXPECT_EQ(buy.buy_price, 0.0);
  EXPECT_DOUBLE_EQ(buy.tokens_received, 1'000'000);
  EXPECT_TRUE(log.contains("❌ [BUY-TX-PARSE] Failed to parse SOL balances - arrays are empty!"));

  ChainTx foreign_tokens = buy_tx();
  foreign_tokens.post_tokens = {{mint_, vault_, 4'000'000.0}};
  const BuyTransactionData none = parse_buy_transaction(foreign_tokens.to_json(), mint_, wallet_).value();
  EXPECT_EQ(none.tokens_received, 0.0);
  EXPECT_EQ(none.buy_price, 0.0);
  EXPECT_TRUE(log.contains("❌ [BUY-TX-PARSE] No tokens received - price calculation failed!"));
}

// What a swap moved of the wallet's balance, in base units with the
// decimals: a wallet that held some of the mint before counts only the
// swap's part, and another owner's entries count for nothing.
TEST_F(RealTxMonitorTest, TheWalletsTokenChangeIsReadInBaseUnits) {
  const struct {
    const char* name;
    std::vector<TokenEntry> pre, post;
    std::optional<std::uint64_t> raw;  // none: refused
  } cases[] = {
      {"a first buy", {{mint_, vault_, 5'000'000.0}}, {{mint_, vault_, 4'000'000.0}, {mint_, wallet_, 754.586335}},
       754'586'335},
      {"some held before", {{mint_, wallet_, 100.5}}, {{mint_, wallet_, 855.086335}}, 754'586'335},
      {"a full sell", {{mint_, wallet_, 1'000'000.0}}, {{mint_, wallet_, nullptr}}, 1'000'000'000'000},
      {"none of the wallet's", {{mint_, vault_, 5'000'000.0}}, {{mint_, vault_, 4'000'000.0}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChainTx tx = buy_tx();
    tx.pre_tokens = c.pre;
    tx.post_tokens = c.post;
    const runtime::Result<TokenChange> change = wallet_token_change(tx.to_json(), mint_, wallet_);
    if (!c.raw) {
      ASSERT_FALSE(change.ok());
      EXPECT_EQ(change.error(), "The transaction has no token balance of " + mint_ + " for the wallet");
      continue;
    }
    ASSERT_TRUE(change.ok()) << change.error();
    EXPECT_EQ(change->raw, *c.raw);
    EXPECT_EQ(change->decimals, 6);
  }
  json unreadable = buy_tx().to_json();
  unreadable["meta"]["postTokenBalances"][1]["uiTokenAmount"]["amount"] = "1.5";
  EXPECT_THAT(wallet_token_change(unreadable, mint_, wallet_).error(), StartsWith("Unreadable token amount: "));
  ChainTx failed = buy_tx();
  failed.err = {{"InstructionError", {2, {{"Custom", 6001}}}}};
  EXPECT_THAT(wallet_token_change(failed.to_json(), mint_, wallet_).error(), StartsWith("Transaction failed on chain"));
}

TEST_F(RealTxMonitorTest, AFailedSwapOrOneWithoutTheWalletIsNotMeasured) {
  ChainTx failed = buy_tx();
  failed.err = {{"InstructionError", {2, {{"Custom", 6001}}}}};
  EXPECT_EQ(parse_buy_transaction(failed.to_json(), mint_, wallet_).error(),
            R"(Transaction failed on chain: {"InstructionError":[2,{"Custom":6001}]})");
  ChainTx foreign = buy_tx();
  foreign.keys = {vault_, mint_};
  EXPECT_EQ(parse_sell_transaction(foreign.to_json(), position(), wallet_).error(),
            "Wallet " + wallet_ + " is not an account of the transaction");
}

TEST_F(RealTxMonitorTest, AConfirmedTransactionIsFetchedAtOnce) {
  answer_transaction(buy_tx());
  const RealTxMonitor fetching = monitor();
  auto fetch = runtime::spawn(fetching.fetch_transaction_with_retry("BuySig1"));
  ASSERT_TRUE(quorvel::testing::eventually([&] { return fetch.is_finished(); }));
  const runtime::Result<json> result = runtime::block_on(fetch.join()).value();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, buy_tx().to_json());
  const auto calls = rpc_.calls("getTransaction");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, "/?api-key=KEY%2F%2B");
  EXPECT_EQ(calls[0].params, json::parse(R"(["BuySig1",{"commitment":"confirmed","encoding":"jsonParsed",)"
                                         R"("maxSupportedTransactionVersion":0}])"));
}

TEST_F(RealTxMonitorTest, AnUnconfirmedTransactionIsAskedOnceMoreAfterTenSeconds) {
  struct Case {
    std::vector<RpcAnswer> answers;
    bool found;
  };
  const ChainTx tx = buy_tx();
  const Case cases[] = {
      {{RpcAnswer::result(nullptr)}, false},
      {{RpcAnswer::error({{"code", -32004}, {"message", "not found"}}), RpcAnswer::raw("{")}, false},
      {{RpcAnswer::dropped(), RpcAnswer::result(tx.to_json())}, true},
  };
  for (const Case& c : cases) {
    rpc_.answer_in_turn("getTransaction", c.answers);
    const std::size_t before = rpc_.calls("getTransaction").size();
    const RealTxMonitor fetching = monitor();
    auto fetch = runtime::spawn(fetching.fetch_transaction_with_retry("BuySig1"));
    ASSERT_TRUE(wait_for_own_sleeper());
    EXPECT_EQ(rpc_.calls("getTransaction").size(), before + 1);
    clock_.advance(10s);
    const runtime::Result<json> result = runtime::block_on(fetch.join()).value();
    EXPECT_EQ(rpc_.calls("getTransaction").size(), before + 2);
    if (c.found) {
      EXPECT_TRUE(result.ok());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), kNotConfirmed);
    }
  }
}

TEST_F(RealTxMonitorTest, ATransactionOfAnotherSignatureIsRefused) {
  answer_transaction(sell_tx());
  const runtime::Result<json> result = runtime::block_on(monitor().fetch_transaction_with_retry("BuySig1"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Fetched transaction SellSig1 is not BuySig1");
}

TEST_F(RealTxMonitorTest, ABuyStartsAPositionThatItsSellClosesTheTradeWith) {
  insert_trade("real-1", {{"mint", "'" + mint_ + "'"}, {"mode", "'real'"}, {"amount_sol", "0.1"},
                          {"buy_price", "0.0000001"}, {"original_token_amount", "1000000"}});
  const std::vector<std::string> before = rows();
  answer_transaction(buy_tx());
  const runtime::Result<BuyTransactionData> buy =
      runtime::block_on(monitor().process_buy_transaction("real-1", mint_, "SYM", "BuySig1"));
  ASSERT_TRUE(buy.ok()) << buy.error();
  EXPECT_EQ(rows(), before);  // the trade row itself is not written
  Positions held = positions();
  ASSERT_EQ(held.count("real-1"), 1u);
  EXPECT_EQ(held["real-1"].symbol, "SYM");
  EXPECT_EQ(held["real-1"].signature, "BuySig1");
  EXPECT_NEAR(held["real-1"].current_price, 1e-7, 1e-18);

  // A second buy for the trade replaces its position.
  ChainTx again = buy_tx();
  again.post_tokens = {{mint_, wallet_, 2'000'000}};
  answer_transaction(again);
  ASSERT_TRUE(runtime::block_on(monitor().process_buy_transaction("real-1", mint_, "SYM2", "BuySig1")).ok());
  held = positions();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held["real-1"].symbol, "SYM2");
  EXPECT_DOUBLE_EQ(held["real-1"].token_amount, 2'000'000);

  answer_transaction(sell_tx());
  const runtime::Result<SellTransactionData> sell = runtime::block_on(monitor().process_sell_transaction("real-1", "SellSig1"));
  ASSERT_TRUE(sell.ok()) << sell.error();
  EXPECT_EQ(column("real-1", "status || '/' || close_reason"), "'closed/Real transaction monitoring'");
  EXPECT_THAT(positions(), IsEmpty());
}

TEST_F(RealTxMonitorTest, ASellNeedsItsPositionAndKeepsItWhenTheCloseFails) {
  const runtime::Result<SellTransactionData> unknown =
      runtime::block_on(monitor().process_sell_transaction("real-9", "SellSig1"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Position not found: real-9");
  EXPECT_THAT(rpc_.calls(), IsEmpty());

  // A position whose trade is gone: the close fails, the position stays.
  runtime::block_on([](MonitoredPosition p) -> runtime::Task<void> {
    auto positions = co_await monitored_positions().write();
    (*positions)[p.trade_id] = p;
  }(position()));
  answer_transaction(sell_tx());
  const runtime::Result<SellTransactionData> failed =
      runtime::block_on(monitor().process_sell_transaction("real-1", "SellSig1"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to close trade: Trade not found: real-1");
  EXPECT_EQ(positions().count("real-1"), 1u);
}

}  // namespace
}  // namespace quorvel::swap::real_tx_monitor
