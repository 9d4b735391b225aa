#pragma once

#include "records/trade_record.hpp"

namespace quorvel::records {

// The tokens of a trade that a sale of the whole position offers: the
// remaining amount when it is a number above 0, else the bought amount
// (0 when that is not a number above 0 either). A remaining 0 is also what a
// row written without the amount holds, the column's default, so it is read
// as unknown: a real trade is then sold in full rather than recorded closed
// with its tokens still in the wallet.
double held_token_amount(const TradeRecord& trade);

}  // namespace quorvel::records
