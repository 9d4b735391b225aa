// The close of an emptied token account after a full sell, against the RPC
// provider fake; the sent transaction is read back and its signature judged
// by tweetnacl.
#include "swap/jupiter_ultra/token_account_close.hpp"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "helius_rpc_fixture.hpp"
#include "solana/base64.hpp"
#include "solana/pubkey.hpp"
#include "solana/transaction.hpp"
#include "swap/wallet_keys.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Builds one entry of the listing in the nested form the close reads, with the balance at
// account.data.parsed.info.tokenAmount.uiAmount. A discarded ui_amount leaves the key out
// altogether, while a JSON null is written as a value, so a test can tell the two apart.
json token_account(const std::string& address, const json& ui_amount) {
  json amount = json::object();
  if (!ui_amount.is_discarded()) amount["uiAmount"] = ui_amount;
  return {{"pubkey", address},
          {"account", {{"data", {{"parsed", {{"info", {{"tokenAmount", amount}}}}}}}}}};
}

json accounts(json list) { return {{"context", {{"slot", 1}}}, {"value", std::move(list)}}; }

class TokenAccountCloseTest : public test::HeliusRpcTest {
 protected:
  // Good answers for the blockhash and the send are set for every test; the account listing has
  // none, so a test that gets as far as the listing has to supply it.
  void SetUp() override {
    HeliusRpcTest::SetUp();
    wallet::cache_public_key(owner_);
    wallet::cache_private_key(test::private_key_text(pair_));
    rpc_->answer("getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", blockhash_}}}}));
    rpc_->answer("sendTransaction", RpcAnswer::result("CloseSig111"));
  }

  std::pair<runtime::Result<std::string>, std::vector<std::string>> close() {
    return printed(close_token_account_after_sell(client(), owner_, mint_));
  }

  // Turns the first send parameter from Base64 text into a parsed transaction. The count is only
  // an EXPECT, so when nothing was sent the test goes on to at(0), which throws instead of reading
  // out of range.
  solana::VersionedTransaction sent_transaction() {
    const auto sent = rpc_->calls("sendTransaction");
    EXPECT_EQ(sent.size(), 1u);
    return solana::deserialize_transaction(solana::base64_decode(sent.at(0).params[0].get<std::string>()).value())
        .value();
  }

  // Declared before owner_, which is derived from it: members are initialised in the order of
  // their declaration.
  const solana::Keypair pair_ = test::wallet();
  const std::string owner_ = solana::to_base58(pair_.public_key());
  const std::string mint_ = test::mint_address(0x11);
  const std::string account_ = test::mint_address(0x44);
  const std::string blockhash_ = test::mint_address(0x33);
};

TEST_F(TokenAccountCloseTest, ClosesAnEmptyAccountWithALegacyTransactionTheOwnerSigned) {
  // Two empty accounts of the same mint are listed; the key check further down shows that only the
  // first goes into the transaction.
  rpc_->answer("getTokenAccountsByOwner",
               RpcAnswer::result(accounts(json::array({token_account(account_, 0.0), token_account(test::mint_address(0x55), 0.0)}))));
  const auto [signature, lines] = close();
  ASSERT_TRUE(signature.ok()) << signature.error();
  EXPECT_EQ(*signature, "CloseSig111");
  EXPECT_THAT(lines, ElementsAre("", "🔒 [CLOSE-ACCOUNT] Attempting to close ATA for token " + mint_.substr(0, 8),
                                 "   Using Helius RPC: " + rpc_->url("").substr(0, 50),
                                 "   📡 Fetching token accounts from Helius...", "   📍 ATA address: " + account_,
                                 "   📊 Verifying ATA balance is 0...", "   📊 Current ATA balance: 0.000000 tokens",
                                 "   ✅ Balance verified: 0 tokens (safe to close)", "   📡 Getting recent blockhash...",
                                 "   ✅ Got blockhash: " + blockhash_.substr(0, 10) + "...",
                                 "   ✅ Transaction signed and serialized", "   📡 Sending close account transaction...",
                                 "   ✅ ATA closed successfully!", "   Signature: CloseSig111",
                                 "   Rent recovered: ~0.002 SOL",
                                 "   View: https://explorer.solana.com/tx/CloseSig111"));

  EXPECT_EQ(rpc_->calls("getTokenAccountsByOwner").at(0).params,
            json::array({owner_, {{"mint", mint_}}, {{"encoding", "jsonParsed"}}}));
  EXPECT_EQ(rpc_->calls("getLatestBlockhash").at(0).params, json::parse(R"([{"commitment":"finalized"}])"));
  // params[0] is the transaction text, params[1] the send options. With skipPreflight false the
  // node simulates the transaction first, so a close that would fail can be reported in the answer
  // to the send.
  const json options = rpc_->calls("sendTransaction").at(0).params[1];
  EXPECT_EQ(options, json::parse(R"({"encoding":"base64","skipPreflight":false,)"
                                 R"("preflightCommitment":"confirmed","maxRetries":3})"));

  const solana::VersionedTransaction tx = sent_transaction();
  EXPECT_EQ(tx.message.version, solana::MessageVersion::Legacy);
  // One required signature, no read-only signer, one read-only key without signature. With three
  // keys this makes key 0 the writable signer, key 1 writable and key 2, the program, read-only,
  // which fixes the order checked next.
  EXPECT_EQ(tx.message.header, (solana::MessageHeader{1, 0, 1}));
  ASSERT_EQ(tx.message.account_keys.size(), 3u);
  EXPECT_EQ(solana::to_base58(tx.message.account_keys[0]), owner_);
  EXPECT_EQ(solana::to_base58(tx.message.account_keys[1]), account_);  // the first account listed
  EXPECT_EQ(solana::to_base58(tx.message.account_keys[2]), kTokenProgramId);
  EXPECT_EQ(solana::to_base58(tx.message.recent_blockhash), blockhash_);
  // Program index 2 is the token program. The accounts 1, 0, 0 are the account to close, the
  // receiver of its rent and the authority, so the owner fills the last two roles; the data byte 9
  // is the token program's CloseAccount.
  EXPECT_EQ(tx.message.instructions,
            (std::vector<solana::CompiledInstruction>{{2, solana::Bytes{1, 0, 0}, solana::Bytes{9}}}));
  ASSERT_EQ(tx.signatures.size(), 1u);
  // A signature covers the serialised message and not the signature list, so the message is
  // serialised again on its own for the check.
  EXPECT_TRUE(test::tweetnacl_verifies(pair_.public_key(), solana::serialize_message(tx.message).value(),
                                       tx.signatures[0]));
}

