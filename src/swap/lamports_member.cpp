#include "swap/lamports_member.hpp"

namespace quorvel::swap {

std::optional<std::uint64_t> lamports_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  const auto found = value.find(key);
  // A parsed non-negative integer is always unsigned.
  if (found == value.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace quorvel::swap
