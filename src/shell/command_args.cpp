#include "shell/command_args.hpp"

#include <limits>

#include <fmt/format.h>

namespace quorvel::shell {
namespace {

runtime::Error invalid_type(const nlohmann::json& value, std::string_view expected) {
  return runtime::Error{fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected)};
}

template <class T>
runtime::Result<T> integer_argument(const nlohmann::json& value, std::string_view name) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
    return runtime::Error{fmt::format("invalid value: integer `{}`, expected {}", v, name)};
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()) return static_cast<T>(v);
    } else {
      if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max()) return static_cast<T>(v);
    }
    return runtime::Error{fmt::format("invalid value: integer `{}`, expected {}", v, name)};
  }
  return invalid_type(value, name);
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string: return "string " + value.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

template <>
runtime::Result<bool> convert_argument<bool>(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return invalid_type(value, "a boolean");
}

template <>
runtime::Result<std::string> convert_argument<std::string>(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return invalid_type(value, "a string");
}

template <>
runtime::Result<std::int64_t> convert_argument<std::int64_t>(const nlohmann::json& value) {
  return integer_argument<std::int64_t>(value, "i64");
}

template <>
runtime::Result<std::int32_t> convert_argument<std::int32_t>(const nlohmann::json& value) {
  return integer_argument<std::int32_t>(value, "i32");
}

template <>
runtime::Result<std::uint64_t> convert_argument<std::uint64_t>(const nlohmann::json& value) {
  return integer_argument<std::uint64_t>(value, "u64");
}

template <>
runtime::Result<std::uint32_t> convert_argument<std::uint32_t>(const nlohmann::json& value) {
  return integer_argument<std::uint32_t>(value, "u32");
}

template <>
runtime::Result<std::uint8_t> convert_argument<std::uint8_t>(const nlohmann::json& value) {
  return integer_argument<std::uint8_t>(value, "u8");
}

template <>
runtime::Result<double> convert_argument<double>(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  return invalid_type(value, "f64");
}

template <>
runtime::Result<nlohmann::json> convert_argument<nlohmann::json>(const nlohmann::json& value) {
  return value;
}

template <>
runtime::Result<std::vector<std::string>> convert_argument<std::vector<std::string>>(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const nlohmann::json& element : value) {
    runtime::Result<std::string> text = convert_argument<std::string>(element);
    if (!text.ok()) return runtime::Error{text.error()};
    texts.push_back(std::move(text).value());
  }
  return texts;
}

const nlohmann::json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string Args::invalid(std::string_view key, const std::string& reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace quorvel::shell
