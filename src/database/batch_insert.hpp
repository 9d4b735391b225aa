#pragma once

#include <cstdint>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "database/sql.hpp"

namespace quorvel::database {

// Runs the insert `text` once per item, bound by `bind(statement, item)`, in
// one deferred transaction, so that the whole list costs one commit. An item
// that fails goes to `skipped(item, error)` and the rest go on. An empty
// list touches nothing. The number of items stored.
template <class T, class Bind, class Skipped>
runtime::Result<std::uint64_t> insert_batch(SQLite::Database& db, const char* text, const std::vector<T>& items, Bind bind,
                                   Skipped skipped) {
  if (items.empty()) return std::uint64_t{0};
  if (runtime::Status begun = sql::exec(db, "BEGIN DEFERRED"); !begun) return runtime::make_error(begun.error());
  auto insert = sql::guard([&] { return SQLite::Statement(db, text); });
  if (!insert) {
    (void)sql::exec(db, "ROLLBACK");
    return runtime::make_error(insert.error());
  }
  std::uint64_t stored = 0;
  for (const T& item : items) {
    const runtime::Status done = sql::guard([&] {
      // The failure of the previous item stays on the statement until reset.
      (void)insert->tryReset();
      insert->clearBindings();
      bind(*insert, item);
      insert->exec();
    });
    if (done) {
      ++stored;
    } else {
      skipped(item, done.error());
    }
  }
  if (runtime::Status committed = sql::exec(db, "COMMIT"); !committed) {
    (void)sql::exec(db, "ROLLBACK");
    return runtime::make_error(committed.error());
  }
  return stored;
}

}  // namespace quorvel::database
