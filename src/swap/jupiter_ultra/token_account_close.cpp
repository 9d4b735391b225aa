/*
 * Closes an emptied token account on Solana so that its rent goes back to the owner. Control runs
 * in a fixed order: the RPC setting and the unlocked key are checked before any network call, then
 * the node is asked for the account and its balance, then for a blockhash, and only then is the
 * transaction built, signed and sent. Each step uses what the one before it gave, and the first
 * failure ends the run. Until the send, nothing on chain is changed. Failures come back as errors,
 * some of them printed as well.
 */
#include "swap/jupiter_ultra/token_account_close.hpp"

#include <chrono>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/url.hpp"
#include "runtime/time.hpp"
#include "solana/base64.hpp"
#include "solana/json_rpc.hpp"
#include "solana/legacy_message.hpp"
#include "solana/pubkey.hpp"
#include "solana/signing.hpp"
#include "swap/explorer_link.hpp"
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "wallet/key_input.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The first data byte of a Token program instruction picks the operation. 9 is CloseAccount, which
// takes no further data, so this byte is the whole payload.
constexpr std::uint8_t kCloseAccountInstruction = 9;

void print(const std::string& line) { utils::print_console_line(line); }

// For failures the user should see at once as well as the caller. The line is printed first
// because the message is then moved into the error.
runtime::Error fail_loudly(std::string message) {
  print("❌ [CLOSE-ACCOUNT] " + message);
  return runtime::make_error(std::move(message));
}

// Walks down nested objects one key at a time and gives null at the first missing key or
// non-object, so a reply of another shape does not throw. The pointer leads into `value`, which
// must outlive it. A key that holds JSON null still gives a pointer, so a caller that needs a
// string, number or array tests the type too.
const json* at_path(const json& value, std::initializer_list<const char*> keys) {
  const json* node = &value;
  for (const char* key : keys) {
    if (!node->is_object()) return nullptr;
    const auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node;
}

// Fee payer and rent receiver are the owner; the owner signs as the
// account's close authority.
runtime::Result<std::string> signed_close_transaction(const std::string& owner_text, const std::string& account_text,
                                             const std::string& blockhash_text) {
  const runtime::Result<solana::Pubkey> owner = solana::pubkey_from_base58(owner_text);
  if (!owner.ok()) return runtime::make_error("Invalid owner pubkey: " + owner.error());
  const runtime::Result<solana::Pubkey> account = solana::pubkey_from_base58(account_text);
  if (!account.ok()) return runtime::make_error("Invalid ATA pubkey: " + account.error());
  // The key is fetched here, after both addresses were read, and lives only until this function
  // returns. The wallet may have been locked while the network calls ran, so the lock is tested
  // again.
  const std::optional<wallet::SecretText> private_key = wallet::get_cached_private_key();
  if (!private_key) return runtime::make_error(wallet::kWalletLockedError);
  const runtime::Result<solana::Keypair> keypair = wallet::keypair_from_base58(private_key->view());
  if (!keypair.ok()) return runtime::make_error(keypair.error());
  // The owner is both fee payer and close authority, so a signature by another key could not
  // authorize the close. Comparing here gives a clear error before anything is sent.
  if (keypair->public_key() != *owner) return runtime::make_error("Private key does not belong to owner " + owner_text);
  const runtime::Result<solana::Pubkey> program = solana::pubkey_from_base58(kTokenProgramId);
  if (!program.ok()) return runtime::make_error("Invalid token program ID: " + program.error());
  // A blockhash is 32 bytes in Base58, just like a public key, so the same reader serves for both.
  const runtime::Result<solana::Hash> blockhash = solana::pubkey_from_base58(blockhash_text);
  if (!blockhash.ok()) return runtime::make_error("Invalid blockhash: " + blockhash.error());

  // The Token program reads these accounts by position: the account to close, the receiver of its
  // rent, the authority. The flags are signer, then writable. The first two are writable because
  // their lamports change; the owner appears again as the signer.
  const solana::Instruction close{*program,
                                  {{*account, false, true}, {*owner, false, true}, {*owner, true, false}},
                                  {kCloseAccountInstruction}};
  // The owner is passed as fee payer, which keeps the transaction at one required signature, as
  // the signing step below expects.
  runtime::Result<solana::Message> message = solana::compile_legacy_message(*owner, {close}, *blockhash);
  if (!message.ok()) return runtime::make_error("Failed to serialize transaction: " + message.error());
  const runtime::Result<solana::VersionedTransaction> signed_tx = solana::sign_as_only_signer(std::move(*message), *keypair);
  if (!signed_tx.ok()) return runtime::make_error(signed_tx.error());
  const runtime::Result<solana::Bytes> wire = solana::serialize_transaction(*signed_tx);
  if (!wire.ok()) return runtime::make_error("Failed to serialize transaction: " + wire.error());
  return solana::base64_encode(*wire);
}

}  // namespace

