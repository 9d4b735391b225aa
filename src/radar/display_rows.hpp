#pragma once

#include <optional>
#include <string>
#include <vector>

#include "radar/radar_token_summary.hpp"
#include "records/token_data.hpp"

namespace quorvel::radar {

// "$1.50M" from 1,000,000 on, "$2.50K" from 1,000 on, else "$999.00" (also
// for negative values and NaN).
std::string liquidity_text(double usd);

// The score badge's colour, stepping at 80, 65, 50 and 35; NaN is red.
std::string score_color(double score);

// One summary per record, in order: blank texts and prices not above 0 left
// out, the liquidity written out and the score coloured.
std::vector<RadarTokenSummary> build_display_rows(std::vector<records::TokenData> tokens);

// The rows' mints, in order.
std::vector<std::string> display_row_mints(std::vector<RadarTokenSummary> rows);

}  // namespace quorvel::radar
