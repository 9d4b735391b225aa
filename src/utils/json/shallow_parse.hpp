#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel::utils::json {

// Nesting that no document or call of ours comes near; deeper values are
// refused before anything walks them recursively (dump, compare, readers).
inline constexpr int kNestingLimit = 128;

struct ShallowValue {
  // Discarded when the text is no JSON value or its top level is too deep.
  nlohmann::json value;
  // Some object or array lay `kNestingLimit` levels deep or more; it and
  // everything in it are left out of `value`.
  bool too_deep = false;
};

ShallowValue parse_shallow(std::string_view text);

}  // namespace quorvel::utils::json
