#include "swap/jupiter_ultra/execute_outcome.hpp"

namespace quorvel::swap::jupiter_ultra {
namespace {

struct CodeRow {
  std::int64_t code;
  ExecuteOutcome outcome;
};

using enum ExecuteOutcome;

// -1..-5: the request itself (order unknown or expired, transaction invalid
// or altered, id or transaction missing); -1000..-1007 the aggregator's
// landing; -2000..-2005 the request-for-quote maker's.
constexpr CodeRow kCodes[] = {
    {-1, NotSent},
    {-2, NotSent},
    {-3, NotSent},
    {-4, NotSent},
    {-5, NotSent},
    {-1000, ReportedNotLanded},
    {-1001, Unknown},
    {-1002, NotSent},
    {-1003, NotSent},
    {-1004, NotSent},
    {-1005, NotSent},
    {-1006, Unknown},
    {-1007, NotSent},
    {-2000, ReportedNotLanded},
    {-2001, Unknown},
    {-2002, NotSent},
    {-2003, NotSent},
    {-2004, NotSent},
    {-2005, Unknown},
    {0, Landed},
};

}  // namespace

ExecuteOutcome outcome_of_code(std::int64_t code) {
  if (code > 0) return FailedOnChain;
  for (const CodeRow& row : kCodes) {
    if (row.code == code) return row.outcome;
  }
  return Unknown;
}

ExecuteOutcome outcome_of(const JupiterExecuteResponse& answer) {
  if (answer.landed()) return Landed;
  if (!answer.code) return Failed;
  // A failure that names code 0 contradicts itself: nothing can be told.
  const ExecuteOutcome outcome = outcome_of_code(*answer.code);
  return outcome == Landed ? Unknown : outcome;
}

ExecuteOutcome outcome_of_refusal(int status, std::optional<std::int64_t> code) {
  if (status >= 500) return Unknown;
  if (!code) return NotSent;
  // A refused call that names success or a program error contradicts itself.
  const ExecuteOutcome outcome = outcome_of_code(*code);
  return outcome == Landed || outcome == FailedOnChain ? Unknown : outcome;
}

}  // namespace quorvel::swap::jupiter_ultra
