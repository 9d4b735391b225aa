#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace quorvel::shell {

// What a JSON value is, in the words of an argument error ("string \"yes\"").
std::string describe_json_value(const nlohmann::json& value);

// Converts one argument value; the error says what was found and expected.
template <class T>
runtime::Result<T> convert_argument(const nlohmann::json& value);

template <> runtime::Result<bool> convert_argument<bool>(const nlohmann::json& value);
template <> runtime::Result<std::string> convert_argument<std::string>(const nlohmann::json& value);
template <> runtime::Result<std::int64_t> convert_argument<std::int64_t>(const nlohmann::json& value);
template <> runtime::Result<std::int32_t> convert_argument<std::int32_t>(const nlohmann::json& value);
template <> runtime::Result<std::uint64_t> convert_argument<std::uint64_t>(const nlohmann::json& value);
template <> runtime::Result<std::uint32_t> convert_argument<std::uint32_t>(const nlohmann::json& value);
template <> runtime::Result<std::uint8_t> convert_argument<std::uint8_t>(const nlohmann::json& value);
template <> runtime::Result<double> convert_argument<double>(const nlohmann::json& value);
template <> runtime::Result<nlohmann::json> convert_argument<nlohmann::json>(const nlohmann::json& value);
template <> runtime::Result<std::vector<std::string>> convert_argument<std::vector<std::string>>(const nlohmann::json& value);

// Reads a command's arguments by their camelCase keys. Both faults begin
// "invalid args `{key}` for command `{command}`: ", followed by "command {}
// missing required key {}" for a missing required key, or by what was found
// and expected for a value of the wrong kind. A missing or null optional
// argument is absent.
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  template <class T>
  runtime::Result<T> required(std::string_view key) const {
    return required_with<T>(key, convert_argument<T>);
  }
  template <class T>
  runtime::Result<std::optional<T>> optional(std::string_view key) const {
    return optional_with<T>(key, convert_argument<T>);
  }

  // The same with a reader of the caller's own (records with a JSON form).
  template <class T>
  runtime::Result<T> required_with(std::string_view key, const std::function<runtime::Result<T>(const nlohmann::json&)>& read) const {
    const nlohmann::json* value = find(key);
    if (!value) return runtime::Result<T>::failure(missing(key));
    auto converted = read(*value);
    if (!converted.ok()) return runtime::Result<T>::failure(invalid(key, converted.error()));
    return converted;
  }
  template <class T>
  runtime::Result<std::optional<T>> optional_with(std::string_view key,
                                         const std::function<runtime::Result<T>(const nlohmann::json&)>& read) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto converted = read(*value);
    if (!converted.ok()) return runtime::Result<std::optional<T>>::failure(invalid(key, converted.error()));
    return std::optional<T>(std::move(converted).value());
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& reason) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace quorvel::shell
