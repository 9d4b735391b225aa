/*
 * Runs a whole buy or sell through Jupiter Ultra: order, signature, execute, and a look at the
 * chain when the execute answer does not settle the matter. Both public swap calls build an order
 * query and share one exchange loop, which differs by side only in tags and printed units. A
 * failed Result means that no swap record could be given, while an UltraSwapOutcome with a false
 * first member is a swap that was answered and did not succeed. The loop orders again only when
 * the swap is known not to have been sent, so that one request cannot swap twice. An unsettled
 * swap is reported by an error text from which its signature can be read back.
 */
#include "swap/jupiter_ultra/ultra_swap.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "database/debug_text.hpp"
#include "log/log.hpp"
#include "net/http_status.hpp"
#include "swap/exact_pnl.hpp"
#include "swap/explorer_link.hpp"
#include "swap/jupiter_ultra/failed_swap_fee.hpp"
#include "swap/jupiter_ultra/landing_check.hpp"
#include "swap/swap_api.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"
#include "utils/text.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::trading::jupiter_ultra"};

// A lamport is the smallest unit of SOL. Converted amounts are doubles meant for printing; the
// orders themselves carry whole lamports.
constexpr double kLamportsPerSol = 1'000'000'000.0;
// 10,000 basis points are 100 %, the upper end of what the referral setting accepts.
constexpr std::uint32_t kMaxReferralFeeBps = 10'000;
// The exchange error of a swap whose outcome is unknown: "... Transaction
// SIGNATURE may still land (why): ...".
constexpr std::string_view kTransactionWord = "Transaction ";
// This text and the word before it are used both to write the error and to find the signature in
// it. Changing either changes both sides together, but errors stored under the old wording would
// no longer be recognized.
constexpr std::string_view kMayStillLand = " may still land (";

void print(const std::string& line) { utils::print_console_line(line); }

// What differs between the buy and the sell exchange past the order request.
struct Side {
  bool buy;
  // The tag of the raw-answer, error-code and balance lines.
  std::string_view tag;
};

constexpr Side kBuySide{true, "[JUPITER-ULTRA]"};
constexpr Side kSellSide{false, "[JUPITER-ULTRA-SELL]"};

// Gives no value for a missing or unreadable amount, so a caller can leave the line out or print
// 0. For example, "1500000000" gives 1.5.
std::optional<double> sol_of(const std::optional<std::string>& lamports) {
  if (!lamports) return std::nullopt;
  const runtime::Result<std::uint64_t> parsed = utils::parse_u64(*lamports);
  if (!parsed.ok()) return std::nullopt;
  return static_cast<double>(*parsed) / kLamportsPerSol;
}

// An order is refused only when it has no transaction to sign; a message
// beside a transaction is there to be shown.
std::optional<UltraSwapOutcome> refused_order(const Side& side, const JupiterOrderResponse& order) {
  // Missing and empty transactions both count as not buildable. The order of the tests below
  // decides which reason is reported: error code first, then message, then the empty transaction.
  const bool buildable = order.transaction && !order.transaction->empty();
  if (buildable) {
    if (order.errorCode || order.errorMessage) {
      print(fmt::format("⚠️ {} Order note{}: {}", side.tag,
                        order.errorCode ? fmt::format(" (code {})", *order.errorCode) : std::string(),
                        utils::printable(order.errorMessage.value_or(""))));
    }
    return std::nullopt;
  }
  if (order.errorCode) {
    const std::string message = order.errorMessage.value_or("Unknown Jupiter error");
    const std::uint32_t code = *order.errorCode;
    print(fmt::format("❌ {} Jupiter Error Code {}: {}", side.tag, code, utils::printable(message)));
    // Codes 1 and 2: the wallet cannot pay for the swap.
    if (code == 1 || code == 2) {
      print(fmt::format("🚨 {} CRITICAL BALANCE ERROR - System should stop trading!", side.tag));
      print(fmt::format("   Error code: {}", code));
      print("   Message: " + utils::printable(message));
      print("   Action required: Add more SOL to wallet or reduce trade amounts");
    }
    // The code is put into the error text, for example "JUPITER_ERROR_2: Insufficient funds", so
    // callers can match on it. The whole order goes along as the record.
    return UltraSwapOutcome{false, std::nullopt, fmt::format("JUPITER_ERROR_{}: {}", code, message), order.to_value()};
  }
  if (order.errorMessage) {
    print("❌ [JUPITER-ULTRA] Order error: " + utils::printable(*order.errorMessage));
    return UltraSwapOutcome{false, std::nullopt, *order.errorMessage, order.to_value()};
  }
  if (order.transaction) {
    print("❌ [JUPITER-ULTRA] Empty transaction returned");
    return UltraSwapOutcome{false, std::nullopt, "Empty transaction returned", order.to_value()};
  }
  // Reached with no transaction, no code and no message. No value also means "go on", so the
  // caller must test for a missing transaction itself before it signs.
  return std::nullopt;
}

