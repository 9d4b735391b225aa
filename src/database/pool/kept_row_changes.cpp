#include "database/pool/kept_row_changes.hpp"

#include <variant>

// Each visits every kind of operation: a unit of its own keeps that cost out
// of the write worker's.
namespace quorvel::database {

bool only_reads(const DbOperation& operation) {
  const auto* job = std::get_if<op::WithConnection>(&operation);
  return job && job->reads_only;
}

KeptRowChange metadata_row_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return metadata_row_change(o); }, operation);
}
KeptRowChange custom_config_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return custom_config_change(o); }, operation);
}
KeptRowChange trade_row_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return trade_row_change(o); }, operation);
}
KeptRowChange open_trades_count_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return open_trades_count_change(o); }, operation);
}
KeptRowChange global_config_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return global_config_change(o); }, operation);
}

KeptRowChange active_strategy_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return active_strategy_change(o); }, operation);
}

KeptRowChange strategy_config_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return strategy_config_change(o); }, operation);
}
KeptRowChange stored_trades_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return stored_trades_change(o); }, operation);
}
KeptRowChange open_trades_of_mints_change_of(const DbOperation& operation) {
  return std::visit([](const auto& o) { return open_trades_of_mints_change(o); }, operation);
}

}  // namespace quorvel::database
