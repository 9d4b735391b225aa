#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "database/database.hpp"

// How the write worker commits what waits in its queue. A run of writes that
// may share a transaction commits as one, and its callers hear of it only
// once the commit is through: a crash loses at most writes that no caller was
// told were stored. Each such write changes rows through one statement at
// most, and a statement that fails undoes its own changes (SQLite's statement
// rollback), so it fails only its own caller without a savepoint of its own.
// Every other operation runs alone, in queue order.
namespace quorvel::database {

// The most operations taken off the queue at once.
inline constexpr std::size_t kWriteGroupLimit = 512;

// One write done inside a group: what is left for after the commit, its
// follow-ups, log lines and its caller's answer.
struct StagedWrite {
  std::function<void()> after_commit;
};

// One group: begun, each write staged, committed, then answered in order. A
// group that SQLite ends early (a full disk, RAISE(ROLLBACK)), or that cannot commit,
// is rolled back and its writes run alone: nothing of it had been answered.
// Should the rollback leave the transaction open, writes run alone would be
// answered inside it, uncommitted: they are dropped instead, and their
// callers hear that the operation was cancelled. So is whatever comes after
// while the transaction cannot be undone.
template <class Op, class Worker>
void run_group(Database& db, std::span<Op> group, Worker& worker) {
  std::vector<std::function<void()>> after_commit;
  after_commit.reserve(group.size());
  bool open = db.begin_write_group().ok();
  for (Op& operation : group) {
    worker.starting(operation);
    if (!open) continue;
    StagedWrite staged = worker.stage(operation);
    open = db.in_open_transaction();
    after_commit.push_back(std::move(staged.after_commit));
  }
  const bool committed = open && db.commit_write_group().ok();
  const bool closed = committed || db.roll_back_open_transaction();
  worker.group_ended();
  if (committed) {
    for (auto& finish : after_commit) finish();
    return;
  }
  if (!closed) return;
  for (Op& operation : group) worker.run_alone(operation);
}

// Runs `operations` in order through `worker`, which offers
//   void starting(Op&)          once per operation, before it first runs
//   bool groupable(Op&)         it may share a transaction with its neighbours
//   StagedWrite stage(Op&)      its write, through one statement at most, and
//                               nothing else that shows outside
//   void group_ended()          once a group has committed or rolled back,
//                               before any of its writes is answered or rerun
//   void run_alone(Op&)         the whole operation, as outside any group
template <class Op, class Worker>
void run_in_groups(Database& db, std::span<Op> operations, Worker& worker) {
  std::size_t next = 0;
  while (next < operations.size()) {
    if (!db.roll_back_open_transaction()) return;
    std::size_t end = next;
    while (end < operations.size() && worker.groupable(operations[end])) ++end;
    if (end - next > 1) {
      run_group(db, operations.subspan(next, end - next), worker);
      next = end;
      continue;
    }
    // A write with no neighbour to share with commits on its own, as it always has.
    worker.starting(operations[next]);
    worker.run_alone(operations[next]);
    ++next;
  }
}

}  // namespace quorvel::database
