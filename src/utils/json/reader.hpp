#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "runtime/result.hpp"
#include "utils/json/source.hpp"

namespace quorvel::utils::json {

// A typed pull reader over JSON text or a parsed JSON value. Its error texts
// are the JSON reader's standard forms ("invalid type: null, expected a
// string", "missing field `id`", ...); read from text they end with the
// place where reading stopped (" at line 1 column 12").
class Reader {
 public:
  explicit Reader(Source& source) : source_(source) {}

  const Token& peek() { return source_.peek(); }
  // Moves past the next token.
  void next();
  bool is_text() const { return source_.is_text(); }

  // Moves past '[' or '{' (the next token), counting the nesting depth.
  runtime::Status enter();
  // Moves past ']' or '}' (the next token).
  void leave();
  runtime::Status skip_value();

  // `message` at the place after the last token taken.
  runtime::Error error(std::string message) const;
  // The error for a next token that does not fit: its syntax error, or
  // "invalid type: <found>, expected <expected>".
  runtime::Error unexpected(std::string_view expected);
  runtime::Error invalid_value(const Token& found, std::string_view expected) const;
  runtime::Error invalid_length(std::size_t length, std::string_view expected) const;
  // After the fields of a record's array form: the array must end here.
  runtime::Status end_of_fields(std::size_t array_size);
  // After the document's value: only white space may follow.
  runtime::Status finish();

 private:
  Source& source_;
  std::size_t consumed_ = 0;  // offset after the last token taken
  int depth_ = 0;
};

// "string \"abc\"", "integer `5`", "floating point `3.0`", "null", "map", ...
std::string describe(const Token& token);

// Values of the built-in kinds:
// - double: any number (integers converted), expected "f64";
// - unsigned and signed integers: integers in range only; a number written
//   with a fraction or an exponent is an invalid type, an integer out of
//   range an invalid value;
// - bool, string: their own kind only;
// - nlohmann::json: any value, unchanged;
// - optional: null gives none;
// - vector: an array, each element by its own rule.
// Records and enumerations provide `read_json(Reader&, T&)` beside their
// type, found by argument lookup.
runtime::Status read_json(Reader& r, bool& out);
runtime::Status read_json(Reader& r, double& out);
runtime::Status read_json(Reader& r, std::int64_t& out);
runtime::Status read_json(Reader& r, std::uint64_t& out);
runtime::Status read_json(Reader& r, std::uint32_t& out);
runtime::Status read_json(Reader& r, std::string& out);
runtime::Status read_json(Reader& r, nlohmann::json& out);
template <class T>
runtime::Status read_json(Reader& r, std::optional<T>& out);
template <class T>
runtime::Status read_json(Reader& r, std::vector<T>& out);

template <class T>
runtime::Status read_json(Reader& r, std::optional<T>& out) {
  if (r.peek().kind == Token::Kind::Null) {
    r.next();
    out.reset();
    return {};
  }
  T value{};
  if (runtime::Status s = read_json(r, value); !s.ok()) return s;
  out = std::move(value);
  return {};
}

template <class T>
runtime::Status read_json(Reader& r, std::vector<T>& out) {
  if (r.peek().kind != Token::Kind::BeginArray) return r.unexpected("a sequence");
  if (runtime::Status s = r.enter(); !s.ok()) return s;
  out.clear();
  while (r.peek().kind != Token::Kind::EndArray) {
    T value{};
    if (runtime::Status s = read_json(r, value); !s.ok()) return s;
    out.push_back(std::move(value));
  }
  r.leave();
  return {};
}

}  // namespace quorvel::utils::json
