#pragma once

#include "database/pool/database_pool.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/rug_pull_detection.hpp"

namespace quorvel::upkeep {

// Copies the token's metadata and transactions into rugpulls.db, records the
// detection, then deletes the token from quorvel.db, drops it from the token
// cache and sends "rug-pull-detected". Fails, with nothing written, without
// an application object or a metadata row; fails after writing the archive
// when the delete fails, and then leaves the cache and the front end alone.
runtime::Task<runtime::Status> archive_rug_pulls(const RugPullDetection& detection, const database::DatabasePool& pool);

}  // namespace quorvel::upkeep
