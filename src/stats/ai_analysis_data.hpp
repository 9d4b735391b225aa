#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::stats {

// The AI Advisor's analysis document as compact text (keys sorted at every
// level): the closed trades of the last `days_back` days (every closed trade
// for 0 or above 365), the stored configurations of the strategies that
// opened them automatically, the global configuration and summary figures.
runtime::Task<runtime::Result<std::string>> collect_ai_analysis_data(std::uint32_t days_back);

// One trade's analysis entry: its figures, derived categories and snapshots.
nlohmann::json classify_trade_for_analysis(const records::TradeRecord& trade);

}  // namespace quorvel::stats
