#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/sell/sale_context.hpp"

namespace quorvel::trading {

// The wallet's SOL balance read again after a real sale.
runtime::Task<runtime::Status> refresh_balance_after_sale(const SaleContext& sale, std::string public_key);

// After a real sale of every token: once the sale's transaction is
// finalized (60 s at most), closes the emptied token account of `mint` so
// that its rent returns to `owner` (none: the wallet is locked, nothing is
// closed). `tag` names the exit in the printed progress lines. Nothing here
// fails the sale.
runtime::Task<void> close_sold_token_account(const SaleContext& sale, std::string mint, std::string signature,
                                             std::optional<std::string> owner, std::string_view tag);

}  // namespace quorvel::trading
