#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::database {

// 'open' and 'partial' trades are the ones a close or a sale may change;
// statuses compare exactly.
bool is_open_status(std::string_view status);

// A close asked of a trade that is no longer open.
runtime::Error not_open_error(const std::string& trade_id, const std::string& status);
// Whether `message` carries that refusal for `trade_id`.
bool is_not_open_refusal(std::string_view message, const std::string& trade_id);

}  // namespace quorvel::database
