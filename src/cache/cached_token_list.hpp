#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/token_data.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

// Highest comprehensive score first; equal scores keep their order.
void sort_best_first(std::vector<records::TokenData>& tokens);

// Every cached record, highest comprehensive score first, equal scores in
// the order they were written. With a pool each mint is checked against its
// stored trades first: a mint with none is left out and removed from the
// cache and the tracked set; a failed check keeps the record. Never fails.
runtime::Task<std::vector<records::TokenData>> get_all_cached_tokens_validated();

// The mints of that list, in no defined order, after the same checks and
// removals, without copying a record.
runtime::Task<std::vector<std::string>> get_all_cached_mints_validated();

struct ValidatedTokens {
  std::vector<records::TokenData> tokens;
  std::size_t removed = 0;  // orphans dropped from the cache
};
// The same list with the number of orphans it removed.
runtime::Task<ValidatedTokens> validate_cached_tokens();

// A cached mint and its record's comprehensive score.
struct ScoredMint {
  std::string mint;
  double score = 0.0;
};
// The cached mints whose score is at least `floor` (never one that is not a
// number), best first and equal scores in the order they were written,
// without a copy of any record or a look at those below the floor.
runtime::Task<std::vector<ScoredMint>> cached_scores_at_least(double floor);

// For each of `mints`, whether to keep it: false for a mint without stored
// trades, which is removed from the cache and the tracked set, as the
// validated list removes it and with its lines. Without a pool, or when the
// check fails, every mint is kept. One read for the whole list.
runtime::Task<std::vector<bool>> keep_mints_with_stored_trades(const std::vector<std::string>& mints);

}  // namespace quorvel::cache
