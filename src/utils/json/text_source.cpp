/*
 * Cuts a JSON text into tokens when the source is built, and words its syntax errors. nlohmann's
 * SAX parser checks the grammar and decodes the values, and its callbacks append to `tokens_`.
 * These events carry no offsets for the tokens, so the tokenizer scans the text again from the end
 * of the last one to find each start and end. When the parser gives up, its message is dropped and
 * the fault is looked for anew from the last token's end, its role and the open brackets.
 */
#include "utils/json/text_source.hpp"

#include <nlohmann/json.hpp>

namespace quorvel::utils::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of a well-formed UTF-8 sequence starting at `i`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Gives 0 past the end, which fits no range below, so a sequence cut off there is malformed.
  const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  const unsigned c = b(0);
  if (in(c, 0xC2, 0xDF)) return in(b(1), 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    // The narrower ranges for the second byte shut out overlong forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : 0xBF;
    return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  }
  // ASCII ends here too, so ask only about bytes from 0x80 up.
  return 0;
}

}  // namespace

// Turns nlohmann's SAX events into tokens with byte offsets, and names a
// syntax error by looking at the text where the last good token ended.
class TextTokenizer {
 public:
  using json = nlohmann::json;

  explicit TextTokenizer(TextSource& source) : src_(source), text_(source.text_) {}

  bool null() { return scalar(Token::Kind::Null, start() + 4); }
  bool boolean(bool value) {
    Token t;
    t.boolean = value;
    return push(t, Token::Kind::Bool, start() + (value ? 4 : 5), Last::Value);
  }
  bool number_integer(json::number_integer_t value) {
    Token t;
    t.signed_value = value;
    return push(t, Token::Kind::Signed, number_end(start()), Last::Value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    Token t;
    t.unsigned_value = value;
    return push(t, Token::Kind::Unsigned, number_end(start()), Last::Value);
  }
  // Integers too large for 64 bits also arrive here, so an integer reader calls them an invalid
  // type, not an invalid value.
  bool number_float(json::number_float_t value, const std::string&) {
    Token t;
    t.float_value = value;
    return push(t, Token::Kind::Float, number_end(start()), Last::Value);
  }
  bool string(std::string& value) { return text_token(Token::Kind::String, value, Last::Value); }
  bool key(std::string& value) { return text_token(Token::Kind::Key, value, Last::Key); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Token::Kind::BeginObject, '{'); }
  bool start_array(std::size_t) { return open(Token::Kind::BeginArray, '['); }
  bool end_object() { return close(Token::Kind::EndObject); }
  bool end_array() { return close(Token::Kind::EndArray); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    Token t;
    t.kind = Token::Kind::Error;
    t.start = t.end = last_end_;
    t.text = src_.strings_.emplace_back(diagnose());
    src_.tokens_.push_back(t);
    // Makes `sax_parse` fail, so the constructor adds no End token behind this one.
    return false;
  }

  void finish() {
    Token t;
    t.kind = Token::Kind::End;
    t.start = t.end = last_end_;
    src_.tokens_.push_back(t);
  }

 private:
  enum class Last { Nothing, Open, Key, Value };

  // Skips separators unchecked, as the parser has accepted everything before the current token. In
  // `{"a" : 1}` the key ends at 4 and the next token starts at 7.
  std::size_t start() const {
    std::size_t i = last_end_;
    while (i < text_.size() && (is_space(text_[i]) || text_[i] == ',' || text_[i] == ':')) ++i;
    return i;
  }

  bool push(Token t, Token::Kind kind, std::size_t end, Last last) {
    t.kind = kind;
    // Must come before `last_end_` moves, since `start` scans from it.
    t.start = start();
    t.end = end;
    src_.tokens_.push_back(t);
    last_end_ = end;
    last_ = last;
    return true;
  }
  bool scalar(Token::Kind kind, std::size_t end) { return push(Token{}, kind, end, Last::Value); }
  bool text_token(Token::Kind kind, std::string& value, Last last) {
    Token t;
    // The token holds a view of this element, so `strings_` must not move its strings as it grows.
    t.text = src_.strings_.emplace_back(std::move(value));
    return push(t, kind, string_end(start()), last);
  }
  bool open(Token::Kind kind, char bracket) {
    open_.push_back(bracket);
    return push(Token{}, kind, start() + 1, Last::Open);
  }
  bool close(Token::Kind kind) {
    open_.pop_back();
    return push(Token{}, kind, start() + 1, Last::Value);
  }

