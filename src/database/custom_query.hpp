#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace quorvel::database {

// Statement text known when the program is compiled. The constructor runs
// only at compile time, so no text that reached the program from outside can
// become one.
class ConstantSql {
 public:
  // Implicit, so that a literal can be passed where the text is asked for.
  consteval ConstantSql(const char* text) : text_(text) {}

  const char* text() const { return text_; }

 private:
  const char* text_;
};

// A value bound to one numbered parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// ReadOnly refuses a statement that would change the file (the read worker).
enum class QueryAccess { ReadOnly, ReadWrite };

}  // namespace quorvel::database