runtime::Task<runtime::Result<std::string>> close_token_account_after_sell(const UltraHttpClient& client, std::string owner,
                                                                  std::string mint) {
  print("");
  print("🔒 [CLOSE-ACCOUNT] Attempting to close ATA for token " + utils::short_address(mint));
  // Two different endings: the configuration could not be read, or it was read and has no such
  // setting. Each gets its own error.
  const runtime::Result<std::optional<std::string>> setting = load_helius_rpc_url();
  if (!setting.ok()) {
    print("❌ [CLOSE-ACCOUNT] Failed to load config: " + setting.error());
    co_return runtime::make_error("Failed to load config");
  }
  if (!setting->has_value()) {
    print("❌ [CLOSE-ACCOUNT] HELIUS_RPC_URL not found in config");
    co_return runtime::make_error(kHeliusRpcUrlMissing);
  }
  // Tested before the first request so that a locked wallet costs no network calls. The key itself
  // is not kept across the waits; signing fetches it again.
  if (!wallet::get_cached_private_key()) co_return fail_loudly(wallet::kWalletLockedError);
  const std::string rpc_url = **setting;
  // Scheme and host only: the rest of a provider's URL may hold its key.
  print("   Using Helius RPC: " + utils::first_characters(net::url_for_log(rpc_url), 50));

  print("   📡 Fetching token accounts from Helius...");
  // The parameters are positional: owner, filter, options. `jsonParsed` makes the node decode the
  // account data, which the `parsed` path to the balance below relies on.
  const json accounts_params = json::array({owner, {{"mint", mint}}, {{"encoding", "jsonParsed"}}});
  const solana::RpcReply accounts =
      co_await solana::json_rpc_call(client.http, rpc_url, "getTokenAccountsByOwner", accounts_params, 10s);
  if (accounts.failure == solana::RpcReply::Failure::Transport) {
    co_return runtime::make_error("Failed to fetch token accounts: " + accounts.error);
  }
  if (accounts.failure == solana::RpcReply::Failure::NotJson) {
    co_return runtime::make_error("Failed to parse response: " + accounts.error);
  }
  // An RPC error is looked for before the result, so the node's own message is reported and not
  // the vaguer "No token accounts found".
  if (const json* error = at_path(accounts.answer, {"error"})) co_return fail_loudly("RPC error: " + error->dump());
  const json* listed = at_path(accounts.answer, {"result", "value"});
  // A missing or malformed list is a failure, while an empty list is a success: the node answered
  // that there is nothing to close. Callers can tell it from a real signature by kAlreadyClosed.
  if (listed == nullptr || !listed->is_array()) co_return runtime::make_error("No token accounts found");
  if (listed->empty()) {
    print("   ℹ️ [CLOSE-ACCOUNT] No token account found - already closed or never existed");
    co_return std::string(kAlreadyClosed);
  }
  const json& first = listed->front();
  const json* pubkey = at_path(first, {"pubkey"});
  if (pubkey == nullptr || !pubkey->is_string()) co_return runtime::make_error("No pubkey in token account");
  const std::string account = pubkey->get<std::string>();
  print("   📍 ATA address: " + utils::printable(account));
  print("   📊 Verifying ATA balance is 0...");

  // Unknown counts as a balance: only a confirmed 0 is closed.
  const json* ui_amount = at_path(first, {"account", "data", "parsed", "info", "tokenAmount", "uiAmount"});
  // A `uiAmount` that is absent, null or not a number becomes 1.0, so the test below refuses the
  // close. For example, null reads as 1.0 and is refused; 0 or 0.0 reads as 0.0 and goes on.
  const double balance = ui_amount != nullptr && ui_amount->is_number() ? ui_amount->get<double>() : 1.0;
  print(fmt::format("   📊 Current ATA balance: {:.6f} tokens", balance));
  if (balance > 0.0) {
    co_return fail_loudly(fmt::format(
        "Cannot close ATA - still has {:.6f} tokens! This means sell was partial or new buy happened.", balance));
  }
  print("   ✅ Balance verified: 0 tokens (safe to close)");

  print("   📡 Getting recent blockhash...");
  // Asked for after the balance check, since a blockhash is valid for a limited number of blocks.
  // A finalized one cannot vanish with an abandoned fork.
  const solana::RpcReply latest = co_await solana::json_rpc_call(
      client.http, rpc_url, "getLatestBlockhash", json::array({{{"commitment", "finalized"}}}), 5s);
  if (latest.failure == solana::RpcReply::Failure::Transport) {
    co_return runtime::make_error("Failed to get blockhash: " + latest.error);
  }
  if (latest.failure == solana::RpcReply::Failure::NotJson) {
    co_return runtime::make_error("Failed to parse blockhash: " + latest.error);
  }
  // An RPC error is not reported separately here: such an answer has no `result`, so it ends in
  // this same error.
  const json* blockhash = at_path(latest.answer, {"result", "value", "blockhash"});
  if (blockhash == nullptr || !blockhash->is_string()) co_return runtime::make_error("No blockhash in response");
  print("   ✅ Got blockhash: " + utils::first_characters(blockhash->get_ref<const std::string&>(), 10) + "...");

  const runtime::Result<std::string> transaction = signed_close_transaction(owner, account, blockhash->get<std::string>());
  if (!transaction.ok()) co_return runtime::make_error(transaction.error());
  print("   ✅ Transaction signed and serialized");

  print("   📡 Sending close account transaction...");
  // With preflight on, the node simulates the close first, and a failed simulation comes back as
  // the RPC error handled below. That covers tokens that arrive after the balance was read: the
  // Token program refuses to close an account that still holds some.
  const json send_params = json::array({*transaction,
                                        {{"encoding", "base64"},
                                         {"skipPreflight", false},
                                         {"preflightCommitment", "confirmed"},
                                         {"maxRetries", 3}}});
  // The outer limit covers the whole call and gives the time-out error; a failure inside the call
  // arrives as a Transport failure instead. After a time-out the node may already have the
  // transaction.
  runtime::Result<solana::RpcReply> sent = co_await runtime::with_timeout(
      10s, solana::json_rpc_call(client.http, rpc_url, "sendTransaction", send_params, 10s));
  if (!sent.ok()) co_return runtime::make_error("Transaction send timeout (10s)");
  if (sent->failure == solana::RpcReply::Failure::Transport) {
    co_return runtime::make_error("Failed to send transaction: " + sent->error);
  }
  if (sent->failure == solana::RpcReply::Failure::NotJson) {
    co_return runtime::make_error("Failed to parse send response: " + sent->error);
  }
  if (const json* error = at_path(sent->answer, {"error"})) co_return fail_loudly("Transaction failed: " + error->dump());
  // The result of `sendTransaction` is the signature itself, a plain string and not an object.
  const json* signature = at_path(sent->answer, {"result"});
  if (signature == nullptr || !signature->is_string()) co_return runtime::make_error("No signature in response");
  const std::string close_signature = signature->get<std::string>();
  print("   ✅ ATA closed successfully!");
  print("   Signature: " + utils::printable(close_signature));
  print("   Rent recovered: ~0.002 SOL");
  print("   View: " + explorer_transaction_url(utils::printable(close_signature)));
  co_return close_signature;
}

}  // namespace quorvel::swap::jupiter_ultra