void print_accepted_order(const Side& side, const JupiterOrderResponse& order) {
  print("✅ [JUPITER-ULTRA] Order quote received");
  if (side.buy) {
    print(fmt::format("📊 [JUPITER-ULTRA] Expected output: {} tokens", utils::printable(order.outAmount)));
  } else {
    // An output amount that cannot be read shows as 0 SOL here; it is only a printed figure and
    // has no effect on the swap.
    print(fmt::format("📊 [JUPITER-ULTRA] Expected output: {} lamports ({} SOL)", utils::printable(order.outAmount),
                      utils::plain_number(sol_of(order.outAmount).value_or(0.0))));
  }
  print(fmt::format("📊 [JUPITER-ULTRA] Price impact: {}%", database::debug_optional_number(order.priceImpact)));
  print(fmt::format("📊 [JUPITER-ULTRA] Fee: {} bps", order.feeBps));
  print(fmt::format("📊 [JUPITER-ULTRA] Gasless: {}", order.gasless));
}

// `signed_signature` is the transaction's own id, known since it was signed:
// it stands in when a landed swap is answered without one, so the landed
// swap is never taken for one that has none.
UltraSwapOutcome landed_execution(const Side& side, const JupiterOrderResponse& order,
                                  const JupiterExecuteResponse& execution, const std::string& signed_signature) {
  // An empty signature is treated like a missing one, so the result of a landed swap carries an id
  // that can be looked up.
  const bool answered = execution.signature && !execution.signature->empty();
  if (!answered) print("⚠️ [JUPITER-ULTRA] Execute answer has no signature - using the signed transaction's own");
  const std::string signature = answered ? *execution.signature : signed_signature;
  print("🔗 [JUPITER-ULTRA] Signature: " + utils::printable(signature));
  print("📥 [JUPITER-ULTRA] Input amount: " + utils::debug_optional(execution.totalInputAmount));
  if (side.buy) {
    print("📤 [JUPITER-ULTRA] Output amount: " + utils::debug_optional(execution.totalOutputAmount));
  } else {
    print(fmt::format("📤 [JUPITER-ULTRA] Output amount: {} lamports", utils::debug_optional(execution.totalOutputAmount)));
    if (const std::optional<double> received = sol_of(execution.totalOutputAmount)) {
      print(fmt::format("💰 [JUPITER-ULTRA] Received: {} SOL", utils::plain_number(*received)));
    }
  }
  print("🔗 [JUPITER-ULTRA] View: " + explorer_transaction_url(signature));
  // The record holds both answers under fixed keys. A swap confirmed from the chain uses the same
  // two keys with a null `execution`, so readers must allow for that null.
  return UltraSwapOutcome{true, signature, std::nullopt,
                          json{{"execution", execution.to_value()}, {"order", order.to_value()}}};
}

// A swap the chain has, though its execute answer did not say so.
UltraSwapOutcome landed_on_chain(const JupiterOrderResponse& order, const std::string& signature,
                                 const std::string& confirmation) {
  print(fmt::format("✅ [JUPITER-ULTRA] Transaction {} landed on chain ({})", signature, confirmation));
  print("🔗 [JUPITER-ULTRA] View: " + explorer_transaction_url(signature));
  return UltraSwapOutcome{true, signature, std::nullopt, json{{"execution", nullptr}, {"order", order.to_value()}}};
}

// The wallet that signed a swap, and the fee its order answer let expect.
struct FeePayer {
  std::string wallet;
  std::uint64_t estimated_fee_lamports = 0;
};

