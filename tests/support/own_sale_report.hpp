#pragma once

#include <string>

#include "database/pool/database_pool.hpp"
#include "fakes/swap_api.hpp"
#include "runtime/result.hpp"

namespace quorvel::testing {

// The wallet's stream reporting one of its own sales to the own-sell
// detector: `tokens` of `mint` sold for `sol` under `signature`.
runtime::Status report_own_sale(const database::DatabasePool& pool, const std::string& wallet, const std::string& mint,
                       const std::string& signature, double sol, double tokens);

// One request more to the swap API, which lets an answer held until it
// (`hold_until_requests`) go.
void release_held_answer(const fakes::SwapApi& api);

}  // namespace quorvel::testing
