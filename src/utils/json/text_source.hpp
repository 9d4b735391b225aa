#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/source.hpp"

namespace quorvel::utils::json {

// The tokens of one JSON text, read up to the end of its first value or up
// to its first syntax error, which becomes the last token.
class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text);

  const Token& peek() override { return tokens_[index_]; }
  void next() override {
    if (index_ + 1 < tokens_.size()) ++index_;
  }
  bool is_text() const override { return true; }
  std::string where(std::size_t index) const override;
  std::string excess_elements(std::size_t from, std::size_t length) const override;
  std::optional<std::string> trailing(std::size_t from) const override;

 private:
  friend class TextTokenizer;

  std::size_t skip_space(std::size_t index) const;
  // `message` for the character at `index` (the end of the text when past it).
  std::string at(std::string_view message, std::size_t index) const;

  std::string_view text_;
  std::vector<Token> tokens_;
  std::deque<std::string> strings_;  // stable storage behind the tokens' texts
  std::size_t index_ = 0;
};

}  // namespace quorvel::utils::json