// A balance that cannot be read as a number counts as 1.0 and is refused, so null, a missing key
// and the text "0" all end the close; only a number equal to zero passes.
TEST_F(TokenAccountCloseTest, OnlyABalanceReadAsZeroIsClosed) {
  struct Case {
    const char* label;
    json ui_amount;  // discarded: the key is missing
    const char* refused_as;
  };
  const Case cases[] = {
      {"zero", 0.0, nullptr},
      {"integer zero", 0, nullptr},
      {"null", nullptr, "1.000000"},
      {"missing", json(json::value_t::discarded), "1.000000"},
      {"text", "0", "1.000000"},
      {"dust", 0.000001, "0.000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new fake starts each case with no recorded calls, but it also has none of the answers from
    // SetUp, so the settings and answers are given again.
    rpc_.emplace();
    write_settings("HELIUS_RPC_URL=" + rpc_->url() + "\n");
    rpc_->answer("getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", blockhash_}}}}));
    rpc_->answer("sendTransaction", RpcAnswer::result("CloseSig111"));
    rpc_->answer("getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array({token_account(account_, c.ui_amount)}))));
    const auto [signature, lines] = close();
    if (c.refused_as == nullptr) {
      EXPECT_TRUE(signature.ok());
      EXPECT_EQ(rpc_->calls("sendTransaction").size(), 1u);
      continue;
    }
    const std::string message = std::string("Cannot close ATA - still has ") + c.refused_as +
                                " tokens! This means sell was partial or new buy happened.";
    ASSERT_FALSE(signature.ok());
    EXPECT_EQ(signature.error(), message);
    EXPECT_EQ(lines.back(), "❌ [CLOSE-ACCOUNT] " + message);
    // The refusal comes before the blockhash is asked for.
    EXPECT_THAT(rpc_->calls("getLatestBlockhash"), IsEmpty());
    EXPECT_THAT(rpc_->calls("sendTransaction"), IsEmpty());
  }
}

