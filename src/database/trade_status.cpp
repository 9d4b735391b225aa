/*
 * Decides which statuses count as open, and both builds and recognises the error for closing a
 * trade that is not.
 */
#include "database/trade_status.hpp"

#include <fmt/format.h>

namespace quorvel::database {

bool is_open_status(std::string_view status) { return status == "open" || status == "partial"; }

namespace {
// Builder and recogniser share this text so that they cannot drift apart. It stops before the
// status, so a refusal is recognised whatever status it names.
constexpr const char* kNotOpenStart = "Trade {} is not open or partial (status '";
}

runtime::Error not_open_error(const std::string& trade_id, const std::string& status) {
  return runtime::make_error(fmt::format(kNotOpenStart, trade_id) + status + "'); nothing was closed");
}

bool is_not_open_refusal(std::string_view message, const std::string& trade_id) {
  return message.find(fmt::format(kNotOpenStart, trade_id)) != std::string_view::npos;
}

}  // namespace quorvel::database