// The execute answer was lost after the signed swap went out: only the chain
// can tell whether it landed, so it is asked before anything is called failed.
runtime::Task<runtime::Result<UltraSwapOutcome>> settle_lost_execute(const UltraHttpClient& client,
                                                            const JupiterOrderResponse& order,
                                                            const std::string& signature, const std::string& error,
                                                            const FeePayer& payer) {
  print(fmt::format("⚠️ [JUPITER-ULTRA] Execute answer lost ({}) - the swap may still land", utils::printable(error)));
  // The signature identifies exactly the transaction that was sent, so the check cannot mistake
  // another swap of the same token for this one.
  const LandingCheck check = co_await check_transaction_landing(client, signature);
  switch (check.verdict) {
    case LandingCheck::Verdict::Landed:
      co_return landed_on_chain(order, signature, check.detail);
    case LandingCheck::Verdict::FailedOnChain: {
      print(fmt::format("❌ [JUPITER-ULTRA] Transaction {} failed on chain: {}", signature, check.detail));
      // This is an answered failure, not an error: the chain has the transaction, so the signature
      // is given and the fee paid for nothing is recorded with it.
      UltraSwapOutcome failed{false, signature, "Transaction failed on chain: " + check.detail, order.to_value()};
      failed.failed_fee_lamports =
          co_await failed_swap_fee(client, signature, payer.wallet, payer.estimated_fee_lamports);
      co_return failed;
    }
    case LandingCheck::Verdict::Unknown:
      break;
  }
  // Logged as well as returned, because money may have moved and the signature is what is needed
  // to find out.
  kLog.error("Swap {} sent but its outcome is unknown: {}", signature, check.detail);
  // The text reads, for example, "timeout. Transaction 5abc may still land (not found): check the
  // wallet before trading this token again". unsettled_swap_signature reads "5abc" back from it,
  // so the parts must stay in this order.
  co_return runtime::Result<UltraSwapOutcome>::failure(fmt::format(
      "{}. {}{}{}{}): check the wallet before trading this token again", error, kTransactionWord, signature,
      kMayStillLand, check.detail));
}

UltraSwapOutcome failed_execution(const JupiterExecuteResponse& execution) {
  print("❌ [JUPITER-ULTRA] Transaction failed: " + utils::debug_optional(execution.error));
  // The signature is passed on as answered and may be missing or empty; the on-chain failure path
  // fills it in afterwards.
  return UltraSwapOutcome{false, execution.signature, execution.error, execution.to_value()};
}

// The answer said the swap was sent and did not land: the chain is asked
// once, and unless it has the swap, `released` stands.
runtime::Task<runtime::Result<UltraSwapOutcome>> confirm_not_landed(const UltraHttpClient& client,
                                                           const JupiterOrderResponse& order,
                                                           const std::string& signature,
                                                           runtime::Result<UltraSwapOutcome> released) {
  // A wait of zero, since the API has already said that the swap did not land. The check only
  // guards against reporting a failure for a swap that the chain does have.
  const LandingCheck check = co_await check_transaction_landing(client, signature, std::chrono::seconds(0));
  if (check.verdict == LandingCheck::Verdict::Landed) co_return landed_on_chain(order, signature, check.detail);
  co_return released;
}

// What one order and its execute came to; `order_again` when the swap never
// reached the chain, so a new order cannot make it land twice.
struct Exchanged {
  runtime::Result<UltraSwapOutcome> result;
  // False unless set, so each early return below ends the exchange without a second order.
  bool order_again = false;
};

