/*
 * Checks the text form in which JSON values appear in console lines: each value is labelled with
 * its kind, strings are escaped, and object keys come out sorted because nlohmann::json stores
 * them in order.
 */
#include "stream/console_text.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace quorvel::stream {
namespace {

TEST(DiagnosticForm, WritesEachJsonKind) {
  struct Case {
    const char* json;
    std::string_view form;
  };
  const Case cases[] = {
      {"false", "Bool(false)"},
      {"true", "Bool(true)"},
      {"0", "Number(0)"},
      {"-7", "Number(-7)"},
      {"18446744073709551615", "Number(18446744073709551615)"},
      {"0.5", "Number(0.5)"},
      {"1.0", "Number(1.0)"},
      {"\"\"", "String(\"\")"},
      {R"("Mint\"Auth\\x\n")", R"(String("Mint\"Auth\\x\n"))"},
      {"[]", "Array []"},
      {R"(["a",1,null])", R"(Array [String("a"), Number(1), Null])"},
      {"{}", "Object {}"},
      {R"({"b":true,"a":{"c":[]}})", R"(Object {"a": Object {"c": Array []}, "b": Bool(true)})"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostic_form(nlohmann::json::parse(c.json)), c.form) << c.json;
}

TEST(DiagnosticForm, CutsDeepNestingShort) {
  // Nested 100000 deep, so a form without a depth limit would grow with the input; the result must
  // stay under 1000 characters and mark the cut with "[...]".
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string form = diagnostic_form(nlohmann::json::parse(deep));
  EXPECT_THAT(form, ::testing::HasSubstr("Array [...]"));
  EXPECT_LT(form.size(), 1000u);
}

}  // namespace
}  // namespace quorvel::stream
