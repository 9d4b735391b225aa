#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The answer structures the advisor prompts ask the AI to fill, members in
// the order the AI should answer them.
namespace quorvel::stats {

// Each global parameter's name and its current value as shown in the prompt.
using CurrentValues = std::vector<std::pair<std::string, std::string>>;

nlohmann::ordered_json memecoin_answer_template(const CurrentValues& globals, const std::string& win_rate,
                                                const std::string& avg_duration);

nlohmann::ordered_json summary_answer_template();

}  // namespace quorvel::stats
