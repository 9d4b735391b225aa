#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::strategy {

// In rising order of danger.
enum class RugRiskLevel { Clean, Warning, HighRisk, ConfirmedRug };

// The grade of a rug score: 80 and more a confirmed rug, 70 high risk, 40 a
// warning, clean below.
RugRiskLevel rug_risk_level(double score);

struct RugAnalysis {
  RugRiskLevel level = RugRiskLevel::Clean;
  double score = 0.0;  // the checks' sum, not capped at 100
  std::vector<std::string> reasons;  // in the checks' order; none when clean
};

// Scores a token's stored trades for the patterns that come before a rug
// pull, printing its progress to standard output.
class RugAnticipator {
 public:
  explicit RugAnticipator(std::shared_ptr<const database::DatabasePool> pool) : pool_(std::move(pool)) {}

  // Fails only when the trades cannot be read.
  runtime::Task<runtime::Result<RugAnalysis>> analyze_token(std::string mint) const;

 private:
  std::shared_ptr<const database::DatabasePool> pool_;
};

}  // namespace quorvel::strategy