  std::size_t string_end(std::size_t i) const {
    for (++i; i < text_.size(); ++i) {
      // Stepping over the escaped character keeps `\"` from ending the string: `"a\"b"` ends at 6.
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '"') {
        return i + 1;
      }
    }
    return text_.size();
  }

  std::size_t skip_digits(std::size_t i) const {
    while (i < text_.size() && is_digit(text_[i])) ++i;
    return i;
  }

  std::size_t number_end(std::size_t i) const {
    if (i < text_.size() && text_[i] == '-') ++i;
    // A leading zero stands alone: in `[01]` the number ends at 2, and `diagnose` reports the
    // digit behind it at column 3.
    i = (i < text_.size() && text_[i] == '0') ? i + 1 : skip_digits(i);
    if (i < text_.size() && text_[i] == '.') i = skip_digits(i + 1);
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
      i = skip_digits(i);
    }
    return i;
  }

  std::size_t space(std::size_t i) const { return src_.skip_space(i); }
  bool at_end(std::size_t i) const { return i >= text_.size(); }
  std::string at(std::string_view message, std::size_t i) const { return src_.at(message, i); }

  std::string diagnose() const {
    // Only a number with a leading zero can run straight into a digit.
    if (last_ == Last::Value && !at_end(last_end_) && is_digit(text_[last_end_])) {
      return at("invalid number", last_end_);
    }
    const std::size_t i = space(last_end_);
    if (last_ == Last::Nothing) return value_error(i);
    if (last_ == Last::Key) {
      if (at_end(i)) return at("EOF while parsing an object", i);
      if (text_[i] != ':') return at("expected `:`", i);
      return value_error(space(i + 1));
    }
    // Some container is open here: the cases without one have returned, and the parser stops right
    // after a complete top-level value.
    const bool in_array = open_.back() == '[';
    if (at_end(i)) return at(in_array ? "EOF while parsing a list" : "EOF while parsing an object", i);
    if (last_ == Last::Open) {
      if (in_array) return value_error(i);
      // The parser reports a well-formed key before it looks for the colon, so a quote here means
      // the string itself is broken.
      return text_[i] == '"' ? string_error(i) : at("key must be a string", i);
    }
    if (text_[i] != ',') return at(in_array ? "expected `,` or `]`" : "expected `,` or `}`", i);
    const std::size_t j = space(i + 1);
    if (at_end(j)) return at("EOF while parsing a value", j);
    // `[1,]` has its bracket at byte 3 and fails at column 4.
    if (text_[j] == ']' || text_[j] == '}') return at("trailing comma", j);
    if (in_array) return value_error(j);
    return text_[j] == '"' ? string_error(j) : at("key must be a string", j);
  }

  std::string value_error(std::size_t i) const {
    if (at_end(i)) return at("EOF while parsing a value", i);
    const char c = text_[i];
    if (c == '"') return string_error(i);
    if (c == '-' || is_digit(c)) return number_error(i);
    if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      std::size_t k = 0;
      while (k < word.size() && i + k < text_.size() && text_[i + k] == word[k]) ++k;
      // Placed at the first byte that differs: `[nul]` matches three letters and fails at byte 4,
      // column 5.
      return at(i + k >= text_.size() ? "EOF while parsing a value" : "expected ident", i + k);
    }
    return at("expected value", i);
  }

  std::string number_error(std::size_t i) const {
    if (text_[i] == '-') ++i;
    if (at_end(i)) return at("EOF while parsing a value", i);
    if (!is_digit(text_[i])) return at("invalid number", i);
    i = text_[i] == '0' ? i + 1 : skip_digits(i);
    // Fraction, then exponent, each optional, but a mark needs a digit behind it: `[1.]` is an
    // invalid number at the `]`, while `[1.` is an EOF.
    for (char mark : {'.', 'e'}) {
      if (at_end(i) || (text_[i] != mark && !(mark == 'e' && text_[i] == 'E'))) continue;
      ++i;
      if (mark == 'e' && i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
      if (at_end(i)) return at("EOF while parsing a value", i);
      if (!is_digit(text_[i])) return at("invalid number", i);
      i = skip_digits(i);
    }
    // Well formed, so the parser refused its magnitude.
    return at("number out of range", i - 1);
  }

  // `i` is the opening quote. The first fault returns; a closing quote reached without one falls
  // through to the last message.
  std::string string_error(std::size_t i) const {
    for (++i; i < text_.size(); ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') break;
      if (c < 0x20) return at("control character (\\u0000-\\u001F) found while parsing a string", i);
      if (c >= 0x80) {
        const std::size_t n = utf8_length(text_, i);
        if (n == 0) return at("invalid unicode code point", i);
        // One short of the length, as the loop's own step adds the last byte.
        i += n - 1;
        continue;
      }
      if (c != '\\') continue;
      if (++i >= text_.size()) break;
      if (std::string_view("\"\\/bfnrt").find(text_[i]) != std::string_view::npos) continue;
      if (text_[i] != 'u') return at("invalid escape", i);
      // Gives an empty string on success; an error is never empty, as `at` adds the place.
      const auto hex = [&](std::size_t from, unsigned& code) -> std::string {
        code = 0;
        for (std::size_t k = from; k < from + 4; ++k) {
          if (k >= text_.size()) return at("EOF while parsing a string", k);
          const int digit = hex_value(text_[k]);
          if (digit < 0) return at("invalid escape", k);
          code = code * 16 + static_cast<unsigned>(digit);
        }
        return {};
      };
      unsigned code = 0;
      if (auto e = hex(i + 1, code); !e.empty()) return e;
      i += 4;
      if (code >= 0xDC00 && code <= 0xDFFF) return at("lone leading surrogate in hex escape", i);
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (i + 2 >= text_.size() || text_[i + 1] != '\\' || text_[i + 2] != 'u') {
          return at("unexpected end of hex escape", std::min(text_.size(), i + 1));
        }
        unsigned low = 0;
        if (auto e = hex(i + 3, low); !e.empty()) return e;
        // Passes the backslash, the `u` and four digits, leaving `i` on the last digit of the
        // second escape.
        i += 6;
        if (low < 0xDC00 || low > 0xDFFF) return at("lone leading surrogate in hex escape", i);
      }
    }
    if (i >= text_.size()) return at("EOF while parsing a string", text_.size());
    return at("invalid unicode code point", i);
  }

  TextSource& src_;
  std::string_view text_;
  std::vector<char> open_;
  std::size_t last_end_ = 0;
  Last last_ = Last::Nothing;
};

