#include "database/trade_status.hpp"

#include <fmt/format.h>

namespace quorvel::database {

bool is_open_status(std::string_view status) { return status == "open" || status == "partial"; }

Error not_open_error(const std::string& trade_id, const std::string& status) {
  return make_error(fmt::format("Trade {} is not open or partial (status '{}'); nothing was closed", trade_id, status));
}

}  // namespace quorvel::database
