#include "utils/json/shallow_parse.hpp"

namespace quorvel::utils::json {

ShallowValue parse_shallow(std::string_view text) {
  ShallowValue out;
  // Refusing a nested value's start skips it and keeps its parent; the
  // parser itself keeps no recursion.
  auto watch_depth = [&out](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool starts = event == nlohmann::json::parse_event_t::object_start ||
                        event == nlohmann::json::parse_event_t::array_start;
    if (starts && depth + 1 >= kNestingLimit) {
      out.too_deep = true;
      return false;
    }
    return true;
  };
  out.value = nlohmann::json::parse(text.begin(), text.end(), watch_depth, false);
  return out;
}

}  // namespace quorvel::utils::json