runtime::Task<Exchanged> exchange_once(const UltraHttpClient& client, const Side& side, OrderQuery query,
                                       std::string_view private_key) {
  // The taker is copied before the query is moved into the request; the fee lookup after a failed
  // swap still needs the wallet.
  FeePayer payer{query.taker};
  print("📡 [JUPITER-ULTRA] Requesting order quote...");
  const runtime::Result<net::HttpResponse> answered = co_await send_order_request(client, std::move(query));
  if (!answered.ok()) co_return Exchanged{runtime::make_error(answered.error())};
  const runtime::Result<std::string> body = answered->text();
  if (!body.ok()) co_return Exchanged{runtime::make_error(body.error())};
  // Nothing has been signed at this point, so a refused order is a plain error and the chain need
  // not be asked.
  if (!answered->success()) {
    const std::string status = net::status_text(answered->status);
    print(fmt::format("❌ [JUPITER-ULTRA] Order request failed: HTTP {} - {}", status, *body));
    co_return Exchanged{runtime::make_error(fmt::format("Order request failed: HTTP {} - {}", status, *body))};
  }
  print(fmt::format("📦 {} RAW ORDER RESPONSE FROM JUPITER:", side.tag));
  print(*body);
  const runtime::Result<JupiterOrderResponse> order = JupiterOrderResponse::deserialize(*body);
  if (!order.ok()) co_return Exchanged{runtime::make_error(order.error())};
  // Asked before the test for a missing transaction, so that an order refused with a reason keeps
  // its reason and record and does not end in the general error.
  if (std::optional<UltraSwapOutcome> refused = refused_order(side, *order)) co_return Exchanged{std::move(*refused)};
  if (!order->transaction) co_return Exchanged{runtime::make_error("No transaction returned from order")};
  print_accepted_order(side, *order);
  // The typed order keeps neither the priority fee nor the gasless flag's
  // effect on fees; the answer as sent has both.
  payer.estimated_fee_lamports = swap::estimated_transaction_fee_lamports(json::parse(*body, nullptr, false));

  runtime::Result<SignedTransaction> signed_transaction = sign_order_transaction(*order, private_key);
  if (!signed_transaction.ok()) co_return Exchanged{runtime::make_error(signed_transaction.error())};
  // Copied out before the Base64 is moved into the execute request. From here on this is the id by
  // which each path finds the swap on chain.
  const std::string signature = signed_transaction->signature;
  ExecuteReply reply =
      co_await execute_order(client, {std::move(signed_transaction->base64), order->requestId}, side.tag);
  if (reply.outcome == ExecuteOutcome::Landed) {
    co_return Exchanged{landed_execution(side, *order, *reply.answer, signature)};
  }
  if (reply.outcome == ExecuteOutcome::Unknown) {
    // Unknown comes in two forms: an answer that was read but does not settle the swap, shown as
    // "code N: text", and no readable answer, shown by its error.
    const std::string why = reply.answer.ok() ? fmt::format("code {}: {}", reply.answer->code.value_or(0),
                                                            reply.answer->error.value_or(""))
                                              : reply.answer.error();
    co_return Exchanged{co_await settle_lost_execute(client, *order, signature, why, payer)};
  }
  // The transaction is on chain and failed there, so there is no landing to check. The fee was
  // still charged and is looked up, with the order's estimate passed along.
  if (reply.outcome == ExecuteOutcome::FailedOnChain && reply.answer.ok()) {
    print(fmt::format("❌ [JUPITER-ULTRA] Transaction {} landed and failed: its fee is paid, nothing was swapped",
                      signature));
    UltraSwapOutcome failed = failed_execution(*reply.answer);
    // An answer may leave the signature out or empty; the signed transaction's own one takes its
    // place so the failed swap can still be found.
    if (!failed.signature || failed.signature->empty()) failed.signature = signature;
    failed.failed_fee_lamports =
        co_await failed_swap_fee(client, signature, payer.wallet, payer.estimated_fee_lamports);
    co_return Exchanged{std::move(failed)};
  }
  // A refused call (outside 200 to 299) has its error text; an answer, its record.
  runtime::Result<UltraSwapOutcome> failed = reply.answer.ok() ? runtime::Result<UltraSwapOutcome>(failed_execution(*reply.answer))
                                                      : runtime::Result<UltraSwapOutcome>(runtime::make_error(reply.answer.error()));
  // This path never orders again, even if the check finds nothing: the swap was sent, and it might
  // still land beside a second one.
  if (reply.outcome == ExecuteOutcome::ReportedNotLanded) {
    co_return Exchanged{co_await confirm_not_landed(client, *order, signature, std::move(failed))};
  }
  // Only NotSent allows another order. Any other outcome that gets here is final, with its error
  // text or record as the result.
  co_return Exchanged{std::move(failed), reply.outcome == ExecuteOutcome::NotSent};
}

// A swap the API did not send is ordered once more at once, on a new order:
// its request id or blockhash has gone stale, and a sale should not wait.
constexpr int kOrders = 2;

runtime::Task<runtime::Result<UltraSwapOutcome>> run_exchange(const UltraHttpClient& client, Side side, OrderQuery query,
                                                     wallet::SecretText private_key) {
  // The loop has no condition of its own; it ends inside, at the second order at the latest. If
  // the second is not sent either, its result is the one returned, not the first one's.
  for (int attempt = 1;; ++attempt) {
    // The query is passed by copy, since a second order needs it whole. The key is lent as a view,
    // which holds because the key stays in this frame until the exchange has finished.
    Exchanged exchanged = co_await exchange_once(client, side, query, private_key.view());
    if (!exchanged.order_again || attempt == kOrders) {
      // Wiped as soon as no further order can follow, before the result is handed back. Clearing
      // it earlier would leave the second order without a key to sign with.
      private_key.clear();
      co_return std::move(exchanged.result);
    }
    print(fmt::format("🔁 {} Swap not sent ({}) - ordering again", side.tag,
                      utils::printable(exchanged.result.ok() ? exchanged.result->error.value_or("")
                                                             : exchanged.result.error())));
  }
}

std::vector<std::pair<std::string, std::string>> referral_keys(const std::optional<Referral>& referral) {
  // Without a referral no keys are added at all, so the order request goes out with only its other
  // parameters.
  if (!referral) return {};
  return {{"referralAccount", referral->account}, {"referralFee", std::to_string(referral->fee_bps)}};
}

}  // namespace

