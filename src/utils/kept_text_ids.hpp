#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel::utils {

// Numbers 0, 1, 2... for texts in the order first given, holding the texts,
// for keepers of rows that name a text by its number. Rows come and go, so
// the numbers of texts no row names any more are let go of now and then.
class KeptTextIds {
 public:
  KeptTextIds() = default;
  KeptTextIds(KeptTextIds&&) noexcept = default;
  KeptTextIds& operator=(KeptTextIds&&) noexcept = default;
  KeptTextIds(const KeptTextIds&) = delete;  // `texts_` points into `ids_`
  KeptTextIds& operator=(const KeptTextIds&) = delete;

  std::uint32_t of(const std::string& text) {
    const auto [found, fresh] = ids_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (fresh) texts_.push_back(&found->first);  // a map's keys stay where they are
    return found->second;
  }
  std::optional<std::uint32_t> find(const std::string& text) const {
    const auto found = ids_.find(text);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }
  const std::string& text(std::uint32_t id) const { return *texts_[id]; }
  // The numbers given, those no row names included.
  std::size_t size() const { return texts_.size(); }

  // Whether the numbers are more than twice `rows` and 64, when it is time to
  // let go of the unnamed ones.
  bool many_beside(std::size_t rows) const { return texts_.size() > 2 * rows + 64; }

  // Numbers the texts that `rows` name (by their member `id`) afresh, in the
  // order the rows first name them, and lets go of every other.
  template <class Rows, class Row>
  void renumber(Rows& rows, std::uint32_t Row::*id) {
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> renumbered(texts_.size(), kNone);
    std::vector<const std::string*> texts;
    for (Row& row : rows) {
      std::uint32_t& fresh = renumbered[row.*id];
      if (fresh == kNone) {
        fresh = static_cast<std::uint32_t>(texts.size());
        texts.push_back(texts_[row.*id]);
      }
      row.*id = fresh;
    }
    for (auto it = ids_.begin(); it != ids_.end();) {
      if (renumbered[it->second] == kNone) {
        it = ids_.erase(it);
      } else {
        it->second = renumbered[it->second];
        ++it;
      }
    }
    texts_ = std::move(texts);
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<const std::string*> texts_;  // by number
};

}  // namespace quorvel::utils
