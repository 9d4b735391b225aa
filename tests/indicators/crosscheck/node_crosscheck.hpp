#pragma once

// Runs crosscheck.js (technicalindicators under Node) over a price series.
// Header-only, so that the cross-check test and the indicator benchmark share
// it without a library of their own.

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "indicators/indicator_set.hpp"
#include "runtime/result.hpp"
#include "support/node_script.hpp"

namespace quorvel::crosscheck {

// From the test environment, not __FILE__: ccache builds with paths relative
// to the checkout, which would resolve against the test's working folder.
inline std::filesystem::path script_dir() {
  const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  return std::filesystem::path(tests ? tests : "tests") / "indicators" / "crosscheck";
}

inline nlohmann::json params_json(const indicators::IndicatorParams& p) {
  return {{"macd_fast_period", p.macd_fast_period}, {"macd_slow_period", p.macd_slow_period},
          {"macd_signal_period", p.macd_signal_period}, {"rsi_period", p.rsi_period},
          {"obv_ma_period", p.obv_ma_period}, {"bollinger_period", p.bollinger_period},
          {"bollinger_width", p.bollinger_width}};
}

// Runs crosscheck.js on `input` under `work_dir` and answers what it wrote.
inline runtime::Result<nlohmann::json> run_node(const nlohmann::json& input, const std::filesystem::path& work_dir) {
  return support::run_node_script(script_dir() / "crosscheck.js", {"technicalindicators"}, input, work_dir);
}

}  // namespace quorvel::crosscheck
