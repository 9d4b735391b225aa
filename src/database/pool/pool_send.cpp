#include <tuple>
#include <utility>
#include <variant>

#include "database/pool/database_pool.hpp"

namespace quorvel::database {

DatabasePool::DatabasePool(Sender write_tx, Sender read_tx, std::shared_ptr<KeptInMemory> kept)
    : write_tx_(std::move(write_tx)), read_tx_(std::move(read_tx)), kept_(std::move(kept)) {}
DatabasePool::DatabasePool(const DatabasePool& other) = default;
DatabasePool::DatabasePool(DatabasePool&& other) noexcept = default;
DatabasePool& DatabasePool::operator=(const DatabasePool& other) = default;
DatabasePool& DatabasePool::operator=(DatabasePool&& other) noexcept = default;
DatabasePool::~DatabasePool() = default;

template <class Op>
runtime::Status DatabasePool::send_operation(Sender& channel, Op operation) {
  return channel.send(DbOperation{std::move(operation)});
}

namespace {

template <class Operations>
struct SenderTable;
template <class... Ops>
struct SenderTable<std::variant<Ops...>> {
  using Type = std::tuple<runtime::Status (*)(DatabasePool::Sender&, Ops)...>;
  static constexpr Type make() { return Type{&DatabasePool::send_operation<Ops>...}; }
};

}  // namespace

// Takes the address of every operation's sender, so that each is emitted
// here for the other units; a table with outside linkage is never dropped.
extern const SenderTable<DbOperation>::Type kEveryOperationSender;
const SenderTable<DbOperation>::Type kEveryOperationSender = SenderTable<DbOperation>::make();

}  // namespace quorvel::database
