#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json/source.hpp"

namespace quorvel::utils::json {

// The tokens of a parsed JSON value, produced while walking it: object
// members come in the value's own order, ascending by key.
class ValueSource final : public Source {
 public:
  explicit ValueSource(const nlohmann::json& root) : pending_(&root) {}

  const Token& peek() override;
  void next() override;
  bool is_text() const override { return false; }
  std::string where(std::size_t) const override { return {}; }
  std::string excess_elements(std::size_t from, std::size_t length) const override;
  std::optional<std::string> trailing(std::size_t) const override { return std::nullopt; }

 private:
  struct Frame {
    const nlohmann::json* node;
    nlohmann::json::const_iterator next;
  };

  void load();

  const nlohmann::json* pending_;  // the value whose token comes next, if any
  std::vector<Frame> frames_;
  Token token_;
  bool loaded_ = false;
};

}  // namespace quorvel::utils::json
