#pragma once

#include <cstdint>
#include <string>

namespace quorvel::upkeep {

enum class RugPullType { ViolentCrash, TotalCollapse, DevDump };

// "ViolentCrash", "TotalCollapse" or "DevDump": the form in rugpulls.db and
// in the front end's event.
const char* rug_pull_type_text(RugPullType type);

// One token that a detector pass judged to be a rug pull.
struct RugPullDetection {
  std::string mint;
  std::string symbol;  // "???" when the metadata row has none
  double price_drop_percentage = 0.0;  // negative
  double max_price = 0.0;
  double current_price = 0.0;
  std::int64_t detected_at = 0;  // the pass's start, synchronised milliseconds
  RugPullType detection_type = RugPullType::TotalCollapse;
};

}  // namespace quorvel::upkeep
