#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::utils::json {

// One event of a JSON document, as a reader pulls it.
struct Token {
  enum class Kind : std::uint8_t {
    Null, Bool, Unsigned, Signed, Float, String,
    BeginArray, EndArray, BeginObject, Key, EndObject,
    End,    // after the document's value
    Error,  // a syntax error of the text; `text` is the whole message
  };
  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

  Kind kind = Kind::End;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::string_view text;           // String, Key, Error
  std::size_t size = kUnknownSize; // members or elements of a container, when known
  std::size_t start = 0;           // byte offsets in the text (text documents only)
  std::size_t end = 0;
  const nlohmann::json* node = nullptr;  // the value itself (parsed documents only)
};

// Where tokens come from: JSON text or an already parsed value.
class Source {
 public:
  virtual ~Source() = default;
  virtual const Token& peek() = 0;
  virtual void next() = 0;
  virtual bool is_text() const = 0;
  // " at line L column C" for the text up to byte `index`; empty for values.
  virtual std::string where(std::size_t index) const = 0;
  // The error for an array that goes on after a record's last field; `from`
  // is the offset after that field, `length` the array's element count.
  virtual std::string excess_elements(std::size_t from, std::size_t length) const = 0;
  // The error for anything but white space after the document's value, or
  // nothing.
  virtual std::optional<std::string> trailing(std::size_t from) const = 0;
};

}  // namespace quorvel::utils::json