TEST_F(TokenAccountCloseTest, NoAccountIsAlreadyClosed) {
  rpc_->answer("getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array())));
  const auto [signature, lines] = close();
  ASSERT_TRUE(signature.ok());
  // Success here carries a fixed word instead of a transaction signature, so a caller cannot take
  // each ok result for a signature.
  EXPECT_EQ(*signature, "already_closed");
  EXPECT_EQ(lines.back(), "   ℹ️ [CLOSE-ACCOUNT] No token account found - already closed or never existed");
  EXPECT_EQ(rpc_->calls().size(), 1u);
}

TEST_F(TokenAccountCloseTest, AnswersThatCannotBeUsedEndTheClose) {
  struct Case {
    const char* method;
    RpcAnswer answer;
    std::string error;
  };
  const json rpc_error = {{"code", -32002}, {"message", "busy"}};
  // Only the start of each error is compared, since parser or transport text may follow. A value
  // that is an object instead of a list counts as no accounts, and an RPC error on the blockhash
  // request shows up as a missing blockhash rather than as the error itself. "0OIl" holds only
  // characters that Base58 leaves out.
  const Case cases[] = {
      {"getTokenAccountsByOwner", RpcAnswer::error(rpc_error), "RPC error: " + rpc_error.dump()},
      {"getTokenAccountsByOwner", RpcAnswer::result({{"value", {{"pubkey", "x"}}}}), "No token accounts found"},
      {"getTokenAccountsByOwner", RpcAnswer::result(json::object()), "No token accounts found"},
      {"getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array({{{"pubkey", 7}}}))), "No pubkey in token account"},
      {"getTokenAccountsByOwner", RpcAnswer::raw("<html>"), "Failed to parse response: "},
      {"getTokenAccountsByOwner", RpcAnswer::dropped(), "Failed to fetch token accounts: "},
      {"getLatestBlockhash", RpcAnswer::error(rpc_error), "No blockhash in response"},
      {"getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", 5}}}}), "No blockhash in response"},
      {"getLatestBlockhash", RpcAnswer::raw("nope"), "Failed to parse blockhash: "},
      {"getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", "0OIl"}}}}), "Invalid blockhash: "},
      {"sendTransaction", RpcAnswer::error(rpc_error), "Transaction failed: " + rpc_error.dump()},
      {"sendTransaction", RpcAnswer::result(nullptr), "No signature in response"},
      {"sendTransaction", RpcAnswer::raw("{"), "Failed to parse send response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Good answers are put back first, because the case before has replaced one of them; the
    // case's own answer must come last to take effect.
    rpc_->answer("getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array({token_account(account_, 0.0)}))));
    rpc_->answer("getLatestBlockhash", RpcAnswer::result({{"value", {{"blockhash", blockhash_}}}}));
    rpc_->answer("sendTransaction", RpcAnswer::result("CloseSig111"));
    rpc_->answer(c.method, c.answer);
    const auto [signature, lines] = close();
    ASSERT_FALSE(signature.ok());
    EXPECT_THAT(signature.error(), StartsWith(c.error));
    for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("SECRETKEY")));
  }
}

TEST_F(TokenAccountCloseTest, NothingIsAskedWithoutAnAddressOrAnUnlockedWallet) {
  struct Case {
    const char* label;
    std::string settings;
    bool unlocked;
    const char* error;
  };
  // The locked case has to stay last: nothing in the loop caches the keys again. SOLANA_RPC_URL
  // alone is no substitute for the missing setting.
  const Case cases[] = {
      {"no HELIUS_RPC_URL", "SOLANA_RPC_URL=" + rpc_->url() + "\n", true, "HELIUS_RPC_URL not configured"},
      {"locked wallet", "HELIUS_RPC_URL=" + rpc_->url() + "\n", false, "Wallet must be unlocked for real trades"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_settings(c.settings);
    if (!c.unlocked) wallet::lock_wallet_keys();
    const auto [signature, lines] = close();
    ASSERT_FALSE(signature.ok());
    EXPECT_EQ(signature.error(), c.error);
  }
  EXPECT_THAT(rpc_->calls(), IsEmpty());
}

TEST_F(TokenAccountCloseTest, AKeyOfAnotherWalletSignsNothing) {
  // Replaces only the private key; the cached public key and owner_ stay, which makes the
  // mismatch.
  wallet::cache_private_key(test::private_key_text(test::wallet(0x07), 0x07));
  rpc_->answer("getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array({token_account(account_, 0.0)}))));
  const auto [signature, lines] = close();
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error(), "Private key does not belong to owner " + owner_);
  EXPECT_THAT(rpc_->calls("sendTransaction"), IsEmpty());
}

TEST_F(TokenAccountCloseTest, ASendWithoutAnswerEndsAfterTenSeconds) {
  rpc_->answer("getTokenAccountsByOwner", RpcAnswer::result(accounts(json::array({token_account(account_, 0.0)}))));
  rpc_->answer("sendTransaction", RpcAnswer::result("late").after(std::chrono::hours(1)));
  // Calls the close directly instead of through close(), as the ten seconds must pass on the
  // test's clock; the answer is an hour away.
  auto [signature, lines] = printed_on_clock(close_token_account_after_sell(client(), owner_, mint_), 10s);
  rpc_.reset();  // lets the request go
  ASSERT_FALSE(signature.ok());
  EXPECT_EQ(signature.error(), "Transaction send timeout (10s)");
}

}  // namespace
}  // namespace quorvel::swap::jupiter_ultra
