#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/raw_transaction.hpp"
#include "database/rugpulls_database.hpp"
#include "database/token_metadata.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/rug_pull_detection.hpp"

// The three writers of rugpulls.db. Each holds the archive's mutex for its
// own statements only, and runs them on the blocking pool.
namespace quorvel::upkeep {

// Stores (or replaces) the token's metadata row, stamped now.
runtime::Task<runtime::Status> archive_token_metadata(database::RugPullsDatabase archive, std::string mint,
                                             database::TokenMetadata metadata);

// Stores the transactions in one deferred transaction, skipping those
// already archived and those whose insert fails; the number the commit kept,
// skipped ones included.
runtime::Task<runtime::Result<std::uint64_t>> archive_transactions(database::RugPullsDatabase archive,
                                                          std::vector<database::RawTransaction> transactions);

// Stores the detection; the row's id, also when it was stored before.
runtime::Task<runtime::Result<std::int64_t>> record_rug_pull(database::RugPullsDatabase archive, RugPullDetection detection,
                                                    database::TokenMetadata metadata);

}  // namespace quorvel::upkeep
