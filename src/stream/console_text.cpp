/*
 * Writes a JSON value as text that names the kind of each part, calling itself for the members of
 * arrays and objects. The public function starts the walk at depth 0 and each nested level adds
 * one.
 */
#include "stream/console_text.hpp"

#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/json/number_text.hpp"
#include "utils/log_text.hpp"

namespace quorvel::stream {
namespace {

// Deeper values are cut short, so that no outside text can exhaust the stack.
constexpr int kDiagnosticDepth = 32;

std::string diagnostic_form(const nlohmann::json& value, int depth) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case nlohmann::json::value_t::number_integer: return fmt::format("Number({})", value.get<std::int64_t>());
    // Kept apart from the signed case because values from 2^63 upwards do not fit an int64.
    case nlohmann::json::value_t::number_unsigned: return fmt::format("Number({})", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return "Number(" + utils::json::number_text(value.get<double>()) + ")";
    case nlohmann::json::value_t::string:
      return "String(" + utils::debug_quoted(value.get_ref<const std::string&>()) + ")";
    case nlohmann::json::value_t::array: {
      // Depths 0 to 31 are written out; a container at depth 32 is cut, even an empty one, while a
      // plain value there still appears in full.
      if (depth >= kDiagnosticDepth) return "Array [...]";
      std::string out = "Array [";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + diagnostic_form(value[i], depth + 1);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      if (depth >= kDiagnosticDepth) return "Object {...}";
      std::string out = "Object {";
      bool first = true;
      // The default JSON object type keeps its members sorted by key, so the text does not depend
      // on the order of the input.
      for (const auto& [key, member] : value.items()) {
        out += (first ? "" : ", ") + utils::debug_quoted(key) + ": " + diagnostic_form(member, depth + 1);
        first = false;
      }
      return out + "}";
    }
    default: return "Null";
  }
}

}  // namespace

std::string diagnostic_form(const nlohmann::json& value) { return diagnostic_form(value, 0); }

}  // namespace quorvel::stream
