#include "database/statement_cache.hpp"

#include <exception>

namespace quorvel::database {

StatementCache::Lease::~Lease() {
  // A failed step was the caller's to see; the statement goes back usable.
  (void)statement_->tryReset();
  try {
    statement_->clearBindings();
  } catch (const std::exception&) {
    return;
  }
  if (!slot_) slot_ = std::move(statement_);
}

StatementCache::Lease StatementCache::prepare(SQLite::Database& db, std::string_view text) {
  auto found = slots_.find(text);
  if (found == slots_.end()) found = slots_.emplace(std::string(text), nullptr).first;
  Slot& slot = found->second;
  if (slot) return Lease(slot, std::move(slot));
  return Lease(slot, std::make_unique<SQLite::Statement>(db, std::string(text)));
}

}  // namespace quorvel::database
