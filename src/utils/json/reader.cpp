/*
 * Pulls tokens from a source one at a time and turns them into C++ values, or into an error text
 * at the first token that does not fit. The scalar readers peek, check the kind, copy the payload
 * out and only then move on. Moving on records where the taken token ended, and later errors are
 * placed there, so taking a token before or after building its error decides the column. `enter`
 * and `leave` count the nesting and belong in pairs.
 */
#include "utils/json/reader.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/log_text.hpp"
#include "utils/json/number_text.hpp"

namespace quorvel::utils::json {

using Kind = Token::Kind;

namespace {

// Nesting at which a text is refused, as deep documents would otherwise
// cost unbounded work in the readers above.
constexpr int kDepthLimit = 128;

bool is_container(Kind kind) { return kind == Kind::BeginArray || kind == Kind::BeginObject; }


}  // namespace

std::string describe(const Token& token) {
  switch (token.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return fmt::format("boolean `{}`", token.boolean);
    case Kind::Unsigned: return fmt::format("integer `{}`", token.unsigned_value);
    case Kind::Signed: return fmt::format("integer `{}`", token.signed_value);
    case Kind::Float: return "floating point `" + number_text(token.float_value) + "`";
    case Kind::String: return "string " + debug_quoted(token.text);
    case Kind::BeginArray: return "sequence";
    case Kind::BeginObject: return "map";
    default: return "end of a container";
  }
}

// The end is read first, as a peek after `source_.next()` shows the following token.
void Reader::next() {
  consumed_ = source_.peek().end;
  source_.next();
}

runtime::Status Reader::enter() {
  const Token& t = peek();
  // Only text is limited. With 126 containers open one more is allowed; with 127 open the next
  // bracket is refused, neither counted nor taken.
  if (source_.is_text() && depth_ + 1 >= kDepthLimit) {
    return runtime::Error{"recursion limit exceeded" + source_.where(t.start + 1)};
  }
  ++depth_;
  next();
  return {};
}

void Reader::leave() {
  --depth_;
  next();
}

// Counts brackets until the value closes: a scalar takes one round, `[1,[2]]` runs through levels
// 1, 1, 2, 2, 1, 0. It moves by `next`, so `depth_` and its limit play no part. The next token
// must start a value, as a key would be taken alone.
runtime::Status Reader::skip_value() {
  int level = 0;
  do {
    switch (peek().kind) {
      case Kind::Error: return unexpected("");
      case Kind::BeginArray:
      case Kind::BeginObject: ++level; break;
      case Kind::EndArray:
      case Kind::EndObject: --level; break;
      default: break;
    }
    next();
  } while (level > 0);
  return {};
}

runtime::Error Reader::error(std::string message) const { return runtime::Error{std::move(message) + source_.where(consumed_)}; }

runtime::Error Reader::unexpected(std::string_view expected) {
  const Token& t = peek();
  // A syntax error's text already carries its place, so `expected` goes unused.
  if (t.kind == Kind::Error) return runtime::Error{std::string(t.text)};
  // A scalar is taken before the error is placed; a container is not.
  const std::size_t at = is_container(t.kind) ? t.start : t.end;
  // Read as a string, `{"id":[1]}` fails at column 6, where the bracket starts, and `{"id":null}`
  // at column 10, where the null ends.
  return runtime::Error{fmt::format("invalid type: {}, expected {}", describe(t), expected) + source_.where(at)};
}

runtime::Error Reader::invalid_value(const Token& found, std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", describe(found), expected));
}

runtime::Error Reader::invalid_length(std::size_t length, std::string_view expected) const {
  return error(fmt::format("invalid length {}, expected {}", length, expected));
}

runtime::Status Reader::end_of_fields(std::size_t array_size) {
  if (peek().kind == Kind::EndArray) {
    leave();
    return {};
  }
  // Any token but `]` lands here, a syntax error included; the source words the error from the
  // offset after the last field.
  return runtime::Error{source_.excess_elements(consumed_, array_size)};
}

runtime::Status Reader::finish() {
  if (auto e = source_.trailing(consumed_)) return runtime::Error{std::move(*e)};
  return {};
}

runtime::Status read_json(Reader& r, bool& out) {
  if (r.peek().kind != Kind::Bool) return r.unexpected("a boolean");
  out = r.peek().boolean;
  r.next();
  return {};
}

runtime::Status read_json(Reader& r, double& out) {
  const Token& t = r.peek();
  switch (t.kind) {
    // Integers beyond 2^53 may be rounded here.
    case Kind::Unsigned: out = static_cast<double>(t.unsigned_value); break;
    case Kind::Signed: out = static_cast<double>(t.signed_value); break;
    case Kind::Float: out = t.float_value; break;
    default: return r.unexpected("f64");
  }
  r.next();
  return {};
}

namespace {

// Integers within the range of `T`.
template <class T>
runtime::Status read_integer(Reader& r, T& out, std::string_view expected) {
  // A copy, since the error text needs the token after `next` has moved on.
  const Token t = r.peek();
  bool in_range = false;
  if (t.kind == Kind::Unsigned) {
    // Compared at full width before the cast narrows: for `uint32_t`, 4294967296 is refused while
    // `out` gets 0, so `out` counts only on success.
    in_range = t.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    out = static_cast<T>(t.unsigned_value);
  } else if (t.kind == Kind::Signed) {
    // The sign test comes before the unsigned comparison, which would see a negative number as a
    // huge one. For an unsigned `T` the minimum of 0 refuses -1.
    in_range = t.signed_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
               (t.signed_value < 0 ||
                static_cast<std::uint64_t>(t.signed_value) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    out = static_cast<T>(t.signed_value);
  } else {
    return r.unexpected(expected);
  }
  // Taken before the range error is built, which places that error after the number.
  r.next();
  if (!in_range) return r.invalid_value(t, expected);
  return {};
}

}  // namespace

runtime::Status read_json(Reader& r, std::int64_t& out) { return read_integer(r, out, "i64"); }
runtime::Status read_json(Reader& r, std::uint64_t& out) { return read_integer(r, out, "u64"); }
runtime::Status read_json(Reader& r, std::uint32_t& out) { return read_integer(r, out, "u32"); }

runtime::Status read_json(Reader& r, std::string& out) {
  if (r.peek().kind != Kind::String) return r.unexpected("a string");
  out.assign(r.peek().text);
  r.next();
  return {};
}

runtime::Status read_json(Reader& r, nlohmann::json& out) {
  if (const nlohmann::json* node = r.peek().node) {
    out = *node;
    return r.skip_value();
  }
  // From text: built token by token, the later of two equal keys kept.
  std::vector<nlohmann::json*> open;
  // One string serves all levels: a key is used up when its value is stored, before a nested
  // object brings its own.
  std::string key;
  do {
    const Token t = r.peek();
    nlohmann::json value;
    switch (t.kind) {
      case Kind::Error: return r.unexpected("");
      case Kind::Key:
        key.assign(t.text);
        r.next();
        continue;
      case Kind::EndArray:
      case Kind::EndObject:
        // `continue` goes to the loop's condition, so closing the outermost container ends the
        // read.
        open.pop_back();
        r.leave();
        continue;
      case Kind::BeginArray: value = nlohmann::json::array(); break;
      case Kind::BeginObject: value = nlohmann::json::object(); break;
      case Kind::Bool: value = t.boolean; break;
      case Kind::Unsigned: value = t.unsigned_value; break;
      case Kind::Signed: value = t.signed_value; break;
      case Kind::Float: value = t.float_value; break;
      case Kind::String: value = std::string(t.text); break;
      default: break;  // null
    }
    // Ends up at the stored element, so children are added in place. The pointers in `open` stay
    // valid because a parent gains no element while its child is open.
    nlohmann::json* slot = &out;
    if (!open.empty() && open.back()->is_object()) {
      slot = &((*open.back())[key] = std::move(value));
    } else if (!open.empty()) {
      open.back()->push_back(std::move(value));
      slot = &open.back()->back();
    } else {
      out = std::move(value);
    }
    if (is_container(t.kind)) {
      if (runtime::Status s = r.enter(); !s.ok()) return s;
      open.push_back(slot);
    } else {
      r.next();
    }
  } while (!open.empty());
  return {};
}

}  // namespace quorvel::utils::json
