#pragma once

#include <memory>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/task.hpp"

// The bodies of the pool's workers. Each worker blocks on SQLite, so it runs
// on a thread of its own, sleeps on its channel while it has nothing to do,
// and returns when its channel has ended.
namespace quorvel::database {

// Keeps `kept`, when given, in step with what it commits.
void database_write_worker(DatabasePool::Channel::Receiver operations, Database db,
                           std::shared_ptr<KeptInMemory> kept);
void database_read_worker(DatabasePool::Channel::Receiver operations, Database db);

// Checks every 30 s, first at once, that the write worker still receives;
// ends after reporting that it does not. Holds a sender of its own, so the
// write channel stays open while it runs.
runtime::Task<void> write_channel_health_monitor(DatabasePool::Sender write_tx);

}  // namespace quorvel::database
