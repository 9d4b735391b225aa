/*
 * Builds the pool around two connections to the same path, one for writes and one for reads, each
 * moved into a detached worker thread that is fed by its own channel. The returned pool holds the
 * sending ends and shares the kept rows with the write worker.
 */
#include <thread>

#include "database/log_checkpoints.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/rows_in_memory.hpp"
#include "database/pool/workers.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::database {

runtime::Result<DatabasePool> DatabasePool::create(const std::string& path) {
  auto [write_tx, write_rx] = Channel::make();
  auto [read_tx, read_rx] = Channel::make();
  runtime::Result<Database> writer = Database::open(path);
  if (!writer.ok()) return runtime::Error{writer.error()};
  // Must come before the writer is moved below, since from then on its thread owns it.
  if (runtime::Status checkpoints = writer->checkpoint_log_in_background({}); !checkpoints.ok()) return runtime::Error{checkpoints.error()};
  // The workers block on SQLite: each gets a thread of its own.
  auto kept = std::make_shared<KeptInMemory>();
  std::thread(database_write_worker, std::move(write_rx), std::move(writer).value(), kept).detach();
  runtime::spawn(write_channel_health_monitor(write_tx));
  runtime::Result<Database> reader = Database::open(path);
  if (!reader.ok()) return runtime::Error{reader.error()};
  std::thread(database_read_worker, std::move(read_rx), std::move(reader).value()).detach();
  return DatabasePool(std::move(write_tx), std::move(read_tx), std::move(kept));
}

}  // namespace quorvel::database
