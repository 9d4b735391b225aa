/*
 * Follows up a sale that emptied a token account: it waits for the sale to be finalized, closes
 * the account so that its rent comes back, then reads the wallet balance again. A step runs only
 * when the one before it succeeded; a failure is printed and ends the work, since the task carries
 * no status back. The balance refresh can also be called on its own.
 */
#include "trading/sell/token_account_closure.hpp"

#include <memory>

#include "database/pool/database_pool.hpp"
#include "swap/explorer_link.hpp"
#include "swap/jupiter_ultra/finalization_wait.hpp"
#include "swap/jupiter_ultra/token_account_close.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"
#include "trading/orders/post_trade_balance.hpp"
#include "utils/console_line.hpp"

namespace quorvel::trading {
namespace {

using utils::print_console;
using utils::print_console_line;

// The timeout message further down spells out 60s itself, so change both together.
constexpr std::uint64_t kFinalizationLimitSecs = 60;

}  // namespace

// A plain function, not a coroutine: the pool is dereferenced and copied before the task is
// returned, so sale.pool must not be null.
runtime::Task<runtime::Status> refresh_balance_after_sale(const SaleContext& sale, std::string public_key) {
  return trading::refresh_balance_after_trade(std::make_shared<database::DatabasePool>(*sale.pool),
                                               std::move(public_key));
}

// `sale` and `tag` are not copied and are read again after the waits, so the caller must keep both
// alive until the task ends.
runtime::Task<void> close_sold_token_account(const SaleContext& sale, std::string mint, std::string signature,
                                             std::optional<std::string> owner, std::string_view tag) {
  print_console("🔒 [{}] All tokens sold - will close ATA after transaction finalized", tag);
  if (!owner) {
    print_console_line("⚠️ [CLOSE-ACCOUNT] Cannot close ATA - wallet not unlocked");
    co_return;
  }
  // One client for the wait and the close.
  const swap::jupiter_ultra::UltraHttpClient client = swap::jupiter_ultra::create_ultra_http_client();
  print_console("⏳ [{}] Waiting for sell transaction to finalize on blockchain...", tag);
  const runtime::Status finalized =
      co_await swap::jupiter_ultra::wait_for_finalized_transaction(client, signature, kFinalizationLimitSecs);
  if (!finalized.ok()) {
    print_console("⚠️ [{}] Transaction not finalized within 60s: {}", tag, finalized.error());
    print_console_line("   ATA closure skipped - you can manually close it later");
    co_return;
  }
  print_console("✅ [{}] Transaction finalized! Now closing ATA...", tag);
  const runtime::Result<std::string> closed =
      co_await swap::jupiter_ultra::close_token_account_after_sell(client, *owner, std::move(mint));
  if (!closed.ok()) {
    print_console("⚠️ [CLOSE-ACCOUNT] Failed to close ATA: {}", closed.error());
    print_console_line("   You can manually close it later using your wallet");
    co_return;
  }
  // A successful result is either this marker or the text used as the transaction in the link
  // below; with the marker nothing was closed now, so there is no balance change to fetch.
  if (*closed == swap::jupiter_ultra::kAlreadyClosed) {
    print_console_line("   ℹ️ ATA was already closed or never existed");
    co_return;
  }
  print_console_line("   ✅ ATA closed! Recovered ~0.002 SOL");
  print_console_line("   View: " + swap::explorer_transaction_url(*closed));
  print_console_line("💰 [POST-CLOSE] Refreshing RPC balance to reflect recovered rent...");
  const runtime::Status refreshed = co_await refresh_balance_after_sale(sale, *owner);
  if (refreshed.ok()) {
    print_console_line("✅ [POST-CLOSE] RPC balance refreshed successfully");
  } else {
    print_console("⚠️ [POST-CLOSE] Failed to refresh RPC balance: {}", refreshed.error());
  }
}

}  // namespace quorvel::trading
