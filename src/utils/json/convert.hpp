#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/reader.hpp"
#include "utils/json/text_source.hpp"
#include "utils/json/value_source.hpp"
#include "utils/json/writer.hpp"

namespace quorvel::utils::json {

// Reads a T from a parsed JSON value: object members in ascending key order,
// errors without a position.
template <class T>
runtime::Result<T> from_value(const nlohmann::json& value) {
  ValueSource source(value);
  Reader reader(source);
  T out{};
  if (runtime::Status s = read_json(reader, out); !s.ok()) return runtime::Error{s.error()};
  return out;
}

// Reads a T from JSON text: members in the order of the text, a key given
// twice refused, only white space after the value, errors with their place.
template <class T>
runtime::Result<T> from_text(std::string_view text) {
  TextSource source(text);
  Reader reader(source);
  T out{};
  if (runtime::Status s = read_json(reader, out); !s.ok()) return runtime::Error{s.error()};
  if (runtime::Status s = reader.finish(); !s.ok()) return runtime::Error{s.error()};
  return out;
}

template <class T>
nlohmann::json to_value(const T& value) {
  ValueWriter writer;
  write_json(writer, value);
  return writer.take();
}

// Appends the compact JSON text of `value`, members in declaration order
// (a JSON value's members in its own, ascending order).
template <class T>
void append_text(std::string& out, const T& value) {
  TextWriter writer(out);
  write_json(writer, value);
}

template <class T>
std::string to_text(const T& value) {
  std::string out;
  append_text(out, value);
  return out;
}

}  // namespace quorvel::utils::json
