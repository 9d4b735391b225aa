#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace quorvel::database {

// The prepared statements of one connection, kept by their text so that each
// is compiled once rather than at every call. The texts are constants of the
// program, so the cache holds at most one statement per distinct text run.
class StatementCache {
  using Slot = std::unique_ptr<SQLite::Statement>;

 public:
  // A statement in use; it goes back to its slot reset and unbound.
  class Lease {
   public:
    Lease(Slot& slot, Slot statement) : slot_(slot), statement_(std::move(statement)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    SQLite::Statement& operator*() const { return *statement_; }
    SQLite::Statement* operator->() const { return statement_.get(); }

   private:
    Slot& slot_;
    Slot statement_;
  };

  StatementCache() = default;
  StatementCache(StatementCache&&) = default;
  StatementCache& operator=(StatementCache&&) = default;

  // The kept statement of `text`, or a newly prepared one when it is new or
  // in use already (a statement run inside another of the same text). Throws
  // SQLite's exception when the text cannot be prepared.
  Lease prepare(SQLite::Database& db, std::string_view text);
  // Finalises every kept statement, as closing the connection requires.
  // No lease may be out.
  void clear() { slots_.clear(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // Node-based: a slot stays where it is while others are added.
  std::unordered_map<std::string, Slot, TextHash, std::equal_to<>> slots_;
};

}  // namespace quorvel::database