TextSource::TextSource(std::string_view text) : text_(text) {
  TextTokenizer tokenizer(*this);
  // Not strict: the text after the first value is the reader's to judge.
  if (nlohmann::json::sax_parse(text.begin(), text.end(), &tokenizer, nlohmann::json::input_format_t::json, false)) {
    // On failure `parse_error` has already added the closing Error token.
    tokenizer.finish();
  }
}

std::string TextSource::where(std::size_t index) const {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::size_t TextSource::skip_space(std::size_t index) const {
  while (index < text_.size() && is_space(text_[index])) ++index;
  return index;
}

std::string TextSource::at(std::string_view message, std::size_t index) const {
  // `index` is the offending byte, and one more makes the column include it; the clamp keeps an
  // error at the end on the last byte.
  return std::string(message) + where(std::min(text_.size(), index + 1));
}

std::string TextSource::excess_elements(std::size_t from, std::size_t) const {
  // Works on the raw text, not the tokens. After a one-field record, `[1, 2]` is scanned from 2,
  // steps over the comma and reports the 2 at column 5; `[1,]` is a trailing comma.
  std::size_t i = skip_space(from);
  if (i >= text_.size()) return at("EOF while parsing a list", i);
  if (text_[i] == ',') {
    i = skip_space(i + 1);
    if (i < text_.size() && text_[i] == ']') return at("trailing comma", i);
  }
  return at("trailing characters", i);
}

std::optional<std::string> TextSource::trailing(std::size_t from) const {
  // For `{} x` the scan starts at 2 and stops at byte 3, which gives column 4.
  const std::size_t i = skip_space(from);
  if (i >= text_.size()) return std::nullopt;
  return at("trailing characters", i);
}

}  // namespace quorvel::utils::json
