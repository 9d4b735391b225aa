#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace quorvel::utils {

// Numbers 0, 1, 2... for distinct texts in the order first seen, so that
// figures per text can live in vectors and each text is hashed once. The
// texts are not copied: they must outlive this.
class TextIds {
 public:
  explicit TextIds(std::size_t expected) { ids_.reserve(expected); }

  std::uint32_t of(std::string_view text) {
    return ids_.try_emplace(text, static_cast<std::uint32_t>(ids_.size())).first->second;
  }
  std::optional<std::uint32_t> find(std::string_view text) const {
    const auto found = ids_.find(text);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }
  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

}  // namespace quorvel::utils
