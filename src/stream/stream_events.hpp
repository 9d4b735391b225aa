#pragma once

#include <string>

#include "database/raw_transaction.hpp"

// Payloads of the stream's own events, as JSON texts with their keys in
// ascending byte order and null for a missing or non-finite value.
namespace quorvel::stream {

inline constexpr const char* kTransactionUpdateEvent = "transaction-update";
inline constexpr const char* kDevActionEvent = "dev_action";

std::string transaction_update_payload(const database::RawTransaction& tx);

std::string dev_action_payload(const database::RawTransaction& tx, const std::string& dev_address,
                               double new_dev_holding);

}  // namespace quorvel::stream