std::optional<std::string> unsettled_swap_signature(std::string_view error) {
  // Searched from the end because the text before it holds another error, which could contain
  // similar words. The word "Transaction " is then looked for backwards from the marker, which
  // gives the nearest one before it.
  const std::size_t marker = error.rfind(kMayStillLand);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t word = error.rfind(kTransactionWord, marker);
  if (word == std::string_view::npos) return std::nullopt;
  const std::size_t start = word + kTransactionWord.size();
  const std::string_view signature = error.substr(start, marker - start);
  // A Base58 signature has no spaces, so a piece with a space in it is other text that happened to
  // stand between the two markers. Nothing is returned then, and the error counts as settled.
  if (signature.empty() || signature.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(signature);
}

std::optional<Referral> configured_referral() {
  const std::string account(utils::trim(config::EnvStore::get(config::kReferralAccountSetting).value_or("")));
  // An account that is unset or blank turns referrals off without a warning; that is an ordinary
  // setup and not a mistake.
  if (account.empty()) return std::nullopt;
  const std::string fee(utils::trim(config::EnvStore::get(config::kReferralFeeBpsSetting).value_or("")));
  const runtime::Result<std::uint64_t> bps = utils::parse_u64(fee);
  // Account and fee are accepted only together: one bad setting drops both, and swaps go on
  // without a referral. The limit is inclusive, so 10000 is accepted and 10001 is not.
  if (!is_account_address(account) || !bps.ok() || *bps > kMaxReferralFeeBps) {
    kLog.warn("Referral settings ignored: {} must be an account address and {} a fee of 0 to {} bps",
              config::kReferralAccountSetting, config::kReferralFeeBpsSetting, kMaxReferralFeeBps);
    return std::nullopt;
  }
  // The fee is at most 10,000 here, so the narrowing to 32 bits loses nothing.
  return Referral{account, static_cast<std::uint32_t>(*bps)};
}

runtime::Task<runtime::Result<UltraSwapOutcome>> execute_ultra_buy(const UltraHttpClient& client, std::string output_mint,
                                                          std::uint64_t lamports, std::string taker,
                                                          wallet::SecretText private_key,
                                                          std::optional<Referral> referral) {
  print("🔵 [JUPITER-ULTRA] ========== BUY ORDER REQUEST ==========");
  print(fmt::format("🔵 [JUPITER-ULTRA] Input: {} | Output: {}", kWrappedSolMint, utils::printable(output_mint)));
  print(fmt::format("🔵 [JUPITER-ULTRA] Amount: {} lamports ({} SOL)", lamports,
                    utils::plain_number(static_cast<double>(lamports) / kLamportsPerSol)));
  print("🔵 [JUPITER-ULTRA] Taker: " + utils::printable(taker));
  // The printing above comes first because the mint and taker are moved into the query here. A buy
  // always spends wrapped SOL, so the amount is in lamports.
  OrderQuery query{std::string(kWrappedSolMint), std::move(output_mint), lamports, std::move(taker),
                   referral_keys(referral)};
  co_return co_await run_exchange(client, kBuySide, std::move(query), std::move(private_key));
}

runtime::Task<runtime::Result<UltraSwapOutcome>> execute_ultra_sell(const UltraHttpClient& client, std::string input_mint,
                                                           std::uint64_t raw_amount, std::string taker,
                                                           wallet::SecretText private_key,
                                                           std::optional<Referral> referral) {
  print("🟠 [JUPITER-ULTRA] ========== SELL ORDER REQUEST ==========");
  print(fmt::format("🟠 [JUPITER-ULTRA] Input: {} | Output: {}", utils::printable(input_mint), kWrappedSolMint));
  print(fmt::format("🟠 [JUPITER-ULTRA] Amount: {} raw units", raw_amount));
  print("🟠 [JUPITER-ULTRA] Taker: " + utils::printable(taker));
  std::vector<std::pair<std::string, std::string>> extra = referral_keys(referral);
  // The taker is copied here and moved into the query on the next line, so this must come first.
  // The key follows any referral keys in the request.
  extra.emplace_back("closeAuthority", taker);
  // The reverse of the buy: the token goes in and wrapped SOL comes out, so the amount is in the
  // token's base units. With 6 decimals, 2.5 tokens are 2500000.
  OrderQuery query{std::move(input_mint), std::string(kWrappedSolMint), raw_amount, std::move(taker), std::move(extra)};
  co_return co_await run_exchange(client, kSellSide, std::move(query), std::move(private_key));
}

}  // namespace quorvel::swap::jupiter_ultra
