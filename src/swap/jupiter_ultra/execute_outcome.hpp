#pragma once

#include <cstdint>
#include <optional>

#include "swap/jupiter_ultra/execute_response.hpp"

namespace quorvel::swap::jupiter_ultra {

// What an execute answer tells of the signed swap it carried, and so what
// the exchange does next.
enum class ExecuteOutcome {
  Landed,             // swapped
  NotSent,            // it never reached the chain or can no longer land: order again at once
  ReportedNotLanded,  // sent and reported not landed: ask the chain once, then let go
  Unknown,            // it may still land: follow its signature as for a lost answer
  FailedOnChain,      // it landed and failed: its fee is paid, nothing was swapped
  Failed,             // reported failed without a code: taken as reported
};

// The one table of the swap API's execute codes: 0, the documented negative
// codes (an undocumented one counts as unknown), and positive program errors.
ExecuteOutcome outcome_of_code(std::int64_t code);

// A read answer: "Success" has landed; any other status by its code, or
// without one as Failed.
ExecuteOutcome outcome_of(const JupiterExecuteResponse& answer);

// An execute call answered outside 200 to 299: 5xx tells nothing; another
// status refused the call, with the code its body carries when there is one.
ExecuteOutcome outcome_of_refusal(int status, std::optional<std::int64_t> code);

}  // namespace quorvel::swap::jupiter_ultra
